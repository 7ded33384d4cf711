// RTreeFileIndex: a saved R-tree searched in its file's bytes.
#include "core/spatial/index/RTreeFileIndex.h"

#include "core/spatial/index/ExtentChecks.h"
#include "core/spatial/index/RTreeFileBytes.h"
#include "core/spatial/index/RTreeFileMapping.h"

#include <QtEndian>

#include <utility>

namespace Vantrel::Core::Spatial::RTree {

using Shapes::GisExtent;
using MappedReader = RTreeSpatialIndex::MappedReader;
using namespace FileBytes;

namespace {

// The closed test of the tree's box scans: a NaN bound never matches.
bool meets(const GisExtent& box, const GisExtent& query)
{
    return box.xMax() >= query.xMin() && box.xMin() <= query.xMax() && box.yMax() >= query.yMin()
        && box.yMin() <= query.yMax();
}

// Entry `entry` of a leaf: its shape id and its box, ordered as the tree orders it.
qint32 entryAt(const RTreeFileNode& leaf, qint64 entry, GisExtent& box)
{
    MappedReader reader(leaf.entries + entry * leafEntryBytes, leafEntryBytes);
    qint32 id = 0;
    readValue(reader, id);
    reader.readExtent(box);
    return id;
}

// Detail::holdsExtent(box, the stored box at `stored` as readExtent orders
// it), without making the extent: it runs once for every entry of a file.
bool holdsStoredBox(const GisExtent& box, const unsigned char* stored)
{
    const OrderedBox inner = orderedBoxAt(stored);
    if (inner.empty())
        return true;
    return !Detail::isEmptyExtent(box) && inner.xMin >= box.xMin() && inner.xMax <= box.xMax()
        && inner.yMin >= box.yMin() && inner.yMax <= box.yMax();
}

} // namespace

// The node records of a file, checked as RTreeSpatialIndex::readNode checks them.
struct RTreeFileIndex::Parse {
    MappedReader& reader;
    const RTreeFileChecks& checks;
    qint64 idCount;
    std::vector<RTreeFileNode> nodes;
    std::vector<qint64> children;
    bool otherIds = false;

