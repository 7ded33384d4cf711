#include "viewer/data/GeoPackageRTreeBoxes.h"

#include "core/foundation/serialization/SqlIdentifier.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <sqlite3.h>

#include <QtEndian>

#include <bit>
#include <cstring>
#include <limits>
#include <unordered_set>

namespace Vantrel::Viewer::FeatureSources {

namespace {

// SQLite's R-tree node: a 2-byte depth (root only) and a 2-byte cell count,
// then cells of a 64-bit id and xMin, xMax, yMin, yMax as 32-bit floats,
// all big-endian.
constexpr int kNodeHeaderBytes = 4;
constexpr int kCellBytes = 24;
// SQLite's own bound on the depth of an R-tree.
constexpr int kMaxDepth = 40;
// What is kept of a large tree: the upper levels of millions of records.
constexpr std::size_t kMaxKeptInner = 4096;
constexpr std::size_t kMaxKeptLeaves = std::size_t(1) << 18;

sqlite3* connection(GDALDataset* dataset)
{
    return dataset != nullptr ? static_cast<sqlite3*>(GDALGetInternalHandle(dataset, "SQLITE_HANDLE")) : nullptr;
}

// Whether the table's R-tree is registered: OGR's filter uses it only then,
// and an unregistered one need not follow the table.
bool registeredRTree(sqlite3* db, const char* table, const char* column)
{
    static const char sql[] = "SELECT 1 FROM gpkg_extensions WHERE lower(table_name) = lower(?) AND "
                              "lower(column_name) = lower(?) AND extension_name = 'gpkg_rtree_index'";
    sqlite3_stmt* statement = nullptr;
    const bool found = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && statement != nullptr
        && sqlite3_bind_text(statement, 1, table, -1, SQLITE_TRANSIENT) == SQLITE_OK
        && sqlite3_bind_text(statement, 2, column, -1, SQLITE_TRANSIENT) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW;
    sqlite3_finalize(statement);
    return found;
}

// A two-dimensional R-tree of 32-bit floats: id and four coordinates.
bool plainRTree(sqlite3* db, const QByteArray& name)
{
    sqlite3_stmt* statement = nullptr;
    bool plain = sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?", -1,
                                    &statement, nullptr)
            == SQLITE_OK
        && statement != nullptr && sqlite3_bind_text(statement, 1, name.constData(), -1, SQLITE_TRANSIENT) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW;
    if (plain) {
        const QByteArray sql =
            QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))).toLower().simplified();
        plain = sql.contains("using rtree(");
    }
    sqlite3_finalize(statement);
    if (!plain)
        return false;
    const QByteArray columns = "SELECT * FROM " + Core::Serialization::quotedSqlIdentifier(name) + " LIMIT 0";
    plain = sqlite3_prepare_v2(db, columns.constData(), int(columns.size()), &statement, nullptr) == SQLITE_OK
        && statement != nullptr && sqlite3_column_count(statement) == 5;
    sqlite3_finalize(statement);
    return plain;
}

float readFloat(const unsigned char* at)
{
    return std::bit_cast<float>(qFromBigEndian<quint32>(at));
}

bool intersects(const std::array<double, 4>& box, const Core::Shapes::GisExtent& window)
{
    return !(box[1] < window.xMin() || box[0] > window.xMax() || box[3] < window.yMin() || box[2] > window.yMax());
}

bool inside(const std::array<double, 4>& box, const Core::Shapes::GisExtent& window)
{
    return box[0] >= window.xMin() && box[1] <= window.xMax() && box[2] >= window.yMin() && box[3] <= window.yMax();
}

bool recordId(qint64 id)
{
    return id >= 0 && id <= std::numeric_limits<std::int32_t>::max();
}

} // namespace

