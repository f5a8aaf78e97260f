#include "python/bindings.h"

namespace Kavri::Python {

void bindCloth(pybind11::module_&) {}

}  // namespace Kavri::Python
