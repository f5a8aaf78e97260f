#include <pybind11/pybind11.h>

#include "python/bindings.h"

// PYBIND11_MODULE checks the interpreter against the version the module was built for and
// turns any failure of the definition into ImportError.
PYBIND11_MODULE(_cloth_sdk_core, m) {
    using namespace Kavri::Python;
    m.doc() = "Kavri: Professional XPBD Simulation Engine";
    registerExceptionTranslation();
    // Registration order is visible in generated signatures: keep it.
    bindRecords(m);
    bindPhysics(m);
    bindColliders(m);
    bindWorld(m);
    bindSolver(m);
    bindCloth(m);
    bindObjLoader(m);
    bindConfigLoader(m);
    bindSceneLoader(m);
    bindSceneExporter(m);
    bindStateSerializer(m);
    bindLogger(m);
    bindAlembicExporter(m);
    bindObjExporter(m);
}
