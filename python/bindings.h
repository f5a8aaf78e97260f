#pragma once

#include <pybind11/pybind11.h>

namespace Kavri::Python {

// One function per group of classes, called by the module definition in registration order.
void bindRecords(pybind11::module_& m);          // Triangle … StateInfo
void bindPhysics(pybind11::module_& m);          // Force … AttachmentConstraint
void bindColliders(pybind11::module_& m);        // Collider … SpatialHash
void bindWorld(pybind11::module_& m);            // World
void bindSolver(pybind11::module_& m);           // Solver
void bindCloth(pybind11::module_& m);            // ClothMesh, Cloth
void bindObjLoader(pybind11::module_& m);        // OBJLoader
void bindConfigLoader(pybind11::module_& m);     // ConfigLoader
void bindSceneLoader(pybind11::module_& m);      // SceneLoader
void bindSceneExporter(pybind11::module_& m);    // SceneExporter
void bindStateSerializer(pybind11::module_& m);  // StateSerializer
void bindLogger(pybind11::module_& m);           // Logger
void bindAlembicExporter(pybind11::module_& m);  // AlembicExporter
void bindObjExporter(pybind11::module_& m);      // OBJExporter

// Engine exceptions become the standard Python exceptions, their messages always readable.
void registerExceptionTranslation();

}  // namespace Kavri::Python
