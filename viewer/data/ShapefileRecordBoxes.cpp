#include "viewer/data/ShapefileRecordBoxes.h"

#include "core/foundation/serialization/PlainFileSource.h"

#include <QFile>
#include <QtEndian>

#include <ogr_core.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include <unistd.h>

namespace Vantrel::Viewer::FeatureSources {

using Core::Shapes::GisExtent;

namespace {

constexpr qint64 kShpHeaderBytes = 100;
// Above these counts OGR refuses a record as damaged.
constexpr std::int32_t kMaxRecordPoints = 50 * 1000 * 1000;
constexpr std::int32_t kMaxRecordParts = 10 * 1000 * 1000;
// A record's type, box and counts: all a pass reads of most records.
constexpr qint64 kRecordHeadBytes = 4 + 32 + 8;

enum class Kind { Null, Point, Line, Polygon, MultiPoint, Other };

// Shape types and their Z and M forms: 1, 11, 21 points; 3, 13, 23 lines;
// 5, 15, 25 polygons; 8, 18, 28 multipoints.
Kind kindOf(std::int32_t type)
{
    if (type == 0)
        return Kind::Null;
    if (type < 1 || type > 28 || (type > 8 && type < 11))
        return Kind::Other;
    switch (type % 10) {
    case 1:
        return Kind::Point;
    case 3:
        return Kind::Line;
    case 5:
        return Kind::Polygon;
    case 8:
        return Kind::MultiPoint;
    default:
        return Kind::Other;
    }
}

std::uint32_t wordBigEndian(const uchar* bytes)
{
    return qFromBigEndian<quint32>(bytes);
}

std::int32_t intLittleEndian(const uchar* bytes)
{
    return qFromLittleEndian<qint32>(bytes);
}

double doubleLittleEndian(const uchar* bytes)
{
    return std::bit_cast<double>(qFromLittleEndian<quint64>(bytes));
}

// Reads a file forward through a window of its bytes: records lie in file
// order, so a pass reads each block once and skips the blocks that only a
// long record's points fill. Read with pread, never mapped: a file cut
// while it is read gives a short read, not a fault.
class WindowReader {
public:
    bool open(const QString& path)
    {
        if (!Core::Serialization::PlainFileSource::open(m_file, path))
            return false;
        m_size = m_file.size();
        return true;
    }
    qint64 size() const { return m_size; }
    // `bytes` bytes at `offset`, or null where the file does not hold them.
    const uchar* at(qint64 offset, qint64 bytes)
    {
        if (offset < 0 || bytes < 0 || bytes > m_size - offset)
            return nullptr;
        if (offset < m_start || offset + bytes > m_start + m_held) {
            const qint64 want = std::min(std::max(bytes, kWindowBytes), m_size - offset);
            if (qint64(m_bytes.size()) < want)
                m_bytes.resize(std::size_t(want));
            const ssize_t read = ::pread(m_file.handle(), m_bytes.data(), std::size_t(want), off_t(offset));
            m_start = offset;
            m_held = read > 0 ? qint64(read) : 0;
            if (m_held < bytes)
                return nullptr;
        }
        return m_bytes.data() + (offset - m_start);
    }

private:
    static constexpr qint64 kWindowBytes = 1 << 20;
    QFile m_file;
    qint64 m_size = 0;
    std::vector<uchar> m_bytes;
    qint64 m_start = 0;
    qint64 m_held = 0;
};

// The box a record's header states; false where it is not finite or not a box.
bool readBox(const uchar* at, GisExtent& box)
{
    const double xMin = doubleLittleEndian(at);
    const double yMin = doubleLittleEndian(at + 8);
    const double xMax = doubleLittleEndian(at + 16);
    const double yMax = doubleLittleEndian(at + 24);
    if (!std::isfinite(xMin) || !std::isfinite(yMin) || !std::isfinite(xMax) || !std::isfinite(yMax) || xMin > xMax
        || yMin > yMax)
        return false;
    box = GisExtent(xMin, yMin, xMax, yMax);
    return true;
}

// A line or polygon record after its type: box, part and point counts, part
// starts. False where OGR would refuse or read it otherwise.
bool readParts(WindowReader& shp, qint64 contentOffset, qint64 contentBytes, std::int32_t minimumPoints,
               GisExtent& box, bool& drawable)
{
    constexpr qint64 prefix = 4 + 32 + 8;
    const uchar* head = contentBytes >= prefix ? shp.at(contentOffset, prefix) : nullptr;
    if (head == nullptr || !readBox(head + 4, box))
        return false;
    const std::int32_t parts = intLittleEndian(head + 36);
    const std::int32_t points = intLittleEndian(head + 40);
    if (parts < 1 || points < 1 || parts > kMaxRecordParts || points > kMaxRecordPoints
        || prefix + 4 * qint64(parts) + 16 * qint64(points) > contentBytes)
        return false;
    const uchar* content = shp.at(contentOffset, prefix + 4 * qint64(parts));
    if (content == nullptr)
        return false;
    drawable = false;
    std::int32_t start = intLittleEndian(content + prefix);
    if (start != 0)
        return false;
    for (std::int32_t part = 0; part < parts; ++part) {
        const std::int32_t next = part + 1 < parts ? intLittleEndian(content + prefix + 4 * (part + 1)) : points;
        if (next <= start || next > points)
            return false;
        drawable = drawable || next - start >= minimumPoints;
        start = next;
    }
    return true;
}

} // namespace

QString ShapefileRecordBoxes::sideFile(const QString& shpPath, const char* lower, const char* upper)
{
    const QString base = shpPath.left(shpPath.size() - 3);
    const bool upperCase = shpPath.endsWith(QLatin1String("SHP"));
    return base + QLatin1String(upperCase ? upper : lower);
}

bool ShapefileRecordBoxes::read(const QString& shpPath, const Record& record)
{
    if (!shpPath.endsWith(QLatin1String(".shp"), Qt::CaseInsensitive))
        return false;
    WindowReader shp;
    WindowReader shx;
    WindowReader dbf;
    if (!shp.open(shpPath) || !shx.open(sideFile(shpPath, "shx", "SHX")) || !dbf.open(sideFile(shpPath, "dbf", "DBF")))
        return false;
    const uchar* shxHeader = shx.at(0, kShpHeaderBytes);
    const uchar* dbfHeader = dbf.at(0, 12);
    const uchar* shpHeader = shp.at(0, kShpHeaderBytes);
    if (shpHeader == nullptr || shxHeader == nullptr || dbfHeader == nullptr)
        return false;
    // A file longer or shorter than its header says is OGR's to judge.
    if (qint64(wordBigEndian(shpHeader + 24)) * 2 != shp.size())
        return false;
    // The record count OGR takes: the .shx length its header states.
    const qint64 shxBytes = qint64(wordBigEndian(shxHeader + 24)) * 2;
    if (shxBytes < kShpHeaderBytes || shxBytes > shx.size())
        return false;
    const qint64 records = (shxBytes - kShpHeaderBytes) / 8;
    const qint64 dbfRecords = qint64(std::uint32_t(intLittleEndian(dbfHeader + 4)));
    const qint64 dbfHeaderBytes = qint64(dbfHeader[8]) | (qint64(dbfHeader[9]) << 8);
    const qint64 dbfRecordBytes = qint64(dbfHeader[10]) | (qint64(dbfHeader[11]) << 8);
    if (dbfRecords != records || dbfRecordBytes < 1 || dbfHeaderBytes + records * dbfRecordBytes > dbf.size())
        return false;

    for (qint64 fid = 0; fid < records; ++fid) {
        // OGR's read skips a deleted record, which this pass does not number.
        const uchar* flag = dbf.at(dbfHeaderBytes + fid * dbfRecordBytes, 1);
        const uchar* entry = shx.at(kShpHeaderBytes + fid * 8, 8);
        if (flag == nullptr || *flag == '*' || entry == nullptr)
            return false;
        const qint64 offset = qint64(wordBigEndian(entry)) * 2;
        const qint64 contentBytes = qint64(wordBigEndian(entry + 4)) * 2;
        // The record must be the one the index names, as long as it says;
        // its head is read up to the part counts, its part starts as needed.
        if (offset < kShpHeaderBytes || contentBytes < 4 || contentBytes + 8 > shp.size() - offset)
            return false;
        const uchar* at = shp.at(offset, 8 + std::min<qint64>(contentBytes, kRecordHeadBytes));
        if (at == nullptr || qint64(wordBigEndian(at)) != fid + 1 || qint64(wordBigEndian(at + 4)) * 2 != contentBytes)
            return false;
        const uchar* content = at + 8;
        GisExtent box;
        bool drawable = true;
        int ogrType = wkbUnknown;
        switch (kindOf(intLittleEndian(content))) {
        case Kind::Null:
            break;
        case Kind::Point: {
            if (contentBytes < 20)
                return false;
            const double x = doubleLittleEndian(content + 4);
            const double y = doubleLittleEndian(content + 12);
            if (!std::isfinite(x) || !std::isfinite(y))
                return false;
            box = GisExtent(x, y, x, y);
            ogrType = wkbPoint;
            break;
        }
        case Kind::Line:
            if (!readParts(shp, offset + 8, contentBytes, 2, box, drawable))
                return false;
            ogrType = wkbLineString;
            break;
        case Kind::Polygon:
            if (!readParts(shp, offset + 8, contentBytes, 3, box, drawable))
                return false;
            ogrType = wkbPolygon;
            break;
        case Kind::MultiPoint: {
            if (contentBytes < 40 || !readBox(content + 4, box))
                return false;
            const std::int32_t points = intLittleEndian(content + 36);
            if (points < 1 || points > kMaxRecordPoints || 40 + 16 * qint64(points) > contentBytes)
                return false;
            ogrType = wkbMultiPoint;
            break;
        }
        case Kind::Other:
            return false;
        }
        if (!record(fid, ogrType, box, drawable))
            return false;
    }
    return true;
}

} // namespace Vantrel::Viewer::FeatureSources
