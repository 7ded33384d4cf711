#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QtGlobal>

namespace Vantrel::Cloud {

// What a COG probe found; the field names are the keys of its JSON form.
struct CogProbeResult
{
    QUrl url;
    qint64 contentLength = -1;
    qint64 firstIfdOffset = -1;
    QByteArray byteOrder;          // "II", "MM" or empty
    QByteArray etag;
    QByteArray contentType;
    bool acceptsRanges = false;
    bool tiffHeaderValid = false;
    bool bigTiff = false;
    bool firstIfdNearStart = false;
    bool cloudReadable = false;
    QString diagnostic;
};

} // namespace Vantrel::Cloud
