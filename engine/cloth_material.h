/*
 * Holds the density and the three compliances that ClothMesh copies into masses and constraints
 * when it builds a cloth. The default constructor keeps the defaults below unchecked.
 */
#pragma once

#include "engine/finite.h"

namespace Kavri {

// Shared between the cloths that use it; builders read it at build time only. The
// constructor and the setters refuse values that are not finite (std::invalid_argument).
struct ClothMaterial {
    // Mass per unit of triangle area. Each triangle adds a third of its mass to each corner, with
    // a floor of 0.001 per corner.
    double density = 0.1;
    // Applied to every grid edge between neighbours and to each distinct mesh edge.
    double structuralCompliance = 1e-6;
    // Used only by the two diagonals of each grid cell; mesh builds make no shear constraints.
    double shearCompliance = 1e-6;
    // Applied to the hinge across each pair of triangles that share an edge.
    double bendingCompliance = 0.01;

    ClothMaterial() = default;
    ClothMaterial(double density, double structural, double shear, double bending)
        : density(density),
          structuralCompliance(structural),
          shearCompliance(shear),
          bendingCompliance(bending) {
        requireFinite(density, "ClothMaterial", "density");
        requireFinite(structural, "ClothMaterial", "structural");
        requireFinite(shear, "ClothMaterial", "shear");
        requireFinite(bending, "ClothMaterial", "bending");
    }

    double getDensity() const { return density; }
    double getStructuralCompliance() const { return structuralCompliance; }
    double getShearCompliance() const { return shearCompliance; }
    double getBendingCompliance() const { return bendingCompliance; }
    void setDensity(double v) { density = checkedFinite(v, "ClothMaterial", "density"); }
    void setStructuralCompliance(double v) {
        // The setters report snake_case field names, while the constructor uses shorter ones such
        // as structural.
        structuralCompliance = checkedFinite(v, "ClothMaterial", "structural_compliance");
    }
    void setShearCompliance(double v) {
        shearCompliance = checkedFinite(v, "ClothMaterial", "shear_compliance");
    }
    void setBendingCompliance(double v) {
        bendingCompliance = checkedFinite(v, "ClothMaterial", "bending_compliance");
    }
};

}  // namespace Kavri
