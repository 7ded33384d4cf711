#include "viewer/data/GeoPackageGeometryRun.h"

#include "core/foundation/serialization/GisWkbReader.h"
#include "core/foundation/serialization/SqlIdentifier.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <sqlite3.h>

#include <QByteArray>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>
#include <vector>

namespace Vantrel::Viewer::FeatureSources {

namespace {

namespace Shapes = Core::Shapes;

// Bytes of the envelope after the fixed 8-byte header, by its indicator.
constexpr int kEnvelopeBytes[] = {0, 32, 48, 48, 64};
constexpr unsigned char kEnvelopeMask = 0x0E;
// The empty and extended-type bits, and the two reserved above them.
constexpr unsigned char kNotPlainMask = 0xF0;

// Layer types whose records the WKB reader can take; a record of another
// type still goes to OGR on its own.
bool plainLayerType(OGRwkbGeometryType type)
{
    if (wkbHasZ(type) || wkbHasM(type))
        return false;
    switch (wkbFlatten(type)) {
    case wkbUnknown:
    case wkbPoint:
    case wkbLineString:
    case wkbPolygon:
    case wkbMultiLineString:
    case wkbMultiPolygon:
        return true;
    default:
        return false;
    }
}

// Whether `column` is a column of the table `table` itself (a view fails
// here); with `rowId`, whether it is the table's integer primary key.
bool tableColumn(sqlite3* db, const char* table, const char* column, bool rowId)
{
    const char* type = nullptr;
    int primaryKey = 0;
    if (sqlite3_table_column_metadata(db, nullptr, table, column, &type, nullptr, nullptr, &primaryKey, nullptr)
        != SQLITE_OK)
        return false;
    return !rowId || (primaryKey != 0 && type != nullptr && sqlite3_stricmp(type, "INTEGER") == 0);
}

// The dataset's own connection (so that a read sees what OGR sees) when
// `layer` is a table or view of `dataset` itself, not a result set.
sqlite3* ownLayerConnection(GDALDataset* dataset, OGRLayer* layer)
{
    if (dataset == nullptr || layer == nullptr)
        return nullptr;
    auto* db = static_cast<sqlite3*>(GDALGetInternalHandle(dataset, "SQLITE_HANDLE"));
    return db != nullptr && dataset->GetLayerByName(layer->GetName()) == layer ? db : nullptr;
}

bool hasFidColumn(OGRLayer* layer)
{
    const char* fidColumn = layer->GetFIDColumn();
    return fidColumn != nullptr && *fidColumn != '\0';
}

// As ownLayerConnection, where OGR takes the FIDs from a column.
sqlite3* keyedLayerConnection(GDALDataset* dataset, OGRLayer* layer)
{
    sqlite3* db = ownLayerConnection(dataset, layer);
    return db != nullptr && hasFidColumn(layer) ? db : nullptr;
}

// As keyedLayerConnection, for a table whose FID is its integer primary key.
sqlite3* plainTableConnection(GDALDataset* dataset, OGRLayer* layer)
{
    sqlite3* db = keyedLayerConnection(dataset, layer);
    return db != nullptr && tableColumn(db, layer->GetName(), layer->GetFIDColumn(), true) ? db : nullptr;
}

// One integer a query answers; false when it answers none (a NULL from an empty table included).
bool singleInteger(sqlite3* db, const QByteArray& query, qint64& value)
{
    sqlite3_stmt* statement = nullptr;
    const bool read = sqlite3_prepare_v2(db, query.constData(), int(query.size()), &statement, nullptr) == SQLITE_OK
        && statement != nullptr && sqlite3_step(statement) == SQLITE_ROW
        && sqlite3_column_type(statement, 0) == SQLITE_INTEGER;
    if (read)
        value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return read;
}

// The least and the greatest FID of a plain table, both found in its tree.
bool fidBounds(sqlite3* db, OGRLayer* layer, qint64& first, qint64& last)
{
    using Core::Serialization::quotedSqlIdentifier;
    const QByteArray fidColumn = quotedSqlIdentifier(layer->GetFIDColumn());
    const QByteArray from = " FROM " + quotedSqlIdentifier(layer->GetName());
    return singleInteger(db, "SELECT min(" + fidColumn + ")" + from, first)
        && singleInteger(db, "SELECT max(" + fidColumn + ")" + from, last);
}

template <class Parts>
void appendParts(const Parts& parts, GisFeatureGeometry& out)
{
    qsizetype points = 0;
    for (const auto& part : parts)
        points += part.size();
    out.partStarts.reserve(parts.size());
    out.points.reserve(points);
    for (const auto& part : parts) {
        out.partStarts.append(int(out.points.size()));
        out.points.append(part);
    }
}

// The flat form of `shape`, with the extent OGR's envelope gives. Values
// that compare equal have the same bits but for zeros, and which zero OGR
// keeps depends on the order of its comparisons: a -0 is left to OGR, as is
// a NaN, which OGR reads as an empty point.
bool flatten(const Shapes::GisShape& shape, GisFeatureGeometry& out)
{
    out.memoryLease.reset();
    out.partStarts.clear();
    out.points.clear();
    out.simplified = false;
    out.collapsedToPoint = false;
    out.shapeType = shape.shapeType();
    switch (out.shapeType) {
    case Shapes::GisShapeType::Point:
        out.partStarts.append(0);
        out.points.append(static_cast<const Shapes::GisShapePoint&>(shape));
        break;
    case Shapes::GisShapeType::Polyline:
        appendParts(static_cast<const Shapes::GisShapePolyline&>(shape).parts(), out);
        break;
    case Shapes::GisShapeType::Polygon:
        appendParts(static_cast<const Shapes::GisShapePolygon&>(shape).parts(), out);
        break;
    default:
        return false;
    }
    // An empty geometry fails OGR's decode.
    if (out.points.isEmpty())
        return false;
    const auto plain = [](double value) { return !std::isnan(value) && !(value == 0.0 && std::signbit(value)); };
    double minX = out.points.constFirst().x();
    double minY = out.points.constFirst().y();
    double maxX = minX;
    double maxY = minY;
    for (const Shapes::GisShapePoint& point : std::as_const(out.points)) {
        if (!plain(point.x()) || !plain(point.y()))
            return false;
        minX = std::min(minX, point.x());
        maxX = std::max(maxX, point.x());
        minY = std::min(minY, point.y());
        maxY = std::max(maxY, point.y());
    }
    out.extent = Shapes::GisExtent(minX, minY, maxX, maxY);
    return true;
}

// A GeoPackage geometry blob: header, optional envelope, then WKB. The
// records of a point layer are read as points first, without a shape on the
// heap per record.
// The envelope indicator of a plain blob's header (0 none, 1 xy, others
// with z or m), or -1 for anything else.
int blobEnvelope(const unsigned char* blob, qsizetype size)
{
    if (blob == nullptr || size < 8 || blob[0] != 'G' || blob[1] != 'P' || blob[2] != 0)
        return -1;
    const unsigned char flags = blob[3];
    const int envelope = (flags & kEnvelopeMask) >> 1;
    if ((flags & kNotPlainMask) != 0 || envelope >= int(std::size(kEnvelopeBytes))
        || size <= 8 + kEnvelopeBytes[envelope])
        return -1;
    return envelope;
}

bool decodeBlob(const unsigned char* blob, qsizetype size, bool pointLayer, GisFeatureGeometry& out)
{
    const int envelope = blobEnvelope(blob, size);
    if (envelope < 0)
        return false;
    const qsizetype header = 8 + kEnvelopeBytes[envelope];
    const QByteArray wkb = QByteArray::fromRawData(reinterpret_cast<const char*>(blob) + header, size - header);
    if (pointLayer) {
        try {
            return flatten(Core::Serialization::Wkb::GisWkbReader::readPoint(wkb), out);
        } catch (const std::exception&) {
            // not a point after all: read as any other record below
        }
    }
    std::unique_ptr<Shapes::GisShape> shape;
    try {
        shape = Core::Serialization::Wkb::GisWkbReader::read(wkb);
    } catch (const std::exception&) {
        return false; // OGR reads (or refuses) it as it always did
    }
    return flatten(*shape, out);
}

double blobDouble(const unsigned char* at, bool littleEndian)
{
    return littleEndian ? qFromLittleEndian<double>(at) : qFromBigEndian<double>(at);
}

// The OGR type and the box of a blob's 2D geometry without building it: the
// header's envelope where it has one, a point's own coordinates where not.
// False for anything else, which OGR then reads.
bool blobBox(const unsigned char* blob, qsizetype size, int& type, Core::Shapes::GisExtent& box)
{
    const int envelope = blobEnvelope(blob, size);
    if (envelope != 0 && envelope != 1)
        return false;
    const qsizetype header = 8 + kEnvelopeBytes[envelope];
    if (size < header + 5 || blob[header] > 1)
        return false;
    const bool wkbLittle = blob[header] == 1;
    const quint32 wkbType = wkbLittle ? qFromLittleEndian<quint32>(blob + header + 1)
                                      : qFromBigEndian<quint32>(blob + header + 1);
    if (wkbType < wkbPoint || wkbType > wkbMultiPolygon)
        return false;
    type = int(wkbType);
    if (envelope == 1) {
        const bool little = (blob[3] & 1) != 0;
        const double xMin = blobDouble(blob + 8, little);
        const double xMax = blobDouble(blob + 16, little);
        const double yMin = blobDouble(blob + 24, little);
        const double yMax = blobDouble(blob + 32, little);
        if (!(xMin <= xMax && yMin <= yMax))
            return false;
        box = Core::Shapes::GisExtent(xMin, yMin, xMax, yMax);
        return true;
    }
    if (wkbType != wkbPoint || size < header + 21)
        return false;
    const double x = blobDouble(blob + header + 5, wkbLittle);
    const double y = blobDouble(blob + header + 13, wkbLittle);
    // An empty point (NaN) is left to OGR.
    if (std::isnan(x) || std::isnan(y))
        return false;
    box = Core::Shapes::GisExtent(x, y, x, y);
    return true;
}

} // namespace

std::unique_ptr<GeoPackageGeometryRun> GeoPackageGeometryRun::open(GDALDataset* dataset, OGRLayer* layer,
                                                                   qint64 firstFid, qint64 lastFid)
{
    if (dataset == nullptr || layer == nullptr || layer->GetLayerDefn()->GetGeomFieldCount() != 1
        || !plainLayerType(layer->GetGeomType()))
        return nullptr;
    sqlite3* db = plainTableConnection(dataset, layer);
    const char* table = layer->GetName();
    const char* geometryColumn = layer->GetGeometryColumn();
    if (db == nullptr || geometryColumn == nullptr || *geometryColumn == '\0'
        || !tableColumn(db, table, geometryColumn, false))
        return nullptr;
    using Core::Serialization::quotedSqlIdentifier;
    const QByteArray fid = quotedSqlIdentifier(layer->GetFIDColumn());
    const QByteArray sql = "SELECT " + fid + ", " + quotedSqlIdentifier(geometryColumn) + " FROM "
        + quotedSqlIdentifier(table) + " WHERE " + fid + " BETWEEN ? AND ? ORDER BY " + fid;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &statement, nullptr) != SQLITE_OK
        || statement == nullptr || sqlite3_bind_int64(statement, 1, firstFid) != SQLITE_OK
        || sqlite3_bind_int64(statement, 2, lastFid) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    return std::unique_ptr<GeoPackageGeometryRun>(
        new GeoPackageGeometryRun(statement, wkbFlatten(layer->GetGeomType()) == wkbPoint));
}

