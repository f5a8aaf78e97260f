#include <memory>

#include <pybind11/eigen.h>
#include <pybind11/stl.h>

#include "engine/cloth.h"
#include "engine/world.h"
#include "python/bindings.h"
#include "python/conversions.h"

namespace Kavri::Python {

namespace py = pybind11;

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
        .def("add_mesh_collider", &World::addMeshCollider, py::arg("path"), py::arg("friction"),
             py::arg("name"))
        .def("set_gravity", &World::setGravity, py::arg("gravity"))
        .def("set_wind", &World::setWind, py::arg("wind"))
        .def("set_air_density", &World::setAirDensity, py::arg("density"))
        .def("set_thickness", &World::setThickness, py::arg("thickness"))
        .def("get_thickness", &World::getThickness)
        .def("get_gravity", [](const World& w) -> Vector3d { return w.getGravity(); })
        .def("get_wind", [](const World& w) -> Vector3d { return w.getWind(); })
        .def("get_air_density", &World::getAirDensity)
        .def("get_cloths", [](const World& w) { return w.getCloths(); })
        .def("get_colliders", [](const World& w) { return w.getColliders(); })
        .def(
            "move_collider",
            [](World& w, std::size_t index, const Vector3d& position,
               const Eigen::Vector4d& rotation) {
                w.moveCollider(index, position, toQuaternion(rotation));
            },
            py::arg("index"), py::arg("new_position"), py::arg("new_rotation"));
}

}  // namespace Kavri::Python
