#pragma once

#include "cloud/access/CloudRangeResponse.h"

#include "vantrel.cloud_export.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

class QIODevice;

namespace Vantrel::Cloud {

// The ".vrc" entry file of the range cache: QDataStream version 20, big-endian,
// magic "VRCH", format version 1, then storedAt and the response fields.
class VANTREL_CLOUD_EXPORT CloudCacheEntryFile
{
public:
    static constexpr quint32 Magic = 0x56524348;
    static constexpr qint32 FormatVersion = 1;

    struct Entry
    {
        qint64 storedAt = 0;
        CloudRangeResponse response;
    };

    // File name of a key: hex SHA-256 of its UTF-8 bytes plus ".vrc", so any key
    // (including "../") stays inside the folder.
    static QString fileNameForKey(const QString& key);

    // Whether every byte array of the response fits the format's 32-bit length
    // (0xFFFFFFFF is the null marker, and larger sizes would be truncated).
    static bool fitsFormat(const CloudRangeResponse& response);

    static bool write(QIODevice& device, qint64 storedAt, const CloudRangeResponse& response);

    // The decoded entry when the stream is intact, the magic and the version match.
    static std::optional<Entry> read(QIODevice& device);
    static std::optional<Entry> decode(const QByteArray& bytes);

    // Test seam: lowers the largest byte-array size fitsFormat accepts (negative restores it).
    static void setMaximumFieldBytesForTesting(qint64 bytes);
};

} // namespace Vantrel::Cloud
