#pragma once

namespace Kavri {

// Shared between the cloths that use it; builders read it at build time only.
struct ClothMaterial {
    double density = 0.1;
    double structuralCompliance = 1e-6;
    double shearCompliance = 1e-6;
    double bendingCompliance = 0.01;

    ClothMaterial() = default;
    ClothMaterial(double density, double structural, double shear, double bending)
        : density(density),
          structuralCompliance(structural),
          shearCompliance(shear),
          bendingCompliance(bending) {}

    double getDensity() const { return density; }
    double getStructuralCompliance() const { return structuralCompliance; }
    double getShearCompliance() const { return shearCompliance; }
    double getBendingCompliance() const { return bendingCompliance; }
    void setDensity(double v) { density = v; }
    void setStructuralCompliance(double v) { structuralCompliance = v; }
    void setShearCompliance(double v) { shearCompliance = v; }
    void setBendingCompliance(double v) { bendingCompliance = v; }
};

}  // namespace Kavri
