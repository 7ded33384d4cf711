#pragma once

#include "viewer3d/tiles/TileBoundingVolume.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>

namespace Vantrel3D {

// One content reference of a tile; resolution later fills status and detail.
struct TilesetContent {
    QString uri;
    QUrl url;
    QString status = QStringLiteral("Unresolved");
    QString detail;
    std::int32_t externalRoot = -1;
    std::optional<TileBoundingVolume> boundingVolume;
    QJsonObject metadata;
};

} // namespace Vantrel3D
