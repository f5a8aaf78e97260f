/*
 * Gives Python static entry points for loading and saving material, physics and scene files,
 * reading a scene header, and logging. None of the classes bound here has a constructor, so each
 * one works only as a namespace of static functions. Loading fills the solver, world or material
 * objects it is given; saving reads from them.
 */
#include "io/config_loader.h"
#include "io/logger.h"
#include "io/scene_exporter.h"
#include "io/scene_loader.h"
#include "python/bindings.h"

namespace Kavri::Python {

namespace py = pybind11;

// Engine objects are taken by reference: None finds no matching form and raises TypeError
// before any file is opened.

void bindConfigLoader(py::module_& m) {
    // Loads and saves take a file path plus the engine objects to fill or read.
    py::class_<ConfigLoader>(m, "ConfigLoader")
        .def_static("load_material", &ConfigLoader::loadMaterial, py::arg("filepath"),
                    py::arg("material"))
        .def_static("load_physics", &ConfigLoader::loadPhysics, py::arg("filepath"),
                    py::arg("solver"), py::arg("world"))
        .def_static("save_material", &ConfigLoader::saveMaterial, py::arg("filepath"),
                    py::arg("material"), py::arg("name"))
        .def_static("save_physics", &ConfigLoader::savePhysics, py::arg("filepath"),
                    py::arg("solver"), py::arg("world"), py::arg("name"));
}

void bindSceneLoader(py::module_& m) {
    // get_scene_header needs only the path, no solver or world.
    py::class_<SceneLoader>(m, "SceneLoader")
        .def_static("load_scene", &SceneLoader::loadScene, py::arg("filepath"), py::arg("solver"),
                    py::arg("world"))
        .def_static("get_scene_header", &SceneLoader::getSceneHeader, py::arg("filepath"));
}

void bindSceneExporter(py::module_& m) {
    // Writes the solver and world under the given name.
    py::class_<SceneExporter>(m, "SceneExporter")
        .def_static("save_scene", &SceneExporter::saveScene, py::arg("filepath"), py::arg("name"),
                    py::arg("solver"), py::arg("world"));
}

void bindLogger(py::module_& m) {
    // Three static log levels, each taking one message string.
    py::class_<Logger>(m, "Logger")
        .def_static("info", &Logger::info, py::arg("message"))
        .def_static("warn", &Logger::warn, py::arg("message"))
        .def_static("error", &Logger::error, py::arg("message"));
}

}  // namespace Kavri::Python
