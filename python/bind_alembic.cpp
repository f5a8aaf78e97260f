#include "python/bindings.h"

namespace Kavri::Python {

void bindAlembicExporter(pybind11::module_&) {}

}  // namespace Kavri::Python
