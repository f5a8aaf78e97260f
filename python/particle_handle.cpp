#include "python/particle_handle.h"

#include <new>
#include <unordered_map>

namespace Kavri::Python {

namespace py = pybind11;

namespace {

// Live views by solver and index, as borrowed pointers: a view removes its own entry when it
// is destroyed, and every view keeps its solver alive, so no key or value ever dangles.
using ViewTable = std::unordered_map<const Solver*, std::unordered_map<int, PyObject*>>;

ViewTable& liveViews() {
    static ViewTable table;
    return table;
}

}  // namespace

ParticleHandle::ParticleHandle(std::shared_ptr<Solver> solver, int index)
    : solver(std::move(solver)), index(index) {}

ParticleHandle::~ParticleHandle() {
    if (!solver) {
        return;
    }
    ViewTable& table = liveViews();
    const auto entry = table.find(solver.get());
    if (entry != table.end()) {
        entry->second.erase(index);
        if (entry->second.empty()) {
            table.erase(entry);
        }
    }
}

Particle& ParticleHandle::get() {
    if (!solver) {
        return *own;
    }
    solver->requireParticle(index);
    return solver->particles[index];
}

const Particle& ParticleHandle::get() const {
    return const_cast<ParticleHandle*>(this)->get();
}

ParticleViewList ParticleHandle::viewsOf(const std::shared_ptr<Solver>& solver) {
    const int count = static_cast<int>(solver->particles.size());
    py::list result(count);
    auto* viewType = reinterpret_cast<PyTypeObject*>(py::type::of<ParticleHandle>().ptr());
    for (int i = 0; i < count; ++i) {
        // Looked up afresh each time: making a Python object may run the collector, which
        // may destroy other views and change the table.
        ViewTable& table = liveViews();
        const auto entry = table.find(solver.get());
        if (entry != table.end()) {
            const auto found = entry->second.find(i);
            if (found != entry->second.end() && Py_REFCNT(found->second) > 0) {
                result[i] = py::reinterpret_borrow<py::object>(found->second);
                continue;
            }
        }
        // Ownership passes to the Python object before the cast: when the cast fails for want
        // of memory, the half-made object frees the handle itself, and a unique_ptr still
        // holding it here would free it a second time.
        // pybind11 does not check the Python allocation of a new instance and would follow a
        // null pointer when it fails; an allocation of the same size just before shows
        // whether it can succeed, and the block it frees is the one the instance then gets.
        void* probe = PyObject_Malloc(static_cast<std::size_t>(viewType->tp_basicsize));
        if (probe == nullptr) {
            throw std::bad_alloc();
        }
        PyObject_Free(probe);
        auto handle = std::make_unique<ParticleHandle>(solver, i);
        py::object view = py::cast(handle.release(), py::return_value_policy::take_ownership);
        liveViews()[solver.get()][i] = view.ptr();
        result[i] = std::move(view);
    }
    return ParticleViewList{std::move(result)};
}

}  // namespace Kavri::Python
