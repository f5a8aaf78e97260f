#include <array>
#include <memory>
#include <stdexcept>

#include <pybind11/eigen.h>
#include <pybind11/stl.h>

#include "engine/capsule_collider.h"
#include "engine/collider.h"
#include "engine/finite.h"
#include "engine/mesh_collider.h"
#include "engine/plane_collider.h"
#include "engine/spatial_hash.h"
#include "engine/sphere_collider.h"
#include "python/bindings.h"
#include "python/conversions.h"
#include "python/particle_handle.h"

namespace Kavri::Python {

namespace py = pybind11;

namespace {

std::vector<Particle> particleValues(const std::vector<ParticleCopy>& copies) {
    std::vector<Particle> particles;
    particles.reserve(copies.size());
    for (const ParticleCopy& copy : copies) {
        particles.push_back(copy.value);
    }
    return particles;
}

void bindShapes(py::module_& m) {
    py::class_<Collider, std::shared_ptr<Collider>>(m, "Collider")
        .def("get_friction", &Collider::getFriction)
        .def(
            "set_friction",
            [](Collider& c, double friction) {
                c.setFriction(checkedFinite(friction, "Collider.set_friction", "friction"));
            },
            py::arg("friction"))
        .def("get_name", &Collider::getName)
        .def("set_name", &Collider::setName, py::arg("name"))
        .def("get_position", [](const Collider& c) -> Vector3d { return c.getPosition(); })
        .def("get_rotation", [](const Collider& c) { return fromQuaternion(c.getRotation()); })
        .def("get_orientation",
             [](const Collider& c) { return fromQuaternion(c.getOrientation()); });

    py::class_<PlaneCollider, Collider, std::shared_ptr<PlaneCollider>>(m, "PlaneCollider")
        .def(py::init<const Vector3d&, const Vector3d&, double>(), py::arg("origin"),
             py::arg("normal"), py::arg("friction"))
        .def("get_normal", [](const PlaneCollider& c) -> Vector3d { return c.getNormal(); });

    py::class_<SphereCollider, Collider, std::shared_ptr<SphereCollider>>(m, "SphereCollider")
        .def(py::init<const Vector3d&, double, double>(), py::arg("center"), py::arg("radius"),
             py::arg("friction"))
        .def("get_radius", &SphereCollider::getRadius);

    py::class_<CapsuleCollider, Collider, std::shared_ptr<CapsuleCollider>>(m, "CapsuleCollider")
        .def(py::init<double, const Vector3d&, const Vector3d&, double>(), py::arg("radius"),
             py::arg("start"), py::arg("end"), py::arg("friction"))
        .def("get_radius", &CapsuleCollider::getRadius)
        .def("get_start", [](const CapsuleCollider& c) -> Vector3d { return c.getStart(); })
        .def("get_end", [](const CapsuleCollider& c) -> Vector3d { return c.getEnd(); });

    py::class_<MeshCollider, Collider, std::shared_ptr<MeshCollider>>(m, "MeshCollider")
        .def(py::init<const std::string&, double>(), py::arg("mesh_path"), py::arg("friction"))
        .def(py::init<const std::vector<Vector3d>&, const std::vector<std::array<int, 3>>&,
                      double>(),
             py::arg("vertices"), py::arg("triangles"), py::arg("friction"))
        .def("get_mesh_path", &MeshCollider::getMeshPath)
        .def("get_vertices", [](const MeshCollider& c) { return c.getLocalVertices(); })
        .def("get_world_vertices", [](const MeshCollider& c) { return c.getWorldVertices(); });
}

void bindSpatialHash(py::module_& m) {
    py::class_<SpatialHash>(m, "SpatialHash")
        .def(py::init([](long long tableSize, double cellSize) {
                 // Checked in the wide type, so a size beyond int is refused like any other.
                 SpatialHash::checkTableSize(tableSize);
                 return SpatialHash(static_cast<int>(tableSize), cellSize);
             }),
             py::arg("table_size"), py::arg("cell_size"))
        .def(
            "build",
            [](SpatialHash& hash, const std::vector<ParticleCopy>& particles) {
                hash.build(particleValues(particles));
            },
            py::arg("particles"))
        .def(
            "query",
            [](const SpatialHash& hash, const std::vector<ParticleCopy>& particles,
               const Vector3d& pos, double radius, IntListOut outNeighbors) {
                // The hash indexes the particles it was built from; another list can't be
                // searched with it.
                if (hash.isBuilt() && particles.size() != hash.builtParticleCount()) {
                    throw std::invalid_argument(
                        "SpatialHash.query: the particle list must be the one last built (" +
                        std::to_string(hash.builtParticleCount()) + " particles, got " +
                        std::to_string(particles.size()) + ")");
                }
                std::vector<int> found;
                hash.query(particleValues(particles), pos, radius, found);
                py::list& out = outNeighbors.list;
                if (PyList_SetSlice(out.ptr(), 0, PY_SSIZE_T_MAX, nullptr) != 0) {
                    throw py::error_already_set();
                }
                for (int id : found) {
                    out.append(id);
                }
            },
            py::arg("particles"), py::arg("pos"), py::arg("radius"), py::arg("out_neighbors"));
}

}  // namespace

void bindColliders(py::module_& m) {
    bindShapes(m);
    bindSpatialHash(m);
}

}  // namespace Kavri::Python
