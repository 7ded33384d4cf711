#pragma once

#include "vantrel.cloud_export.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace Vantrel::Cloud {

// The first 16 bytes of a TIFF or BigTIFF stream.
struct VANTREL_CLOUD_EXPORT CogTiffHeader
{
    QByteArray byteOrder;     // "II", "MM" or empty
    bool bigTiff = false;
    qint64 firstIfdOffset = -1;
    bool valid = false;
    bool nearStart = false;
    QString rejection;        // set when the bytes are no supported header

    // Fewer than 16 bytes are treated as missing bytes (no marker or no version).
    static CogTiffHeader parse(const QByteArray& bytes);
};

} // namespace Vantrel::Cloud