bool GeoPackageGeometryRun::readAllFids(GDALDataset* dataset, OGRLayer* layer, qsizetype maximumIds,
                                        QList<int>& ids)
{
    sqlite3* db = plainTableConnection(dataset, layer);
    if (db == nullptr || layer->GetAttrQueryString() != nullptr || dataset->GetDriver() == nullptr
        || !EQUAL(dataset->GetDriver()->GetDescription(), "GPKG"))
        return false;
    const char* table = layer->GetName();
    // Without an index the table is the only thing SQLite can walk, so the
    // rows come in the order OGR's own read of the table gives them.
    sqlite3_stmt* indexes = nullptr;
    const char indexSql[] = "SELECT 1 FROM sqlite_master WHERE type = 'index' AND tbl_name = ?1 COLLATE NOCASE";
    const bool unindexed = sqlite3_prepare_v2(db, indexSql, -1, &indexes, nullptr) == SQLITE_OK && indexes != nullptr
        && sqlite3_bind_text(indexes, 1, table, -1, SQLITE_TRANSIENT) == SQLITE_OK
        && sqlite3_step(indexes) == SQLITE_DONE;
    sqlite3_finalize(indexes);
    if (!unindexed)
        return false;
    using Core::Serialization::quotedSqlIdentifier;
    const QByteArray fidColumn = quotedSqlIdentifier(layer->GetFIDColumn());
    const QByteArray from = " FROM " + quotedSqlIdentifier(table);
    // Most tables hold every FID from the first to the last: the two ends are
    // found in the tree, and counting the rows reads no row.
    qint64 first = 0;
    qint64 last = 0;
    qint64 rows = 0;
    if (fidBounds(db, layer, first, last) && singleInteger(db, "SELECT count(*)" + from, rows) && first >= 0
        && last <= std::numeric_limits<std::int32_t>::max() && rows == last - first + 1) {
        // As a scan collects them: one past the bound at most.
        QList<int> found(rows > maximumIds ? maximumIds + 1 : rows);
        std::iota(found.begin(), found.end(), int(first));
        ids = std::move(found);
        return true;
    }
    const QByteArray sql = "SELECT " + fidColumn + from;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &statement, nullptr) != SQLITE_OK
        || statement == nullptr) {
        sqlite3_finalize(statement);
        return false;
    }
    QList<int> found;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        // A FID an int cannot hold is no record id: OGR's own read of the
        // table takes over, and says what it meets.
        const qint64 fid = sqlite3_column_int64(statement, 0);
        if (fid < 0 || fid > std::numeric_limits<std::int32_t>::max()) {
            step = SQLITE_ERROR;
            break;
        }
        found.append(int(fid));
        if (found.size() > maximumIds) {
            step = SQLITE_DONE;
            break;
        }
    }
    sqlite3_finalize(statement);
    if (step != SQLITE_DONE)
        return false;
    ids = std::move(found);
    return true;
}

