/*
 * Registers the engine's Solver as the Python class Solver. Its holder is a shared_ptr, so Python
 * references and particle views can all share one solver. Most methods forward straight to Solver
 * members under named arguments. Pins, stitches and attachments default their compliance to 0.0.
 * add_particle and add_volume_constraint take Python particles through ParticleCopy, which reads
 * each particle's value once at conversion, so the engine receives plain Particle values, never
 * views.
 */
#include <memory>

#include <pybind11/eigen.h>
#include <pybind11/stl.h>

#include "engine/collider.h"
#include "engine/solver.h"
#include "engine/world.h"
#include "python/bindings.h"
#include "python/particle_handle.h"

namespace Kavri::Python {

namespace py = pybind11;

void bindSolver(py::module_& m) {
    // The shared_ptr holder is required: ParticleHandle::viewsOf takes a const
    // std::shared_ptr<Solver>&, and pybind11 can only supply one if the instance is held that way.
    py::class_<Solver, std::shared_ptr<Solver>>(m, "Solver")
        .def(py::init<>())
        .def("update", &Solver::update, py::arg("world"), py::arg("delta_time"))
        .def("clear", &Solver::clear)
        .def(
            "add_particle",
            [](Solver& solver, const ParticleCopy& particle) {
                // particle.value was read when the argument was converted, so later changes to the
                // Python object are not seen by this call.
                return solver.addParticle(particle.value);
            },
            py::arg("particle"))
        .def("get_particles", &ParticleHandle::viewsOf)
        .def("set_substeps", &Solver::setSubsteps, py::arg("substeps"))
        .def("set_iterations", &Solver::setIterations, py::arg("iterations"))
        .def("get_iterations", &Solver::getIterations)
        .def("get_substeps", &Solver::getSubsteps)
        .def("get_time", &Solver::getTime)
        .def("get_frame", &Solver::getFrame)
        .def("add_distance_constraint", &Solver::addDistanceConstraint, py::arg("p1"),
             py::arg("p2"), py::arg("compliance"))
        .def("add_bending_constraint", &Solver::addBendingConstraint, py::arg("p1"), py::arg("p2"),
             py::arg("p3"), py::arg("p4"), py::arg("rest_angle"), py::arg("compliance"))
        .def(
            "add_volume_constraint",
            [](Solver& solver, const std::vector<Triangle>& triangles,
               const std::vector<ParticleCopy>& particles, double compliance) {
                // The engine wants plain Particle values, so each ParticleCopy wrapper is
                // unwrapped in list order; an empty list passes on an empty vector.
                std::vector<Particle> values;
                // One allocation for the whole list instead of regrowing while pushing.
                values.reserve(particles.size());
                for (const ParticleCopy& copy : particles) {
                    values.push_back(copy.value);
                }
                // The triangles list arrives already converted by pybind11's stl casters.
                return solver.addVolumeConstraint(triangles, values, compliance);
            },
            py::arg("triangles"), py::arg("particles"), py::arg("compliance"))
        .def("add_pin", &Solver::addPin, py::arg("particle_id"), py::arg("target_position"),
             py::arg("compliance") = 0.0)
        .def("unpin", &Solver::removePin, py::arg("particle_id"))
        .def("add_stitch", &Solver::addStitch, py::arg("idA"), py::arg("idB"),
             py::arg("compliance") = 0.0)
        // None is refused for the collider: an attachment without one can't be solved.
        .def("add_attachment", &Solver::addAttachment, py::arg("particle_id"),
             py::arg("collider").none(false), py::arg("target_vertex_id"),
             py::arg("compliance") = 0.0, py::arg("rest_length") = 0.0)
        .def("add_attachment_local", &Solver::addAttachmentLocal, py::arg("particle_id"),
             py::arg("collider").none(false), py::arg("local_anchor"), py::arg("compliance") = 0.0,
             py::arg("rest_length") = 0.0)
        .def("remove_attachment", &Solver::removeAttachment, py::arg("particle_id"))
        .def("soft_reset", &Solver::softReset)
        .def("set_collision_compliance", &Solver::setCollisionCompliance, py::arg("compliance"));
}

}  // namespace Kavri::Python
