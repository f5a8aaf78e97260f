#include "python/bindings.h"

namespace Kavri::Python {

void bindObjLoader(pybind11::module_&) {}
void bindStateSerializer(pybind11::module_&) {}
void bindObjExporter(pybind11::module_&) {}

}  // namespace Kavri::Python
