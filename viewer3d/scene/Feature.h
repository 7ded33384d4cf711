#pragma once

#include "viewer3d/scene/BuildingHeight.h"
#include "viewer3d/scene/SourceGeometry.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <optional>

namespace Vantrel3D {

// One record of a vector layer. id is the layer id + "/fid/" + FID, or
// + "/read/" + read index when the record has no FID; draw ranges name it.
struct Feature {
    QString id;
    std::int64_t fid = 0;
    bool hasFid = false;
    // The "osm_id" attribute's text and its key as spelled in the source.
    QString osmId;
    QString osmIdField;
    std::int64_t readIndex = 0;
    QHash<QString, QVariant> attributes;
    SourceGeometry geometry;
    std::optional<BuildingHeight> buildingHeight;
    // "Rendered", or why the feature produced no geometry; empty until loaded.
    QString status;
};

} // namespace Vantrel3D
