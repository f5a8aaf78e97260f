#pragma once

#include <memory>
#include <optional>

#include <pybind11/pybind11.h>

#include "engine/particle.h"
#include "engine/solver.h"

namespace Kavri::Python {

// A list of views, shown in signatures as a list of the Python class.
struct ParticleViewList {
    pybind11::list list;
};

// What a Python `Particle` holds: either a particle of its own (built from Python) or a view
// of one particle of a solver. A view keeps the solver alive and finds its particle again by
// index on every access, so it never touches storage the solver has released since (the
// particle array may have grown or been cleared); a view whose index is gone raises
// std::out_of_range.
class ParticleHandle {
public:
    explicit ParticleHandle(const Vector3d& initialPosition) : own(initialPosition) {}
    ParticleHandle(std::shared_ptr<Solver> solver, int index);
    ~ParticleHandle();
    ParticleHandle(const ParticleHandle&) = delete;
    ParticleHandle& operator=(const ParticleHandle&) = delete;

    Particle& get();
    const Particle& get() const;

    // The views of every particle of the solver, in index order. An index that already has a
    // live view gets that same Python object back.
    static ParticleViewList viewsOf(const std::shared_ptr<Solver>& solver);

private:
    std::optional<Particle> own;
    std::shared_ptr<Solver> solver;
    int index = -1;
    PyObject* self = nullptr;  // the view's Python object, borrowed
};

// A copy of the particle a Python `Particle` stands for, taken when an argument is converted.
// Lists of particles cross into the engine as copies, never as views.
struct ParticleCopy {
    Particle value{Vector3d::Zero()};
};

// The list given as `out_neighbors`: it must be a Python list, which receives the results.
struct IntListOut {
    pybind11::list list;
};

}  // namespace Kavri::Python

namespace pybind11::detail {

// Accepts exactly the instances of the registered `Particle` class (no None), and reads the
// particle once; the signature shows the Python class.
template <>
struct type_caster<Kavri::Python::ParticleCopy> {
    PYBIND11_TYPE_CASTER(Kavri::Python::ParticleCopy, const_name<Kavri::Python::ParticleHandle>());

    bool load(handle src, bool) {
        type_caster_base<Kavri::Python::ParticleHandle> handleCaster;
        if (src.is_none() || !handleCaster.load(src, false)) {
            return false;
        }
        value.value = static_cast<Kavri::Python::ParticleHandle&>(handleCaster).get();
        return true;
    }
};

template <>
struct type_caster<Kavri::Python::ParticleViewList> {
    PYBIND11_TYPE_CASTER(Kavri::Python::ParticleViewList,
                         const_name("List[") + const_name<Kavri::Python::ParticleHandle>() +
                             const_name("]"));

    bool load(handle, bool) { return false; }
    static handle cast(const Kavri::Python::ParticleViewList& src, return_value_policy, handle) {
        return src.list.inc_ref();
    }
};

template <>
struct type_caster<Kavri::Python::IntListOut> {
    PYBIND11_TYPE_CASTER(Kavri::Python::IntListOut, const_name("List[int]"));

    bool load(handle src, bool) {
        if (!PyList_Check(src.ptr())) {
            return false;
        }
        value.list = reinterpret_borrow<list>(src);
        return true;
    }
};

}  // namespace pybind11::detail