// Reads whole nodes through one blob handle on a dataset's connection.
class GeoPackageRTreeBoxes::NodeReader {
public:
    NodeReader(sqlite3* db, const QByteArray& table, int nodeBytes)
        : m_db(db)
        , m_table(table)
        , m_bytes(std::size_t(nodeBytes))
    {
    }
    ~NodeReader() { sqlite3_blob_close(m_blob); }
    NodeReader(const NodeReader&) = delete;
    NodeReader& operator=(const NodeReader&) = delete;

    // The cells of `node`, valid until the next read; false for a missing or malformed node.
    bool read(qint64 node, std::vector<Cell>& cells)
    {
        cells.clear();
        const int size = int(m_bytes.size());
        const bool found = m_blob == nullptr
            ? sqlite3_blob_open(m_db, "main", m_table.constData(), "data", node, 0, &m_blob) == SQLITE_OK
            : sqlite3_blob_reopen(m_blob, node) == SQLITE_OK;
        if (!found || sqlite3_blob_bytes(m_blob) != size
            || sqlite3_blob_read(m_blob, m_bytes.data(), size, 0) != SQLITE_OK)
            return false;
        const int count = qFromBigEndian<quint16>(m_bytes.data() + 2);
        if (count > (size - kNodeHeaderBytes) / kCellBytes)
            return false;
        cells.resize(std::size_t(count));
        for (int i = 0; i < count; ++i) {
            const unsigned char* at = m_bytes.data() + kNodeHeaderBytes + i * kCellBytes;
            Cell& cell = cells[std::size_t(i)];
            cell.id = qFromBigEndian<qint64>(at);
            for (int k = 0; k < 4; ++k)
                cell.box[std::size_t(k)] = readFloat(at + 8 + 4 * k);
        }
        return true;
    }

private:
    sqlite3* m_db;
    QByteArray m_table;
    std::vector<unsigned char> m_bytes;
    sqlite3_blob* m_blob = nullptr;
};

QByteArray GeoPackageRTreeBoxes::registeredRTreeOf(GDALDataset* dataset, OGRLayer* layer)
{
    if (dataset == nullptr || layer == nullptr || dataset->GetDriver() == nullptr
        || !EQUAL(dataset->GetDriver()->GetDescription(), "GPKG") || layer->GetLayerDefn()->GetGeomFieldCount() != 1)
        return QByteArray();
    // A layer of the dataset's own, not a result set: its name is its table's.
    const char* table = layer->GetName();
    if (dataset->GetLayerByName(table) != layer)
        return QByteArray();
    const char* column = layer->GetGeometryColumn();
    if (column == nullptr || *column == '\0')
        return QByteArray();
    sqlite3* db = connection(dataset);
    const QByteArray rtree = QByteArray("rtree_") + table + '_' + column;
    if (db == nullptr || !registeredRTree(db, table, column) || !plainRTree(db, rtree))
        return QByteArray();
    return rtree;
}

std::optional<qint64> GeoPackageRTreeBoxes::boxCount(GDALDataset* dataset, OGRLayer* layer)
{
    const QByteArray rtree = registeredRTreeOf(dataset, layer);
    if (rtree.isEmpty())
        return std::nullopt;
    // One row of the R-tree's own id table a box: counted without reading the boxes.
    const QByteArray sql = "SELECT COUNT(*) FROM " + Core::Serialization::quotedSqlIdentifier(rtree + "_rowid");
    sqlite3_stmt* statement = nullptr;
    std::optional<qint64> count;
    if (sqlite3_prepare_v2(connection(dataset), sql.constData(), int(sql.size()), &statement, nullptr) == SQLITE_OK
        && statement != nullptr && sqlite3_step(statement) == SQLITE_ROW)
        count = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return count;
}

