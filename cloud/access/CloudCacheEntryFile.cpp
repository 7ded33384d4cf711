#include "cloud/access/CloudCacheEntryFile.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDataStream>

#include <atomic>

namespace Vantrel::Cloud {

namespace {

// 0xFFFFFFFF marks a null array and Qt 6.4 truncates anything above it.
constexpr qint64 FormatFieldLimit = qint64(0xFFFFFFFE) - 1;
std::atomic<qint64> maximumFieldBytes{FormatFieldLimit};

} // namespace

QString CloudCacheEntryFile::fileNameForKey(const QString& key)
{
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex()) + QStringLiteral(".vrc");
}

bool CloudCacheEntryFile::fitsFormat(const CloudRangeResponse& response)
{
    const qint64 limit = maximumFieldBytes.load();
    return response.data.size() <= limit && response.etag.size() <= limit
        && response.lastModified.size() <= limit && response.contentType.size() <= limit;
}

void CloudCacheEntryFile::setMaximumFieldBytesForTesting(qint64 bytes)
{
    maximumFieldBytes.store(bytes < 0 ? FormatFieldLimit : bytes);
}

bool CloudCacheEntryFile::write(QIODevice& device, qint64 storedAt, const CloudRangeResponse& response)
{
    if (!fitsFormat(response))
        return false;
    QDataStream out(&device);
    out.setVersion(QDataStream::Qt_6_0);
    out << quint32(Magic) << qint32(FormatVersion) << qint64(storedAt) << response.data
        << qint64(response.offset) << qint64(response.totalSize) << qint32(response.statusCode)
        << response.etag << response.lastModified << response.contentType << bool(response.acceptsRanges);
    return out.status() == QDataStream::Ok;
}

std::optional<CloudCacheEntryFile::Entry> CloudCacheEntryFile::read(QIODevice& device)
{
    QDataStream in(&device);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    qint32 version = 0;
    in >> magic >> version;
    if (in.status() != QDataStream::Ok || magic != Magic || version != FormatVersion)
        return std::nullopt;
    Entry entry;
    qint32 status = 0;
    in >> entry.storedAt >> entry.response.data >> entry.response.offset >> entry.response.totalSize
        >> status >> entry.response.etag >> entry.response.lastModified >> entry.response.contentType
        >> entry.response.acceptsRanges;
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    entry.response.statusCode = status;
    return entry;
}

std::optional<CloudCacheEntryFile::Entry> CloudCacheEntryFile::decode(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    return read(buffer);
}

} // namespace Vantrel::Cloud
