#include "python/bindings.h"

namespace Kavri::Python {

void bindConfigLoader(pybind11::module_&) {}
void bindSceneLoader(pybind11::module_&) {}
void bindSceneExporter(pybind11::module_&) {}
void bindLogger(pybind11::module_&) {}

}  // namespace Kavri::Python