std::shared_ptr<GeoPackageRTreeBoxes> GeoPackageRTreeBoxes::open(GDALDataset* dataset, OGRLayer* layer)
{
    const QByteArray rtree = registeredRTreeOf(dataset, layer);
    if (rtree.isEmpty())
        return nullptr;
    sqlite3* db = connection(dataset);
    // The root (node 1) gives the depth and the size of every node.
    const QByteArray nodeTable = rtree + "_node";
    sqlite3_blob* blob = nullptr;
    unsigned char header[kNodeHeaderBytes] = {};
    const bool read = sqlite3_blob_open(db, "main", nodeTable.constData(), "data", 1, 0, &blob) == SQLITE_OK
        && sqlite3_blob_bytes(blob) >= kNodeHeaderBytes + kCellBytes
        && sqlite3_blob_read(blob, header, kNodeHeaderBytes, 0) == SQLITE_OK;
    const int nodeBytes = read ? sqlite3_blob_bytes(blob) : 0;
    sqlite3_blob_close(blob);
    const int depth = qFromBigEndian<quint16>(header);
    if (!read || depth > kMaxDepth)
        return nullptr;
    return std::shared_ptr<GeoPackageRTreeBoxes>(new GeoPackageRTreeBoxes(nodeTable, depth, nodeBytes));
}

bool GeoPackageRTreeBoxes::innerCells(NodeReader& reader, qint64 node, std::vector<Cell>& cells)
{
    const auto kept = m_inner.find(node);
    if (kept != m_inner.end()) {
        cells = kept->second;
        return true;
    }
    if (!reader.read(node, cells))
        return false;
    if (m_inner.size() < kMaxKeptInner)
        m_inner.emplace(node, cells);
    return true;
}

qint64 GeoPackageRTreeBoxes::leafCount(NodeReader& reader, qint64 node)
{
    const auto kept = m_leafCounts.find(node);
    if (kept != m_leafCounts.end())
        return kept->second;
    std::vector<Cell> cells;
    if (!reader.read(node, cells))
        return -1;
    qint64 count = 0;
    for (const Cell& cell : cells)
        count += recordId(cell.id) ? 1 : 0;
    if (m_leafCounts.size() < kMaxKeptLeaves)
        m_leafCounts.emplace(node, count);
    return count;
}

qint64 GeoPackageRTreeBoxes::countInside(GDALDataset* dataset, const Core::Shapes::GisExtent& window, qint64 limit)
{
    sqlite3* db = connection(dataset);
    if (db == nullptr || window.isEmpty() || limit < 0)
        return -1;
    std::lock_guard<std::mutex> guard(m_mutex);
    NodeReader reader(db, m_nodeTable, m_nodeBytes);
    std::vector<Cell> leaf;
    qint64 count = 0;
    const auto addLeafEntries = [&](qint64 node) {
        if (!reader.read(node, leaf))
            return false;
        for (const Cell& cell : leaf)
            count += recordId(cell.id) && inside(cell.box, window) ? 1 : 0;
        return true;
    };
    if (m_depth == 0)
        return addLeafEntries(1) ? count : -1;

    // In a well-formed tree every node has one parent: a node met twice
    // means a damaged file, which must not make the walk run away.
    std::unordered_set<qint64> seen{1};
    struct Step {
        qint64 node;
        int level;
    };
    std::vector<Step> pending{{1, m_depth}};
    std::vector<Cell> children;
    while (!pending.empty()) {
        const Step step = pending.back();
        pending.pop_back();
        if (!innerCells(reader, step.node, children))
            return -1;
        for (const Cell& child : children) {
            if (!intersects(child.box, window))
                continue;
            if (!seen.insert(child.id).second)
                return -1;
            if (step.level > 1) {
                pending.push_back({child.id, step.level - 1});
                continue;
            }
            // A leaf inside the window lies inside with all its boxes.
            if (inside(child.box, window)) {
                const qint64 records = leafCount(reader, child.id);
                if (records < 0)
                    return -1;
                count += records;
            } else if (!addLeafEntries(child.id)) {
                return -1;
            }
            if (count > limit)
                return count;
        }
    }
    return count;
}

} // namespace Vantrel::Viewer::FeatureSources
