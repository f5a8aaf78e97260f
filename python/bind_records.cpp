#include "python/bindings.h"

namespace Kavri::Python {

void bindRecords(pybind11::module_&) {}

}  // namespace Kavri::Python
