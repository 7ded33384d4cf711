#pragma once

// One polygon of a globe vector layer, kept apart from the layer's line and
// point mesh. A deferred record holds only its key; its rings are read from
// the layer's source session when needed.

#include "globe/tiles/Vec3.h"

#include <QList>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

// The budget lease of ring storage read by a source session's polygon pages.
struct VectorRingAdmission;

struct VectorPolygon {
    VectorPolygon() = default;
    VectorPolygon(QString polygonKey, std::vector<QList<Vec3>> polygonRings)
        : key(std::move(polygonKey))
        , rings(std::move(polygonRings))
    {
    }

    // No rings held: resolve them through the source session by `key`.
    bool deferred = false;
    // Source record id in decimal; also keys the attribute row and the
    // feature ranges of the mesh.
    QString key;
    // Shared, not copied, with the record: the storage of `rings` stays
    // admitted while any copy refers to it.
    std::vector<std::shared_ptr<VectorRingAdmission>> admissions;
    // Outer rings and holes as the source gave them, in globe units.
    std::vector<QList<Vec3>> rings;
};

} // namespace Vantrel3D::GlobeRuntime
