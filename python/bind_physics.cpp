/*
 * Binds forces, the Particle wrapper and the constraint classes to Python. Particle is exposed
 * through ParticleHandle, and each method reaches the engine particle through get(). Values that
 * cross in or out use Vector3Arg and Vector3Result, and setters pass their inputs through
 * checkedFinite first, so NaN or infinite values raise before reaching the particle. Constraints
 * expose only their constructors, and reset_lambda comes from the shared base.
 */
#include <memory>

#include <pybind11/eigen.h>
#include <pybind11/stl.h>

#include "engine/aerodynamic_force.h"
#include "engine/attachment_constraint.h"
#include "engine/bending_constraint.h"
#include "engine/collider.h"
#include "engine/constraint.h"
#include "engine/distance_constraint.h"
#include "engine/finite.h"
#include "engine/gravity_force.h"
#include "python/bindings.h"
#include "python/particle_handle.h"
#include "python/vector3_crossing.h"

namespace Kavri::Python {

namespace py = pybind11;

namespace {

void bindForces(py::module_& m) {
    // Force has no constructor here, so Python can only create its subclasses.
    py::class_<Force, std::shared_ptr<Force>>(m, "Force");

    // get_gravity returns a Vector3d by value.
    py::class_<GravityForce, Force, std::shared_ptr<GravityForce>>(m, "GravityForce")
        .def(py::init<const Vector3d&>(), py::arg("gravity"))
        .def("set_gravity", &GravityForce::setGravity, py::arg("gravity"))
        .def("get_gravity",
             [](const GravityForce& force) -> Vector3d { return force.getGravity(); });

    // The wind velocity and air density are passed straight to the engine constructor.
    py::class_<AerodynamicForce, Force, std::shared_ptr<AerodynamicForce>>(m, "AerodynamicForce")
        .def(py::init<const std::vector<AeroFace>&, const Vector3d&, double>(), py::arg("faces"),
             py::arg("wind_velocity"), py::arg("air_density"));
}

void bindParticle(py::module_& m) {
    using H = ParticleHandle;
    // No holder is given, so Particle uses pybind11's default unique_ptr holder, which matches the
    // make_unique factory below.
    py::class_<H>(m, "Particle")
        .def(py::init([](const Vector3d& p) {
                 // The start position is checked before the handle is built; a NaN coordinate
                 // raises instead of making a particle.
                 return std::make_unique<H>(checkedFinite(p, "Particle", "initial_pos"));
             }),
             py::arg("initial_pos"))
        .def("get_position", [](const H& h) { return Vector3Result{h.get().getPosition()}; })
        .def(
            "set_position",
            [](H& h, const Vector3Arg& p) {
                // Each coordinate must be finite before the position changes.
                h.get().setPosition(checkedFinite(p.value, "Particle.set_position", "position"));
            },
            py::arg("position"))
        .def("get_old_position", [](const H& h) { return Vector3Result{h.get().getOldPosition()}; })
        .def(
            "set_old_position",
            [](H& h, const Vector3Arg& p) {
                // The old position gets the same finite check as the current one.
                h.get().setOldPosition(
                    checkedFinite(p.value, "Particle.set_old_position", "old_position"));
            },
            py::arg("old_position"))
        .def("get_inverse_mass", [](const H& h) { return h.get().getInverseMass(); })
        .def(
            "set_inverse_mass",
            [](H& h, double w) {
                // The inverse mass must be finite.
                h.get().setInverseMass(
                    checkedFinite(w, "Particle.set_inverse_mass", "inverse_mass"));
            },
            py::arg("inverse_mass"))
        // The time step has no keyword name on purpose.
        .def("get_velocity",
             [](const H& h, double dt) { return Vector3Result{h.get().getVelocity(dt)}; })
        .def(
            "add_force",
            [](H& h, const Vector3Arg& f) {
                // The force must be finite before it is added.
                h.get().addForce(checkedFinite(f.value, "Particle.add_force", "force"));
            },
            py::arg("force"))
        .def(
            "integrate",
            [](H& h, double dt) {
                // The step is checked before the particle integrates.
                h.get().integrate(checkedFinite(dt, "Particle.integrate", "dt"));
            },
            py::arg("dt"));
}

void bindConstraints(py::module_& m) {
    // Constraint has no constructor, so only its subclasses can be created; reset_lambda works on
    // any of them.
    py::class_<Constraint>(m, "Constraint").def("reset_lambda", &Constraint::resetLambda);

    // Takes the two particle ids, the rest length and a compliance.
    py::class_<DistanceConstraint, Constraint>(m, "DistanceConstraint")
        .def(py::init<int, int, double, double>(), py::arg("idA"), py::arg("idB"),
             py::arg("restLength"), py::arg("compliance"));

    // Takes four particle ids, the rest angle and a compliance.
    py::class_<BendingConstraint, Constraint>(m, "BendingConstraint")
        .def(py::init<int, int, int, int, double, double>(), py::arg("idA"), py::arg("idB"),
             py::arg("idC"), py::arg("idD"), py::arg("restAngle"), py::arg("compliance"));

    // None is refused for the collider: an attachment must always have one.
    py::class_<AttachmentConstraint, Constraint>(m, "AttachmentConstraint")
        .def(py::init<int, std::shared_ptr<Collider>, int, double, double>(),
             py::arg("particle_id"), py::arg("collider").none(false), py::arg("target_vertex_id"),
             py::arg("compliance") = 0.0, py::arg("rest_length") = 0.0)
        .def(py::init<int, std::shared_ptr<Collider>, const Vector3d&, double, double>(),
             py::arg("particle_id"), py::arg("collider").none(false), py::arg("local_anchor"),
             py::arg("compliance") = 0.0, py::arg("rest_length") = 0.0)
        .def("get_particle_id", &AttachmentConstraint::getParticleId);
}

}  // namespace

// Registers forces, then Particle, then constraints.
void bindPhysics(py::module_& m) {
    bindForces(m);
    bindParticle(m);
    bindConstraints(m);
}

}  // namespace Kavri::Python
