/*
 * Binds the collider hierarchy, keyframe animation, signed distance queries and the spatial hash
 * to Python. Collider is the base for the plane, sphere, capsule and mesh shapes, and each shape
 * shares the Collider methods. setKeys and getKeys move keys between three NumPy arrays and a
 * shared ColliderKeys. distances checks an (N, 3) point array and fills a result array through
 * signedDistances. SpatialHash build and query take lists of particle copies that particleValues
 * unwraps, and query clears and refills the caller's list.
 */
#include <array>
#include <cmath>
#include <memory>
#include <span>
#include <stdexcept>
#include <tuple>

#include <pybind11/eigen.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include "engine/capsule_collider.h"
#include "engine/collider.h"
#include "engine/collider_distance.h"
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

// Copies out the Particle held by each ParticleCopy, so the hash works on copies and not on the
// Python objects.
std::vector<Particle> particleValues(const std::vector<ParticleCopy>& copies) {
    std::vector<Particle> particles;
    particles.reserve(copies.size());
    for (const ParticleCopy& copy : copies) {
        particles.push_back(copy.value);
    }
    return particles;
}

using Numbers = py::array_t<double, py::array::c_style | py::array::forcecast>;

// Keys cross as three arrays: times (K), positions (K, 3) and rotations (K, 4) [x, y, z, w].
// No keys at all clear the animation.
void setKeys(Collider& collider, const Numbers& times, const Numbers& positions,
             const Numbers& rotations) {
    // A count of -1 marks times as not one-dimensional, which fails the check below.
    const py::ssize_t count = times.ndim() == 1 ? times.shape(0) : -1;
    // Clearing needs all three empty: times [] with positions of shape (1, 3) has count 0 but one
    // position row, so it reaches the error below.
    if (count == 0 && positions.size() == 0 && rotations.size() == 0) {
        collider.setKeys(nullptr);  // set_keys([], [], []) as well as arrays of no rows
        return;
    }
    auto rowsOf = [&](const Numbers& a, py::ssize_t width) {
        return a.ndim() == 2 && a.shape(0) == count && a.shape(1) == width;
    };
    // For K = 2, times must be (2,), positions (2, 3) and rotations (2, 4).
    if (count < 0 || !rowsOf(positions, 3) || !rowsOf(rotations, 4)) {
        throw py::value_error(
            "Collider.set_keys: times must be K numbers, positions K x 3 and "
            "rotations K x 4 for the same K");
    }
    std::vector<ColliderKey> keys(static_cast<std::size_t>(count));
    auto t = times.unchecked<1>();
    auto p = positions.unchecked<2>();
    auto r = rotations.unchecked<2>();
    for (py::ssize_t i = 0; i < count; ++i) {
        ColliderKey& key = keys[static_cast<std::size_t>(i)];
        key.time = t(i);
        key.position = Vector3d(p(i, 0), p(i, 1), p(i, 2));
        // Eigen stores quaternion coefficients as x, y, z, w, so each [x, y, z, w] row is copied
        // straight in.
        key.rotation.coeffs() << r(i, 0), r(i, 1), r(i, 2), r(i, 3);
    }
    // Keys are handed over as shared, immutable data; the vector is moved, not copied.
    collider.setKeys(std::make_shared<const ColliderKeys>(std::move(keys)));
}

using KeyArrays = std::tuple<py::array_t<double>, py::array_t<double>, py::array_t<double>>;

KeyArrays getKeys(const Collider& collider) {
    const auto& keys = collider.getKeys();
    // No keys gives count 0 and arrays of shape (0,), (0, 3) and (0, 4), which set_keys reads back
    // as a clear.
    const py::ssize_t count = keys ? static_cast<py::ssize_t>(keys->getKeys().size()) : 0;
    py::array_t<double> times(count);
    py::array_t<double> positions({count, py::ssize_t{3}});
    py::array_t<double> rotations({count, py::ssize_t{4}});
    auto t = times.mutable_unchecked<1>();
    auto p = positions.mutable_unchecked<2>();
    auto r = rotations.mutable_unchecked<2>();
    for (py::ssize_t i = 0; i < count; ++i) {
        const ColliderKey& key = keys->getKeys()[static_cast<std::size_t>(i)];
        t(i) = key.time;
        for (int k = 0; k < 3; ++k) {
            p(i, k) = key.position[k];
        }
        for (int k = 0; k < 4; ++k) {
            // Written in Eigen's x, y, z, w coefficient order, matching what set_keys reads.
            r(i, k) = key.rotation.coeffs()[k];
        }
    }
    return {times, positions, rotations};
}

