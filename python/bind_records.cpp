/*
 * Binds the small engine records and the scene file header types to Python. Triangle and AeroFace
 * are value types with three writable int fields. PinMode is an enum whose members compare equal
 * to plain ints, and Pin and ClothMaterial are editable settings objects. FabricInfo,
 * ColliderInfo, SceneHeader and StateInfo expose their fields read-only, as read from scene or
 * state files. Pin's constructor and numeric setters pass values through checkedFinite.
 */
#include <memory>

#include <pybind11/stl.h>

#include "engine/cloth_material.h"
#include "engine/finite.h"
#include "engine/records.h"
#include "io/scene_header.h"
#include "io/state_info.h"
#include "python/bindings.h"

namespace Kavri::Python {

namespace py = pybind11;

namespace {

void bindPinMode(py::module_& m) {
    // The enum object is kept in a variable so __eq__ and __ne__ can be attached after the
    // members.
    py::enum_<PinMode> pinMode(m, "PinMode");
    pinMode.value("TOP_CORNERS", PinMode::TOP_CORNERS)
        .value("BY_HEIGHT", PinMode::BY_HEIGHT)
        .value("NONE", PinMode::NONE);
    // A member equals its number as well as another member with that number; the scoped
    // engine enumeration would otherwise make members unequal to plain ints.
    pinMode.attr("__eq__") = py::cpp_function(
        [](const py::object& self, const py::object& other) {
            // For a member numbered n, member == n is true. None is never equal, and it is never
            // converted to an int for the comparison.
            return !other.is_none() && py::int_(self).equal(other);
        },
        py::name("__eq__"), py::is_method(pinMode), py::arg("other"));
    pinMode.attr("__ne__") = py::cpp_function(
        [](const py::object& self, const py::object& other) {
            // Exactly the negation of __eq__, so None is always unequal.
            return other.is_none() || !py::int_(self).equal(other);
        },
        py::name("__ne__"), py::is_method(pinMode), py::arg("other"));
    // Assigning __eq__ leaves the hash alone; it stays the member's number.
}

}  // namespace

void bindRecords(py::module_& m) {
    // Triangle is held by value; the factory builds it from three ints.
    py::class_<Triangle>(m, "Triangle")
        .def(py::init([](int a, int b, int c) {
                 return Triangle{a, b, c};
             }),
             py::arg("a"), py::arg("b"), py::arg("c"))
        .def_readwrite("a", &Triangle::a)
        .def_readwrite("b", &Triangle::b)
        .def_readwrite("c", &Triangle::c);

    bindPinMode(m);

    py::class_<Pin>(m, "Pin")
        .def(py::init([](PinMode mode, double compliance, double threshold) {
                 // The mode passes as given; compliance and threshold must be finite numbers.
                 return Pin{mode, checkedFinite(compliance, "Pin", "compliance"),
                            checkedFinite(threshold, "Pin", "threshold")};
             }),
             py::arg("mode"), py::arg("compliance"), py::arg("threshold"))
        .def("get_pin_mode", [](const Pin& pin) { return pin.getPinMode(); })
        .def("get_compliance", &Pin::getCompliance)
        .def("get_threshold", &Pin::getThreshold)
        .def("set_mode", &Pin::setMode, py::arg("pin_mode"))
        .def(
            "set_compliance",
            [](Pin& pin, double c) {
                // A non-finite compliance raises before the pin changes.
                pin.setCompliance(checkedFinite(c, "Pin.set_compliance", "compliance"));
            },
            py::arg("compliance"))
        .def(
            "set_threshold",
            [](Pin& pin, double t) {
                // A non-finite threshold raises before the pin changes.
                pin.setThreshold(checkedFinite(t, "Pin.set_threshold", "threshold"));
            },
            py::arg("threshold"))
        .def("get_attach_to", &Pin::getAttachTo)
        .def("set_attach_to", &Pin::setAttachTo, py::arg("name"));

    // A shared_ptr holder matches Cloth's constructor, which takes its material as a shared_ptr.
    py::class_<ClothMaterial, std::shared_ptr<ClothMaterial>>(m, "ClothMaterial")
        .def(py::init<double, double, double, double>(), py::arg("density"), py::arg("structural"),
             py::arg("shear"), py::arg("bending"))
        .def_property("density", &ClothMaterial::getDensity, &ClothMaterial::setDensity)
        .def_property("structural_compliance", &ClothMaterial::getStructuralCompliance,
                      &ClothMaterial::setStructuralCompliance)
        .def_property("shear_compliance", &ClothMaterial::getShearCompliance,
                      &ClothMaterial::setShearCompliance)
        .def_property("bending_compliance", &ClothMaterial::getBendingCompliance,
                      &ClothMaterial::setBendingCompliance);

    py::class_<AeroFace>(m, "AeroFace")
        .def(py::init([](int a, int b, int c) {
                 return AeroFace{a, b, c};
             }),
             py::arg("a"), py::arg("b"), py::arg("c"))
        .def_readwrite("a", &AeroFace::a)
        .def_readwrite("b", &AeroFace::b)
        .def_readwrite("c", &AeroFace::c);

    using FabricInfo = SceneHeader::FabricInfo;
    // Every field is read-only, so Python sees it as it was when read.
    py::class_<FabricInfo>(m, "FabricInfo")
        .def_readonly("name", &FabricInfo::name)
        .def_readonly("type", &FabricInfo::type)
        .def_readonly("rows", &FabricInfo::rows)
        .def_readonly("cols", &FabricInfo::cols)
        .def_readonly("spacing", &FabricInfo::spacing)
        .def_readonly("source", &FabricInfo::source)
        .def_readonly("material", &FabricInfo::material)
        .def_readonly("pin_mode", &FabricInfo::pin_mode);

    using ColliderInfo = SceneHeader::ColliderInfo;
    // Each collider entry has a name, a type and a summary.
    py::class_<ColliderInfo>(m, "ColliderInfo")
        .def_readonly("name", &ColliderInfo::name)
        .def_readonly("type", &ColliderInfo::type)
        .def_readonly("summary", &ColliderInfo::summary);

    // The list elements refer into the header and keep it alive (reference_internal).
    py::class_<SceneHeader>(m, "SceneHeader")
        .def_readonly("version", &SceneHeader::version)
        .def_readonly("name", &SceneHeader::name)
        .def_readonly("physics_preset", &SceneHeader::physics_preset)
        .def_readonly("shot", &SceneHeader::shot)
        .def_readonly("fabrics", &SceneHeader::fabrics)
        .def_readonly("colliders", &SceneHeader::colliders);

    // Read-only fields of a state file's info record.
    py::class_<StateInfo>(m, "StateInfo")
        .def_readonly("version", &StateInfo::version)
        .def_readonly("frame", &StateInfo::frame)
        .def_readonly("timestamp", &StateInfo::timestamp)
        .def_readonly("particle_count", &StateInfo::particle_count);
}

}  // namespace Kavri::Python
