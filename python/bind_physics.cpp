#include "python/bindings.h"

namespace Kavri::Python {

void bindPhysics(pybind11::module_&) {}

}  // namespace Kavri::Python
