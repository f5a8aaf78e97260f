#include "python/bindings.h"

namespace Kavri::Python {

void bindSolver(pybind11::module_&) {}

}  // namespace Kavri::Python