    // The position of the node read, or -1.
    qint64 readNode(int depth, qint64 reservedTail)
    {
        if (depth > maxNodeDepth)
            return -1;
        GisExtent box;
        quint8 leafFlag = 0;
        qint32 count = 0;
        if (!reader.readExtent(box) || !readValue(reader, leafFlag) || !readValue(reader, count) || count < 0)
            return -1;
        // What this record's entries may use: the rest of the file less the
        // smallest size of the sibling records still to come above it.
        const qint64 available = (reader.end - reader.position) - reservedTail;
        const qint64 position = qint64(nodes.size());
        nodes.push_back(RTreeFileNode{box, nullptr, 0, count, leafFlag != 0});
        if (leafFlag != 0) {
            if (qint64(count) * leafEntryBytes > available)
                return -1;
            nodes.back().entries = reader.position;
            for (qint32 i = 0; i < count; ++i) {
                const qint32 id = qFromLittleEndian<qint32>(reader.position + qint64(i) * leafEntryBytes);
                if (id < 0 || id >= idCount) {
                    otherIds = true;
                    return -1;
                }
                if (checks.nestedBoxes
                    && !holdsStoredBox(box, reader.position + qint64(i) * leafEntryBytes + sizeof(qint32)))
                    return -1;
            }
            if (checks.acceptLeafEntries && !checks.acceptLeafEntries(reader.position, count))
                return -1;
            reader.position += qint64(count) * leafEntryBytes;
            return position;
        }
        if (qint64(count) * recordBytes > available)
            return -1;
        std::vector<qint64> own;
        own.reserve(std::size_t(count));
        for (qint32 i = 0; i < count; ++i) {
            const qint64 siblingsAfter = qint64(count - 1 - i) * recordBytes;
            const qint64 child = readNode(depth + 1, reservedTail + siblingsAfter);
            if (child < 0 || (checks.nestedBoxes && !Detail::holdsExtent(box, nodes[std::size_t(child)].extent)))
                return -1;
            own.push_back(child);
        }
        nodes[std::size_t(position)].firstChild = qint64(children.size());
        children.insert(children.end(), own.cbegin(), own.cend());
        return position;
    }
};

RTreeFileIndex::RTreeFileIndex() = default;
RTreeFileIndex::~RTreeFileIndex() = default;

bool RTreeFileIndex::load(const QString& path, const RTreeIndexHeader& expected,
                          const std::function<qint64(MappedReader&)>& readExtra, const RTreeFileChecks& checks)
{
    m_otherIds = false;
    const std::shared_ptr<RTreeFileMapping> mapped = RTreeFileMapping::openIndex(path, expected, checks);
    if (!mapped)
        return false;
    MappedReader reader(mapped->data(), mapped->bodyBytes());
    Parse parsed{reader, checks, 0, {}, {}, false};
    const auto parse = [&]() -> bool {
        qint32 shapeCount = 0;
        if (!readMatchingHeader(reader, expected, shapeCount))
            return false;
        parsed.idCount = readExtra ? readExtra(reader) : 0;
        return parsed.idCount >= 0 && parsed.idCount == shapeCount && parsed.readNode(0, 0) == 0
            && (!checks.wholeBody || reader.position == reader.end) && (!checks.acceptTree || checks.acceptTree());
    };
    // Nothing is replaced before the checksum says the bytes are whole. A
    // throw caused by damaged bytes is a mismatch too, not the caller's error.
    try {
        if (!parse()) {
            m_otherIds = parsed.otherIds && mapped->checksumMatches();
            return false;
        }
        if (!mapped->checksumMatches())
            return false;
    } catch (...) {
        if (!mapped->checksumMatches())
            return false;
        throw;
    }
    m_nodes = std::move(parsed.nodes);
    m_children = std::move(parsed.children);
    m_mapping = mapped;
    m_indexToken = std::make_shared<int>(0);
    return true;
}

std::shared_ptr<const void> RTreeFileIndex::mapping() const
{
    return m_mapping;
}

void RTreeFileIndex::searchIds(const GisExtent& extent, QList<int>& ids) const
{
    if (m_nodes.empty() || Detail::isEmptyExtent(extent))
        return;
    searchNode(m_nodes.front(), extent, ids);
}

void RTreeFileIndex::searchNode(const RTreeFileNode& node, const GisExtent& query, QList<int>& ids) const
{
    if (!Detail::extentsIntersect(node.extent, query))
        return;
    if (!node.leaf) {
        for (qint64 i = 0; i < node.count; ++i) {
            if (meets(child(node, i).extent, query))
                searchNode(child(node, i), query, ids);
        }
        return;
    }
    GisExtent box;
    for (qint64 i = 0; i < node.count; ++i) {
        const qint32 id = entryAt(node, i, box);
        if (meets(box, query))
            ids.append(id);
    }
}

RTreeFileIndex::SearchCursor RTreeFileIndex::searchCursor(const GisExtent& extent) const
{
    const bool met = !m_nodes.empty() && Detail::extentsIntersect(m_nodes.front().extent, extent);
    return SearchCursor(extent, m_indexToken, met ? &m_nodes.front() : nullptr, this);
}

RTreeFileIndex::SearchCursor::Page RTreeFileIndex::SearchCursor::readPage(quint64 maxIds, quint64 maxVisits)
{
    const GisExtent query = m_extent;
    const RTreeFileIndex* index = m_index;
    return readEntries(
        maxIds, maxVisits, "Invalid R-tree cursor page budget.",
        [](const RTreeFileNode& node) { return qint64(node.count); },
        [&query, index](const RTreeFileNode& node, qint64 entry, QList<int>& ids) -> const RTreeFileNode* {
            if (node.leaf) {
                GisExtent box;
                const qint32 id = entryAt(node, entry, box);
                if (meets(box, query))
                    ids.append(id);
                return nullptr;
            }
            const RTreeFileNode& next = index->child(node, entry);
            return meets(next.extent, query) ? &next : nullptr;
        });
}

} // namespace Vantrel::Core::Spatial::RTree
