#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QtGlobal>

namespace Vantrel::Cloud {

// What a GeoParquet probe found: range support and the "PAR1" markers at both ends.
struct GeoParquetProbeResult
{
    QUrl url;
    qint64 contentLength = -1;
    QByteArray etag;
    QByteArray contentType;
    bool acceptsRanges = false;
    bool headerValid = false;
    bool footerValid = false;
    bool cloudReadable = false;
    QString diagnostic;
};

} // namespace Vantrel::Cloud