bool GeoPackageGeometryRun::readFidBounds(GDALDataset* dataset, OGRLayer* layer, qint64& first, qint64& last)
{
    sqlite3* db = plainTableConnection(dataset, layer);
    return db != nullptr && fidBounds(db, layer, first, last);
}

bool GeoPackageGeometryRun::keyHoldsOtherThanIntegers(GDALDataset* dataset, OGRLayer* layer)
{
    sqlite3* db = plainTableConnection(dataset, layer);
    if (db == nullptr)
        return false;
    // The key of a table with a rowid is the rowid itself, an integer always:
    // only a table without one is read through.
    sqlite3_stmt* kind = nullptr;
    const bool withRowId =
        sqlite3_prepare_v2(db, "SELECT wr FROM pragma_table_list WHERE schema = 'main' AND name = ?1", -1, &kind,
                           nullptr)
            == SQLITE_OK
        && kind != nullptr && sqlite3_bind_text(kind, 1, layer->GetName(), -1, SQLITE_TRANSIENT) == SQLITE_OK
        && sqlite3_step(kind) == SQLITE_ROW && sqlite3_column_int(kind, 0) == 0;
    sqlite3_finalize(kind);
    return !withRowId && keysHoldOtherThanIntegers(dataset, layer);
}

bool GeoPackageGeometryRun::keysHoldOtherThanIntegers(GDALDataset* dataset, OGRLayer* layer)
{
    sqlite3* db = keyedLayerConnection(dataset, layer);
    if (db == nullptr)
        return false;
    using Core::Serialization::quotedSqlIdentifier;
    const QByteArray sql = "SELECT 1 FROM " + quotedSqlIdentifier(layer->GetName()) + " WHERE typeof("
        + quotedSqlIdentifier(layer->GetFIDColumn()) + ") <> 'integer' LIMIT 1";
    qint64 found = 0;
    return singleInteger(db, sql, found);
}

