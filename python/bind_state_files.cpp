/*
 * Exposes the OBJ loader, the state serializer and the OBJ exporter to Python as classes of static
 * functions. The loader's output parameters are gathered into a single returned tuple. The
 * serializer calls take the solver and world objects bound elsewhere.
 */
#include <tuple>
#include <vector>

#include <pybind11/eigen.h>
#include <pybind11/stl.h>

#include "engine/cloth.h"
#include "engine/obj_loader.h"
#include "engine/solver.h"
#include "engine/world.h"
#include "io/obj_exporter.h"
#include "io/state_serializer.h"
#include "python/bindings.h"

namespace Kavri::Python {

namespace py = pybind11;

void bindObjLoader(py::module_& m) {
    // The engine fills output lists; Python gets them back in one tuple. A file that can't
    // be read answers (False, [], []) and raises nothing.
    py::class_<OBJLoader>(m, "OBJLoader")
        .def_static(
            "load",
            [](const std::string& path) {
                std::vector<Vector3d> vertices;
                std::vector<int> indices;
                // load reports success through its return value and fills the two vectors through
                // references.
                const bool ok = OBJLoader::load(path, vertices, indices);
                // Moving the vectors into the tuple avoids a copy before pybind11 turns each one
                // into a Python list.
                return std::make_tuple(ok, std::move(vertices), std::move(indices));
            },
            py::arg("path"));
}

void bindStateSerializer(py::module_& m) {
    // No constructor is bound, so Python cannot instantiate StateSerializer; only its static
    // functions are reachable.
    py::class_<StateSerializer>(m, "StateSerializer")
        .def_static("load", &StateSerializer::load, py::arg("path"), py::arg("solver"),
                    py::arg("world"))
        .def_static("save", &StateSerializer::save, py::arg("path"), py::arg("solver"),
                    py::arg("world"))
        .def_static("get_state_info", &StateSerializer::getStateInfo, py::arg("path"));
}

void bindObjExporter(py::module_& m) {
    // Unlike the serializer, this class can be instantiated, although export_obj is static and
    // needs no instance.
    py::class_<OBJExporter>(m, "OBJExporter")
        .def(py::init<>())
        .def_static("export_obj", &OBJExporter::exportOBJ,
                    "Exports a specific cloth instance to an OBJ file", py::arg("filename"),
                    py::arg("cloth"), py::arg("solver"));
}

}  // namespace Kavri::Python
