#include "viewer/data/ShapefileRingRecords.h"

#include "core/foundation/serialization/PlainFileSource.h"
#include "viewer/data/ShapefileRecordBoxes.h"

#include <QtEndian>

#include <atomic>
#include <bit>
#include <cstdint>

#include <unistd.h>

namespace Vantrel::Viewer::FeatureSources {

using Core::Shapes::GisShapePoint;

namespace {

constexpr qint64 kHeaderBytes = 100;
constexpr std::int32_t kPolygon = 5;
// Record header, type, bounds, part and point counts, one part start.
constexpr qint64 kRingPrefix = 8 + 4 + 32 + 4 + 4 + 4;
// Above these counts OGR refuses a record as damaged.
constexpr std::int32_t kMaxPoints = 50 * 1000 * 1000;
// Records up to this size are read into a buffer each thread keeps.
constexpr qint64 kKeptBufferBytes = 64 * 1024;
// A .dbf block covers this many bytes of deleted flags and fields, so that
// the ascending ids of a view read each block once.
constexpr qint64 kDbfBlock = 4096;

std::atomic<quint64> g_serial{0};

// Shapefile headers mix byte orders: record numbers and sizes are big-endian,
// everything else little-endian.
std::uint32_t bigEndian32(const unsigned char* bytes)
{
    return qFromBigEndian<quint32>(bytes);
}

std::int32_t littleEndian32(const unsigned char* bytes)
{
    return qFromLittleEndian<qint32>(bytes);
}

double littleEndianDouble(const unsigned char* bytes)
{
    return std::bit_cast<double>(qFromLittleEndian<quint64>(bytes));
}

bool readAt(const QFile& file, void* into, qint64 bytes, qint64 offset)
{
    return ::pread(file.handle(), into, std::size_t(bytes), off_t(offset)) == bytes;
}

// One thread's last block of a .dbf.
struct DbfBlock {
    quint64 serial = 0;
    qint64 start = -1;
    qint64 size = 0;
    unsigned char bytes[kDbfBlock];
};

thread_local DbfBlock t_dbfBlock;

} // namespace

std::unique_ptr<ShapefileRingRecords> ShapefileRingRecords::open(const QString& shpPath)
{
    if (!shpPath.endsWith(QLatin1String(".shp"), Qt::CaseInsensitive))
        return nullptr;
    std::unique_ptr<ShapefileRingRecords> records(new ShapefileRingRecords());
    QFile shx;
    if (!Core::Serialization::PlainFileSource::open(records->m_shp, shpPath)
        || !Core::Serialization::PlainFileSource::open(shx, ShapefileRecordBoxes::sideFile(shpPath, "shx", "SHX"))
        || !Core::Serialization::PlainFileSource::open(records->m_dbf, ShapefileRecordBoxes::sideFile(shpPath, "dbf", "DBF")))
        return nullptr;

    unsigned char header[kHeaderBytes];
    if (!readAt(records->m_shp, header, kHeaderBytes, 0) || littleEndian32(header + 32) != kPolygon)
        return nullptr;
    records->m_shpBytes = records->m_shp.size();
    // The record count OGR takes: the .shx length its header states.
    unsigned char shxHeader[kHeaderBytes];
    if (!readAt(shx, shxHeader, kHeaderBytes, 0))
        return nullptr;
    const qint64 shxBytes = qint64(bigEndian32(shxHeader + 24)) * 2;
    if (shxBytes < kHeaderBytes || shxBytes > shx.size())
        return nullptr;
    records->m_records = (shxBytes - kHeaderBytes) / 8;
    records->m_index.resize(std::size_t(records->m_records * 8));
    if (records->m_records > 0
        && !readAt(shx, records->m_index.data(), records->m_records * 8, kHeaderBytes))
        return nullptr;

    unsigned char dbfHeader[12];
    if (!readAt(records->m_dbf, dbfHeader, sizeof dbfHeader, 0))
        return nullptr;
    records->m_dbfRecords = qint64(std::uint32_t(littleEndian32(dbfHeader + 4)));
    records->m_dbfHeaderBytes = qint64(dbfHeader[8]) | (qint64(dbfHeader[9]) << 8);
    records->m_dbfRecordBytes = qint64(dbfHeader[10]) | (qint64(dbfHeader[11]) << 8);
    if (records->m_dbfRecordBytes < 1)
        return nullptr;
    records->m_serial = ++g_serial;
    return records;
}

bool ShapefileRingRecords::deleted(qint64 fid) const
{
    const qint64 at = m_dbfHeaderBytes + fid * m_dbfRecordBytes;
    DbfBlock& block = t_dbfBlock;
    if (block.serial != m_serial || at < block.start || at >= block.start + block.size) {
        block.serial = 0;
        const ssize_t read = ::pread(m_dbf.handle(), block.bytes, std::size_t(kDbfBlock), off_t(at));
        if (read < 1)
            return true; // unreadable: left to OGR
        block.serial = m_serial;
        block.start = at;
        block.size = read;
    }
    return block.bytes[at - block.start] == '*';
}

bool ShapefileRingRecords::readRing(qint64 fid, QList<int>& partStarts, QList<GisShapePoint>& points) const
{
    if (fid < 0 || fid >= m_records || fid >= m_dbfRecords)
        return false;
    const unsigned char* entry = m_index.data() + fid * 8;
    const qint64 offset = qint64(bigEndian32(entry)) * 2;
    const qint64 content = qint64(bigEndian32(entry + 4)) * 2;
    // A size the .shp does not hold is damage: no buffer is made for it.
    if (offset < kHeaderBytes || content + 8 < kRingPrefix || content + 8 > m_shpBytes - offset || deleted(fid))
        return false;

    thread_local std::vector<unsigned char> kept;
    std::vector<unsigned char> large;
    const qint64 bytes = content + 8;
    std::vector<unsigned char>& buffer = bytes <= kKeptBufferBytes ? kept : large;
    if (buffer.size() < std::size_t(bytes))
        buffer.resize(std::size_t(bytes));
    const unsigned char* record = buffer.data();
    if (!readAt(m_shp, buffer.data(), bytes, offset))
        return false;
    // The record must be the one the index names, as long as the index says.
    if (qint64(bigEndian32(record)) != fid + 1 || qint64(bigEndian32(record + 4)) * 2 != content
        || littleEndian32(record + 8) != kPolygon)
        return false;
    const std::int32_t parts = littleEndian32(record + 44);
    const std::int32_t count = littleEndian32(record + 48);
    if (parts != 1 || count < 1 || count > kMaxPoints || littleEndian32(record + 52) != 0
        || qint64(count) * 16 > bytes - kRingPrefix)
        return false;

    partStarts.append(int(points.size()));
    points.reserve(points.size() + count);
    const unsigned char* xy = record + kRingPrefix;
    for (std::int32_t i = 0; i < count; ++i, xy += 16)
        points.append(GisShapePoint(littleEndianDouble(xy), littleEndianDouble(xy + 8)));
    return true;
}

} // namespace Vantrel::Viewer::FeatureSources
