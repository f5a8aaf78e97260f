#pragma once

#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/cloth_material.h"
#include "engine/mesh_scale.h"
#include "engine/records.h"
#include "engine/vector_types.h"

namespace Kavri {

// One piece of fabric: what it was built from, its material, and the solver indices of its
// particles with the triangles, drawing edges and aerodynamic faces over them. The solver
// owns the particles themselves.
class Cloth {
public:
    Cloth(const std::string& name, std::shared_ptr<ClothMaterial> material)
        : name(name), material(std::move(material)) {}

    void setName(const std::string& n) { name = n; }
    void setGridDimensions(int r, int c) {
        rows = r;
        cols = c;
    }
    void setTopology(ClothTopology t) { topology = t; }
    void addParticleId(int id) { particleIndices.push_back(id); }
    void addTriangle(const Triangle& t) { triangles.push_back(t); }
    void addVisualEdge(unsigned int a, unsigned int b) {
        visualEdges.push_back(a);
        visualEdges.push_back(b);
    }
    void setMaterial(std::shared_ptr<ClothMaterial> m) { material = std::move(m); }
    void clear();
    // True when every edge of the triangles is shared by exactly two of them.
    bool isClosed() const;

    const std::string& getName() const { return name; }
    const std::vector<int>& getParticleIndices() const { return particleIndices; }
    const std::vector<AeroFace>& getAeroFaces() const { return aeroFaces; }
    std::shared_ptr<ClothMaterial> getMaterial() const { return material; }
    double getRestVolume() const { return restVolume; }
    void setRestVolume(double v) { restVolume = v; }
    const Pin& getPin() const { return pin; }
    void setPin(const Pin& p) { pin = p; }
    // Entry row * cols + col of the particle list; throws std::out_of_range outside the grid.
    int getParticleId(int row, int col) const;

    std::string name;
    ClothTopology topology = ClothTopology::MESH;
    std::string source;
    // What the mesh file's positions were multiplied by (a mesh cloth; see mesh_scale.h).
    double scale = kUnscaled;
    std::map<Edge, int> edgeMap;
    std::shared_ptr<ClothMaterial> material;
    std::vector<int> particleIndices;
    std::vector<Triangle> triangles;
    std::vector<unsigned int> visualEdges;
    std::vector<AeroFace> aeroFaces;
    int rows = 0;
    int cols = 0;
    double restVolume = std::numeric_limits<double>::infinity();
    double spacing = 0.0;  // meaningful only once initGrid has made the cloth a grid
    Vector3d translation = Vector3d::Zero();
    Quaterniond rotation = Quaterniond::Identity();
    Pin pin;
};

}  // namespace Kavri