bool GeoPackageGeometryRun::dataVersion(GDALDataset* dataset, OGRLayer* layer, qint64& version)
{
    sqlite3* db = keyedLayerConnection(dataset, layer);
    return db != nullptr && singleInteger(db, "PRAGMA data_version", version);
}

void GeoPackageGeometryRun::FidScan::add(bool integer, qint64 fid)
{
    ++rows;
    // OGR reads NULL or text as FID 0 and a real cut to an integer: only
    // an integer is a FID that a fetch surely finds again.
    if (!integer) {
        ++rowsWithoutFid;
        return;
    }
    outsideRecordIds = outsideRecordIds || fid < 0 || fid > std::numeric_limits<std::int32_t>::max();
    zeroFid = zeroFid || fid == 0;
    m_ascending = m_ascending && (rows - rowsWithoutFid == 1 || fid > m_lastFid);
    m_lastFid = fid;
    if (m_keepFids)
        m_fids.push_back(fid);
}

void GeoPackageGeometryRun::FidScan::finish()
{
    if (!m_ascending && m_keepFids) {
        std::sort(m_fids.begin(), m_fids.end());
        for (std::size_t i = 1; i < m_fids.size(); ++i)
            repeatedFids += m_fids[i] == m_fids[i - 1] ? 1 : 0;
    }
    m_fids = std::vector<qint64>();
}