// Points cross as an (N, 3) array; every coordinate must be a finite number.
py::array_t<double> distances(const Collider& collider, const Numbers& points) {
    const char* who = "Collider.distances";
    // The message formats the shape the same way as a Python tuple, e.g. "(5,)" for a 1-D array.
    if (points.ndim() != 2 || points.shape(1) != 3) {
        std::string shape;
        for (py::ssize_t axis = 0; axis < points.ndim(); ++axis) {
            shape += (axis ? ", " : "") + std::to_string(points.shape(axis));
        }
        throw py::value_error(std::string(who) + ": points must be an (N, 3) array, got shape (" +
                              shape + (points.ndim() == 1 ? ",)" : ")"));
    }
    const std::size_t count = static_cast<std::size_t>(points.shape(0));
    // c_style with forcecast gives contiguous row-major doubles, so the data reads as x0, y0, z0,
    // x1, ... and 3 * count values cover every point.
    const std::span<const double> coordinates(points.data(), 3 * count);
    for (std::size_t i = 0; i < coordinates.size(); ++i) {
        // Flat index i belongs to point i / 3: a NaN at index 7 is reported as point 2.
        if (!std::isfinite(coordinates[i])) {
            throw py::value_error(std::string(who) + ": point " + std::to_string(i / 3) +
                                  " is not finite");
        }
    }
    // One distance per input point; an (0, 3) array gives an empty result.
    py::array_t<double> result(static_cast<py::ssize_t>(count));
    // signedDistances writes straight into the NumPy result buffer.
    signedDistances(collider, coordinates, std::span<double>(result.mutable_data(), count));
    return result;
}

void bindShapes(py::module_& m) {
    py::class_<Collider, std::shared_ptr<Collider>>(m, "Collider")
        .def("get_friction", &Collider::getFriction)
        .def(
            "set_friction",
            [](Collider& c, double friction) {
                // The friction is checked before it reaches the collider; a NaN or infinite value
                // raises instead.
                c.setFriction(checkedFinite(friction, "Collider.set_friction", "friction"));
            },
            py::arg("friction"))
        .def("get_name", &Collider::getName)
        .def("set_name", &Collider::setName, py::arg("name"))
        .def("get_position", [](const Collider& c) -> Vector3d { return c.getPosition(); })
        .def("get_rotation", [](const Collider& c) { return fromQuaternion(c.getRotation()); })
        .def("get_orientation",
             [](const Collider& c) { return fromQuaternion(c.getOrientation()); })
        .def("set_keys", &setKeys, py::arg("times"), py::arg("positions"), py::arg("rotations"))
        .def("get_keys", &getKeys)
        .def("distances", &distances, py::arg("points"));

    // Each shape shares the Collider base methods.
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

    // Two constructors: one loads from a mesh path, the other takes vertices and index triples
    // directly.
    py::class_<MeshCollider, Collider, std::shared_ptr<MeshCollider>>(m, "MeshCollider")
        .def(py::init<const std::string&, double>(), py::arg("mesh_path"), py::arg("friction"))
        .def(py::init<const std::vector<Vector3d>&, const std::vector<std::array<int, 3>>&,
                      double>(),
             py::arg("vertices"), py::arg("triangles"), py::arg("friction"))
        .def("get_mesh_path", &MeshCollider::getMeshPath)
        .def("get_triangles",
             [](const MeshCollider& c) {
                 // Flattens each triangle to three ints in a, b, c order, as Cloth.get_triangles
                 // does.
                 std::vector<int> flat;
                 flat.reserve(c.getTriangles().size() * 3);
                 for (const Triangle& t : c.getTriangles()) {
                     flat.insert(flat.end(), {t.a, t.b, t.c});
                 }
                 return flat;
             })
        .def("get_vertices", [](const MeshCollider& c) { return c.getLocalVertices(); })
        .def("get_world_vertices", [](const MeshCollider& c) { return c.getWorldVertices(); });
}

void bindSpatialHash(py::module_& m) {
    // No holder is given, so SpatialHash uses pybind11's default unique_ptr holder.
    py::class_<SpatialHash>(m, "SpatialHash")
        .def(py::init([](long long tableSize, double cellSize) {
                 // Checked in the wide type, so a size beyond int is refused like any other.
                 SpatialHash::checkTableSize(tableSize);
                 // The cast to int happens only after checkTableSize has accepted the long long
                 // value.
                 return SpatialHash(static_cast<int>(tableSize), cellSize);
             }),
             py::arg("table_size"), py::arg("cell_size"))
        .def(
            "build",
            [](SpatialHash& hash, const std::vector<ParticleCopy>& particles) {
                // The hash is built from copies taken at this call; later changes to the particles
                // are not seen until the next build.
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
                    // The size check only runs once the hash is built; before that any list is
                    // passed on.
                    throw std::invalid_argument(
                        "SpatialHash.query: the particle list must be the one last built (" +
                        std::to_string(hash.builtParticleCount()) + " particles, got " +
                        std::to_string(particles.size()) + ")");
                }
                std::vector<int> found;
                hash.query(particleValues(particles), pos, radius, found);
                py::list& out = outNeighbors.list;
                // Deleting the slice [0:max] empties the caller's list in place, keeping the same
                // list object; a failure becomes a Python exception.
                if (PyList_SetSlice(out.ptr(), 0, PY_SSIZE_T_MAX, nullptr) != 0) {
                    throw py::error_already_set();
                }
                for (int id : found) {
                    // Neighbour ids are appended in the order query found them.
                    out.append(id);
                }
            },
            py::arg("particles"), py::arg("pos"), py::arg("radius"), py::arg("out_neighbors"));
}

}  // namespace

// Registers the shapes first, then the spatial hash.
void bindColliders(py::module_& m) {
    bindShapes(m);
    bindSpatialHash(m);
}

}  // namespace Kavri::Python
