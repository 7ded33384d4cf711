#pragma once

#include "viewer3d/tiles/TileBoundingVolume.h"
#include "viewer3d/tiles/TileMatrix.h"
#include "viewer3d/tiles/TilesetContent.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace Vantrel3D {

// One tile of a tileset; tiles live in pre-order in Tileset::tiles.
struct TilesetTile {
    std::int32_t parent = -1;
    std::vector<std::uint64_t> children;
    QString path;
    QString refine;
    QString manifest;
    QString manifestVersion;
    double geometricError = 0.0;
    TileBoundingVolume boundingVolume;
    std::optional<TileBoundingVolume> requestVolume;
    TileMatrix transform = tileIdentityMatrix();
    TileMatrix world = tileIdentityMatrix();
    std::vector<TilesetContent> contents;
    QJsonObject metadata;
    QJsonValue extras = QJsonValue(QJsonValue::Undefined);
};

} // namespace Vantrel3D
