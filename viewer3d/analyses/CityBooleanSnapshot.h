#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/Vec3d.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Vantrel3D {

class SceneReference;
struct PlacedModel;

// One operand of a Boolean operation: the exact bytes handed to the worker
// and what is needed to verify its answer and trace each triangle back to
// the city face it was cut from. Fields in this order.
struct CityBooleanSnapshot {
    // Compact JSON {"positions","triangleSources","triangles"}; at most 16 MiB.
    QByteArray json;
    // Lower-case hexadecimal SHA-256 of `json`.
    QString sha256;
    std::uint64_t triangleCount = 0;
    // (layerId, featureId) per snapshot triangle.
    std::vector<std::pair<QString, QString>> features;
    std::shared_ptr<const SceneReference> reference;
    // The first snapshot position.
    Vec3d origin;
    // (surface index, triangle index within that surface) per snapshot triangle.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> faces;
};

// Cuts the shown surfaces of one city object's geometry (or of its whole
// CityGML solid) into a closed triangle surface. std::invalid_argument for an
// operand that cannot be a Boolean input, std::runtime_error for the 10000
// triangle and 16 MiB budgets; `cancel` (may be empty) stops by throwing.
VANTREL_VIEWER3D_EXPORT CityBooleanSnapshot snapshotCityBoolean(const PlacedModel& model, QString layerId,
    QString featureId, std::uint64_t geometryIndex, const std::function<void()>& cancel);

// Lower-case hexadecimal SHA-256 of the object's compact JSON (members in
// ascending key order).
VANTREL_VIEWER3D_EXPORT QString booleanDigest(const QJsonObject& object);

// Geodetic origin (longitude, latitude, height), ECEF origin, then the east,
// north and up rows: 15 numbers. Equal arrays mean the same frame.
VANTREL_VIEWER3D_EXPORT QJsonArray booleanFrame(const SceneReference& reference);

} // namespace Vantrel3D
