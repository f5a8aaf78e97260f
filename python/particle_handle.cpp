#include "python/particle_handle.h"

#include <new>
#include <unordered_map>
#include <vector>

namespace Kavri::Python {

namespace py = pybind11;

namespace {

// The live views of one solver, as borrowed pointers by particle index (null where there is
// none), and how many there are. A view clears its own slot when it is destroyed, and every
// view keeps its solver alive, so no key or value ever dangles.
struct SolverViews {
    std::vector<PyObject*> byIndex;
    std::size_t live = 0;
};

using ViewTable = std::unordered_map<const Solver*, SolverViews>;

ViewTable& liveViews() {
    static ViewTable table;
    return table;
}

}  // namespace

ParticleHandle::ParticleHandle(std::shared_ptr<Solver> solver, int index)
    : solver(std::move(solver)), index(index) {}

ParticleHandle::~ParticleHandle() {
    if (!solver || self == nullptr) {
        return;
    }
    ViewTable& table = liveViews();
    const auto entry = table.find(solver.get());
    if (entry == table.end()) {
        return;
    }
    SolverViews& views = entry->second;
    // The slot may already hold a newer view of the same index, made while this one was
    // being destroyed; that one stays.
    if (static_cast<std::size_t>(index) < views.byIndex.size() && views.byIndex[index] == self) {
        views.byIndex[index] = nullptr;
        if (--views.live == 0) {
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
    // Made directly, so that a failed allocation arrives as MemoryError.
    PyObject* newList = PyList_New(count);
    if (newList == nullptr) {
        throw py::error_already_set();
    }
    auto result = py::reinterpret_steal<py::list>(newList);
    const py::detail::type_info* viewType = py::detail::get_type_info(typeid(ParticleHandle));
    // Counted as one more live view while the list is made: making a Python object may run
    // the collector, which may destroy this solver's other views, and the entry must outlive
    // the loop.
    SolverViews& views = liveViews()[solver.get()];
    ++views.live;
    struct Unpin {
        const Solver* solver;
        ~Unpin() {
            ViewTable& table = liveViews();
            const auto entry = table.find(solver);
            if (--entry->second.live == 0) {
                table.erase(entry);
            }
        }
    } unpin{solver.get()};
    if (views.byIndex.size() < static_cast<std::size_t>(count)) {
        views.byIndex.resize(count, nullptr);
    }
    for (int i = 0; i < count; ++i) {
        PyObject* existing = views.byIndex[i];
        if (existing != nullptr && Py_REFCNT(existing) > 0) {
            PyList_SET_ITEM(result.ptr(), i, py::handle(existing).inc_ref().ptr());
            continue;
        }
        // pybind11 does not check the Python allocation of a new instance and would follow a
        // null pointer when it fails; an allocation of the same size just before shows
        // whether it can succeed, and the block it frees is the one the instance then gets.
        void* probe = PyObject_Malloc(static_cast<std::size_t>(viewType->type->tp_basicsize));
        if (probe == nullptr) {
            throw std::bad_alloc();
        }
        PyObject_Free(probe);
        // Made as pybind11's own cast of a new handle would make it, without that cast's
        // search for an existing object: no live instance can hold a handle just allocated.
        // The Python object owns the handle before the view is entered in pybind11's table of
        // instances, so a failure to enter it frees the handle once, with the object.
        py::object view =
            py::reinterpret_steal<py::object>(py::detail::make_new_instance(viewType->type));
        auto* instance = reinterpret_cast<py::detail::instance*>(view.ptr());
        instance->owned = true;
        py::detail::value_and_holder slot = instance->get_value_and_holder(viewType);
        auto handle = std::make_unique<ParticleHandle>(solver, i);
        ParticleHandle* made = handle.get();
        slot.value_ptr() = made;
        new (std::addressof(slot.holder<std::unique_ptr<ParticleHandle>>()))
            std::unique_ptr<ParticleHandle>(std::move(handle));
        slot.set_holder_constructed();
        // Registered like every other instance: pybind11 then ignores a second __init__ on the
        // view, and finds this object again when a handle pointer is cast back to Python.
        py::detail::register_instance(instance, made, viewType);
        slot.set_instance_registered();
        made->self = view.ptr();
        // A slot whose view is being destroyed is taken over, and still counts once.
        if (existing == nullptr) {
            ++views.live;
        }
        views.byIndex[i] = view.ptr();
        PyList_SET_ITEM(result.ptr(), i, view.release().ptr());
    }
    return ParticleViewList{std::move(result)};
}

}  // namespace Kavri::Python
