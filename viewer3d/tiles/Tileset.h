#pragma once

#include "viewer3d/scene/SourceStamp.h"
#include "viewer3d/tiles/TilesetTile.h"

#include <QJsonObject>
#include <QString>

#include <vector>

namespace Vantrel3D {

// A checked explicit tile tree read from one or more manifests.
struct Tileset {
    std::vector<SourceStamp> stamps;
    QString path;
    QString version;
    double geometricError = 0.0;
    std::vector<TilesetTile> tiles;
    QJsonObject json;
};

} // namespace Vantrel3D
