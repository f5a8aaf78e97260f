#include "python/bindings.h"

namespace Kavri::Python {

void bindColliders(pybind11::module_&) {}

}  // namespace Kavri::Python
