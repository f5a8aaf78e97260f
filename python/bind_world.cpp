/*
 * Registers World as the Python class World, held by a shared_ptr. Most methods forward straight
 * to World members. A few are wrapped: add_mesh_collider warns after loading if the mesh looks
 * oversized, and move_collider turns a four-number rotation into a quaternion. deform_collider
 * checks the index, the collider's type and the array's shape in that order, each failure with its
 * own Python exception, before copying the array's rows into engine vectors.
 */
#include <memory>

#include <pybind11/eigen.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include "engine/cloth.h"
#include "engine/mesh_collider.h"
#include "engine/world.h"
#include "io/mesh_units.h"
#include "python/bindings.h"
#include "python/conversions.h"
#include "python/shot_dict.h"

namespace Kavri::Python {

namespace py = pybind11;

namespace {

using VertexArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// Checked here rather than in the engine so that each mistake gets its own Python error.
void deformCollider(World& world, std::size_t index, const VertexArray& vertices) {
    // Prefix shared by every error message raised below.
    const char* who = "World.deform_collider";
    if (index >= world.colliders.size()) {
        // For example, index 2 in a world of two colliders raises IndexError "no collider 2 in a
        // world of 2".
        throw py::index_error(std::string(who) + ": no collider " + std::to_string(index) +
                              " in a world of " + std::to_string(world.colliders.size()));
    }
    const auto& collider = world.colliders[index];
    // Null for any collider not derived from MeshCollider, which is the case the next check
    // rejects.
    auto* mesh = dynamic_cast<MeshCollider*>(collider.get());
    if (!mesh) {
        // Casting the collider back to Python finds its registered runtime type, so the message
        // names the actual subclass rather than the base class.
        const std::string kind = py::str(py::type::of(py::cast(collider)).attr("__name__"));
        throw py::type_error(std::string(who) + ": collider " + std::to_string(index) + " is a " +
                             kind + ", only a MeshCollider deforms");
    }
    // The new vertex array must match the mesh's own vertex count exactly; VertexArray's forcecast
    // flag has already turned other numeric dtypes into a contiguous float64 copy.
    const std::size_t count = mesh->getLocalVertices().size();
    if (vertices.ndim() != 2 || vertices.shape(1) != 3 ||
        static_cast<std::size_t>(vertices.shape(0)) != count) {
        // Builds the shape text for the message: a (4, 2) array gives "4, 2", and a
        // one-dimensional array of 12 gives "12".
        std::string shape;
        for (py::ssize_t axis = 0; axis < vertices.ndim(); ++axis) {
            shape += (axis ? ", " : "") + std::to_string(vertices.shape(axis));
        }
        throw py::value_error(std::string(who) + ": vertices must be " + std::to_string(count) +
                              " x 3 (the mesh has " + std::to_string(count) +
                              " vertices), got shape (" + shape + ")");
    }
    std::vector<Vector3d> points(count);
    // The unchecked accessor skips bounds checks, which the shape test above has already covered.
    auto values = vertices.unchecked<2>();
    for (std::size_t i = 0; i < count; ++i) {
        points[i] = Vector3d(values(i, 0), values(i, 1), values(i, 2));
    }
    // Nothing reaches the engine until all three checks have passed.
    world.deformCollider(index, points);
}

}  // namespace

void bindWorld(py::module_& m) {
    // None is refused for the three entries: every entry of a world must be a real object.
    py::class_<World, std::shared_ptr<World>>(m, "World")
        .def(py::init<>())
        .def("add_cloth", &World::addCloth, py::arg("cloth").none(false))
        .def("add_collider", &World::addCollider, py::arg("collider").none(false))
        .def("add_force", &World::addForce, py::arg("force").none(false))
        .def("clear", &World::clear)
        .def("add_plane_collider", &World::addPlaneCollider, py::arg("position"), py::arg("normal"),
             py::arg("friction"), py::arg("name"))
        .def("add_sphere_collider", &World::addSphereCollider, py::arg("center"), py::arg("radius"),
             py::arg("friction"), py::arg("name"))
        .def("add_capsule_collider", &World::addCapsuleCollider, py::arg("start"), py::arg("end"),
             py::arg("radius"), py::arg("friction"), py::arg("name"))
        .def(
            "add_mesh_collider",
            [](World& world, const std::string& path, double friction, const std::string& name) {
                // Relies on this call appending a MeshCollider at the back of colliders; if it
                // throws, the lines below never run.
                world.addMeshCollider(path, friction, name);
                // A static_cast is enough because the collider just appended is known to be a
                // MeshCollider.
                const auto& added = static_cast<const MeshCollider&>(*world.colliders.back());
                // Only a warning: the collider stays added whatever its size, and the path is
                // passed so the message can name the file.
                MeshUnits::warnIfOversized(added.getLocalVertices(), path);
            },
            py::arg("path"), py::arg("friction"), py::arg("name"))
        .def("set_gravity", &World::setGravity, py::arg("gravity"))
        .def("set_wind", &World::setWind, py::arg("wind"))
        .def("set_air_density", &World::setAirDensity, py::arg("density"))
        .def("set_thickness", &World::setThickness, py::arg("thickness"))
        .def("get_thickness", &World::getThickness)
        .def("get_gravity", [](const World& w) -> Vector3d { return w.getGravity(); })
        .def("get_wind", [](const World& w) -> Vector3d { return w.getWind(); })
        .def("get_air_density", &World::getAirDensity)
        .def("get_shot", &shotDict)
        .def("get_cloths", [](const World& w) { return w.getCloths(); })
        .def("get_colliders", [](const World& w) { return w.getColliders(); })
        .def(
            "move_collider",
            [](World& w, std::size_t index, const Vector3d& position,
               const Eigen::Vector4d& rotation) {
                // Python passes [x, y, z, w], so [0, 0, 0, 1] is the identity rotation.
                w.moveCollider(index, position, toQuaternion(rotation));
            },
            py::arg("index"), py::arg("new_position"), py::arg("new_rotation"))
        .def("deform_collider", &deformCollider, py::arg("index"), py::arg("vertices"));
}

}  // namespace Kavri::Python