std::optional<GeoPackageGeometryRun::FidScan> GeoPackageGeometryRun::scanFids(GDALDataset* dataset, OGRLayer* layer,
                                                                               const std::function<bool()>& cancelled,
                                                                               qint64 rowsBeforeStop)
{
    sqlite3* db = keyedLayerConnection(dataset, layer);
    if (db == nullptr)
        return std::nullopt;
    using Core::Serialization::quotedSqlIdentifier;
    const QByteArray fidColumn = quotedSqlIdentifier(layer->GetFIDColumn());
    const QByteArray sql = "SELECT " + fidColumn + " FROM " + quotedSqlIdentifier(layer->GetName());
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &statement, nullptr) != SQLITE_OK
        || statement == nullptr || sqlite3_column_count(statement) != 1) {
        sqlite3_finalize(statement);
        return std::nullopt;
    }
    // Polled now and then: a call per row would cost more than the row.
    constexpr qint64 kCancelStride = 4096;
    FidScan scan;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        if ((scan.rows + 1) % kCancelStride == 0 && cancelled && cancelled()) {
            sqlite3_finalize(statement);
            FidScan stopped;
            stopped.outsideRecordIds = true;
            return stopped;
        }
        scan.add(sqlite3_column_type(statement, 0) == SQLITE_INTEGER, sqlite3_column_int64(statement, 0));
        if (scan.rowsWithoutFid > 0 || (scan.outsideRecordIds && scan.rows > rowsBeforeStop)) {
            scan.stoppedEarly = true;
            step = SQLITE_DONE;
            break;
        }
    }
    sqlite3_finalize(statement);
    if (step != SQLITE_DONE)
        return std::nullopt;
    scan.finish();
    return scan;
}

