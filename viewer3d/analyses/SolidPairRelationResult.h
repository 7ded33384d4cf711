#pragma once

#include "vantrel.viewer3d_export.h"

#include <QByteArray>
#include <QJsonObject>

#include <array>
#include <optional>

namespace Vantrel3D {

// How two closed solids relate, as a verified worker answer states it; a
// flag is empty when the answer left it open. Fields in this order.
struct SolidPairRelationResult {
    std::optional<bool> contains;
    std::optional<bool> within;
    std::optional<bool> equals;
    std::optional<bool> intersects;
    std::optional<bool> disjoint;
    std::optional<bool> touches;
    std::optional<bool> overlaps;
    // Empty for an unresolved answer and for disjoint boundaries.
    std::optional<int> intersectionDimension;
};

namespace solid_detail {

// The worker's "result.json" for the two snapshots `inputs`, checked
// against its schema, the inputs' SHA-256, the coordinate policy, the
// boundary validation and the consistency of the relation flags; returned
// unchanged. std::runtime_error "Invalid or mismatched solid relation
// result." on any violation.
QJsonObject verifySolidPairResult(const QByteArray& bytes, const std::array<QByteArray, 2>& inputs);

// The typed reading of a verified result object.
SolidPairRelationResult solidPairRelationFromJson(const QJsonObject& result);

} // namespace solid_detail

} // namespace Vantrel3D
