/*
 * Binds the cloth builder and cloth types to Python. ClothMesh's init_grid and build_from_mesh
 * fill the Cloth passed as out_cloth, also handing the Solver to the builder. Each takes an
 * optional translation and a four-component rotation that toQuaternion converts before the builder
 * runs. Cloth exposes its name, material, pin, rest volume, particle indices, aero faces and
 * triangles. Triangles come back either as a flat int list or as Triangle records.
 */
#include <memory>

#include <pybind11/eigen.h>
#include <pybind11/stl.h>

#include "engine/cloth.h"
#include "engine/cloth_mesh.h"
#include "engine/solver.h"
#include "python/bindings.h"
#include "python/conversions.h"

namespace Kavri::Python {

namespace py = pybind11;

namespace {

void bindClothMesh(py::module_& m) {
    // Default placement: untransformed. The defaults are made once, here.
    const Vector3d noTranslation = Vector3d::Zero();
    // The default rotation has a 1 in its last component and zeros elsewhere; toQuaternion turns
    // it into the quaternion the builders receive.
    const Eigen::Vector4d noRotation(0.0, 0.0, 0.0, 1.0);

    // A shared_ptr holder lets Python and engine code hold the same builder object.
    py::class_<ClothMesh, std::shared_ptr<ClothMesh>>(m, "ClothMesh")
        .def(py::init<>())
        .def(
            "init_grid",
            [](ClothMesh& builder, int rows, int cols, double spacing, Cloth& cloth, Solver& solver,
               const Vector3d& translation, const Eigen::Vector4d& rotation) {
                // The builder writes into the Cloth passed as out_cloth; the call returns nothing
                // to Python.
                builder.initGrid(rows, cols, spacing, cloth, solver, translation,
                                 toQuaternion(rotation));
            },
            py::arg("rows"), py::arg("cols"), py::arg("spacing"), py::arg("out_cloth"),
            py::arg("solver"), py::arg("translation") = noTranslation,
            py::arg("rotation") = noRotation)
        .def(
            "build_from_mesh",
            [](ClothMesh& builder, const std::vector<Vector3d>& positions,
               const std::vector<int>& indices, Cloth& cloth, Solver& solver,
               const std::string& meshPath, const Vector3d& translation,
               const Eigen::Vector4d& rotation) {
                // meshPath is forwarded to the builder with the vertex and index data.
                builder.buildFromMesh(positions, indices, cloth, solver, meshPath, translation,
                                      toQuaternion(rotation));
            },
            py::arg("positions"), py::arg("indices"), py::arg("out_cloth"), py::arg("solver"),
            py::arg("mesh_path"), py::arg("translation") = noTranslation,
            py::arg("rotation") = noRotation);
}

void bindClothClass(py::module_& m) {
    // The constructor takes a shared ClothMaterial, so one material object can be used by several
    // cloths.
    py::class_<Cloth, std::shared_ptr<Cloth>>(m, "Cloth")
        .def(py::init<const std::string&, std::shared_ptr<ClothMaterial>>(), py::arg("name"),
             py::arg("material"))
        .def("get_name", &Cloth::getName)
        .def("get_particle_id", &Cloth::getParticleId, py::arg("row"), py::arg("col"))
        .def("get_material", &Cloth::getMaterial)
        .def("set_material", &Cloth::setMaterial, py::arg("material"))
        .def("is_closed", &Cloth::isClosed)
        .def("get_rest_volume", &Cloth::getRestVolume)
        .def("get_pin", [](const Cloth& cloth) { return cloth.getPin(); })
        .def("set_pin", &Cloth::setPin, py::arg("pin"))
        .def("set_rest_volume", &Cloth::setRestVolume, py::arg("rest_volume"))
        .def("get_particle_indices", [](const Cloth& cloth) { return cloth.getParticleIndices(); })
        .def("get_aerofaces", [](const Cloth& cloth) { return cloth.getAeroFaces(); })
        .def("get_triangles",
             [](const Cloth& cloth) {
                 // Flattens each triangle to three ints: two triangles (0, 1, 2) and (2, 1, 3)
                 // give [0, 1, 2, 2, 1, 3].
                 std::vector<int> flat;
                 flat.reserve(cloth.triangles.size() * 3);
                 for (const Triangle& t : cloth.triangles) {
                     flat.insert(flat.end(), {t.a, t.b, t.c});
                 }
                 return flat;
             })
        .def("get_triangles_native", [](const Cloth& cloth) { return cloth.triangles; })
        // A grid keeps whatever an earlier mesh build recorded; it came from no file.
        .def("get_source", [](const Cloth& cloth) {
            // Any topology other than MESH returns an empty string, whatever source holds.
            return cloth.topology == ClothTopology::MESH ? cloth.source : std::string();
        });
}

}  // namespace

// Registers both classes on the same module.
void bindCloth(py::module_& m) {
    bindClothMesh(m);
    bindClothClass(m);
}

}  // namespace Kavri::Python
