#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <cstdint>

namespace Vantrel3D {

// Provenance of one merged content of a tile batch and its vertex range.
struct TileContentRange {
    QString instanceId;
    QString manifest;
    QString tile;
    QUrl contentUrl;
    std::uint64_t contentIndex = 0;
    std::uint64_t firstVertex = 0;
    std::uint64_t vertexCount = 0;
    QJsonObject tileMetadata;
    QJsonObject contentMetadata;
    QJsonValue tileExtras;
};

} // namespace Vantrel3D
