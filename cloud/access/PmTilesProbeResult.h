#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QtGlobal>

namespace Vantrel::Cloud {

// What a PMTiles probe found; the field names are the keys of its JSON form.
struct PmTilesProbeResult
{
    QUrl url;
    qint64 contentLength = -1;
    QByteArray etag;
    QByteArray contentType;
    bool acceptsRanges = false;
    bool headerValid = false;
    int specificationVersion = 0;
    quint64 rootDirectoryOffset = 0;
    quint64 rootDirectoryLength = 0;
    quint64 metadataOffset = 0;
    quint64 metadataLength = 0;
    quint64 tileDataOffset = 0;
    quint64 tileDataLength = 0;
    int minimumZoom = 0;
    int maximumZoom = 0;
    int tileType = 0;
    QString tileKind;    // "vector", "raster" or "unknown"
    bool remote = false;
    bool cloudReadable = false;
    QString diagnostic;
};

} // namespace Vantrel::Cloud
