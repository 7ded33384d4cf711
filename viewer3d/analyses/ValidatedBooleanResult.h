#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/Geometry3D.h"
#include "viewer3d/geometry/Vec3d.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace Vantrel3D {

// What the library sent for one operand: its snapshot's hash, triangle
// count and (empty, or one per triangle) source features.
struct BooleanSourceExpectation {
    QString sha256;
    std::uint64_t count = 0;
    std::vector<std::pair<QString, QString>> features;
};

// The operation a worker answer must match. Fields in this order.
struct BooleanResultExpectation {
    // "union", "intersection" or "difference".
    QString operation;
    Vec3d origin;
    // Operand A, then operand B.
    std::array<BooleanSourceExpectation, 2> sources;
};

struct BooleanTriangleProvenance {
    // 0 for operand A, 1 for operand B.
    std::uint64_t operand = 0;
    std::uint64_t sourceTriangle = 0;
    bool reversed = false;
    std::optional<std::pair<QString, QString>> sourceFeature;
};

// A worker answer tied to the snapshots it was made from. Positions are
// relative to `origin`. Fields in this order.
struct ValidatedBooleanResult {
    Geometry3D geometry {Geometry3DKind::Surface, {}, {}};
    Vec3d origin;
    double volumeCubicMetres = 0.0;
    std::vector<BooleanTriangleProvenance> provenance;
    bool empty = false;
};

// Checks every member of a worker's result document against `expectation`,
// rebuilds the surface, requires it closed and vertex-manifold and its
// volume to agree with the reported one. std::runtime_error on any
// violation; `cancel` (may be empty) stops by throwing.
VANTREL_VIEWER3D_EXPORT ValidatedBooleanResult readValidatedBooleanResult(
    const QByteArray& bytes, const BooleanResultExpectation& expectation, const std::function<void()>& cancel);

} // namespace Vantrel3D