bool GeoPackageGeometryRun::readBoxes(GDALDataset* dataset, OGRLayer* layer, const BoxRow& row)
{
    sqlite3* db = ownLayerConnection(dataset, layer);
    const char* geometryColumn = layer != nullptr ? layer->GetGeometryColumn() : nullptr;
    if (db == nullptr || layer->GetLayerDefn()->GetGeomFieldCount() != 1 || geometryColumn == nullptr
        || *geometryColumn == '\0' || layer->GetAttrQueryString() != nullptr)
        return false;
    using Core::Serialization::quotedSqlIdentifier;
    const bool keyed = hasFidColumn(layer);
    // The same statement OGR steps through for an unfiltered read, so the
    // rows come in its order.
    const QByteArray sql = "SELECT " + (keyed ? quotedSqlIdentifier(layer->GetFIDColumn()) : QByteArray("NULL"))
        + ", " + quotedSqlIdentifier(geometryColumn) + " FROM " + quotedSqlIdentifier(layer->GetName());
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &statement, nullptr) != SQLITE_OK
        || statement == nullptr) {
        sqlite3_finalize(statement);
        return false;
    }
    int step = SQLITE_ROW;
    bool kept = true;
    while (kept && (step = sqlite3_step(statement)) == SQLITE_ROW) {
        const qint64 fid = keyed && sqlite3_column_type(statement, 0) == SQLITE_INTEGER
            ? sqlite3_column_int64(statement, 0)
            : qint64(OGRNullFID);
        int type = 0;
        Core::Shapes::GisExtent box;
        if (sqlite3_column_type(statement, 1) != SQLITE_NULL) {
            const auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(statement, 1));
            if (!blobBox(blob, sqlite3_column_bytes(statement, 1), type, box))
                break;
        }
        kept = row(fid, type, box);
    }
    sqlite3_finalize(statement);
    return kept && step == SQLITE_DONE;
}

bool GeoPackageGeometryRun::numbersRowsItself(GDALDataset* dataset, OGRLayer* layer)
{
    return ownLayerConnection(dataset, layer) != nullptr && !hasFidColumn(layer);
}

bool GeoPackageGeometryRun::isView(GDALDataset* dataset, OGRLayer* layer)
{
    sqlite3* db = ownLayerConnection(dataset, layer);
    if (db == nullptr)
        return false;
    static const char sql[] = "SELECT 1 FROM sqlite_master WHERE type = 'view' AND name = ?1 COLLATE NOCASE";
    sqlite3_stmt* statement = nullptr;
    const bool view = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK
        && statement != nullptr && sqlite3_bind_text(statement, 1, layer->GetName(), -1, SQLITE_TRANSIENT) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW;
    sqlite3_finalize(statement);
    return view;
}

GeoPackageGeometryRun::~GeoPackageGeometryRun()
{
    sqlite3_finalize(m_statement);
}

bool GeoPackageGeometryRun::read(qint64 fid, GisFeatureGeometry& out)
{
    while (!m_ended && m_rowFid < fid) {
        // A failed step, or ids that are not plain ascending integers, end
        // the run: OGR reads the rest.
        const qint64 previous = m_rowFid;
        m_ended = sqlite3_step(m_statement) != SQLITE_ROW || sqlite3_column_type(m_statement, 0) != SQLITE_INTEGER;
        if (!m_ended) {
            m_rowFid = sqlite3_column_int64(m_statement, 0);
            m_ended = m_rowFid <= previous;
        }
    }
    if (m_ended || m_rowFid != fid || sqlite3_column_type(m_statement, 1) != SQLITE_BLOB)
        return false;
    const auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(m_statement, 1));
    return decodeBlob(blob, sqlite3_column_bytes(m_statement, 1), m_pointLayer, out);
}

} // namespace Vantrel::Viewer::FeatureSources
