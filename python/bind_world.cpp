#include "python/bindings.h"

namespace Kavri::Python {

void bindWorld(pybind11::module_&) {}

}  // namespace Kavri::Python
