// RTreeFileIndex: a saved R-tree searched in its file's bytes.
#include "core/spatial/index/RTreeFileIndex.h"

#include "core/spatial/index/ExtentChecks.h"
#include "core/spatial/index/RTreeFileBytes.h"
#include "core/spatial/index/RTreeFileMapping.h"
#include "core/spatial/index/WorkInParts.h"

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

// The node records of a file, checked as RTreeSpatialIndex::readNode checks
// them. A leaf's entries are checked once every record is read, by
// leavesAccepted, in parts where the caller's check allows it.
struct RTreeFileIndex::Parse {
    MappedReader& reader;
    const RTreeFileChecks& checks;
    qint64 idCount;
    std::vector<RTreeFileNode> nodes;
    std::vector<qint64> children;
    std::vector<qint64> leaves; // positions of the leaves, in the file's order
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
            leaves.push_back(position);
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

    // The first refusal among leaves [first, last): the leaf's place in
    // `leaves` (or -1) and whether an entry naming an id out of range caused it.
    struct Refusal {
        qint64 leaf = -1;
        bool otherIds = false;
    };
    Refusal checkLeaves(int part, qint64 first, qint64 last) const
    {
        for (qint64 i = first; i < last; ++i) {
            const RTreeFileNode& leaf = nodes[std::size_t(leaves[std::size_t(i)])];
            for (qint32 entry = 0; entry < leaf.count; ++entry) {
                const unsigned char* at = leaf.entries + qint64(entry) * leafEntryBytes;
                const qint32 id = qFromLittleEndian<qint32>(at);
                if (id < 0 || id >= idCount)
                    return Refusal{i, true};
                if (checks.nestedBoxes && !holdsStoredBox(leaf.extent, at + sizeof(qint32)))
                    return Refusal{i, false};
            }
            if (checks.acceptLeafEntries && !checks.acceptLeafEntries(leaf.entries, leaf.count, part))
                return Refusal{i, false};
        }
        return Refusal{};
    }

    // Every leaf read so far checked; false at the first refusal in the
    // file's order, which sets otherIds when an id out of range caused it.
    bool leavesAccepted()
    {
        const qint64 count = qint64(leaves.size());
        const qint64 parts = checks.leafEntriesConcurrently ? partCountOf(count, kLeavesPerPart, RTreeFileChecks::maxLeafParts) : 1;
        std::vector<Refusal> refusals(static_cast<std::size_t>(parts));
        runInParts(count, parts, [&](qint64 part, qint64 first, qint64 last) {
            refusals[std::size_t(part)] = checkLeaves(int(part), first, last);
        });
        for (const Refusal& refusal : refusals) {
            if (refusal.leaf >= 0) {
                otherIds = refusal.otherIds;
                return false;
            }
        }
        return true;
    }

    // A million entries at every open of a large cache: checked in parts of
    // at least this many leaves.
    static constexpr qint64 kLeavesPerPart = 512;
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
    Parse parsed{reader, checks, 0, {}, {}, {}, false};
    const auto parse = [&]() -> bool {
        qint32 shapeCount = 0;
        if (!readMatchingHeader(reader, expected, shapeCount))
            return false;
        parsed.idCount = readExtra ? readExtra(reader) : 0;
        if (parsed.idCount < 0 || parsed.idCount != shapeCount)
            return false;
        // The leaves before a damaged record are still checked: an id out of
        // range met first says the file is one for RTreeSpatialIndex.
        const bool structured = parsed.readNode(0, 0) == 0;
        return parsed.leavesAccepted() && structured && (!checks.wholeBody || reader.position == reader.end)
            && (!checks.acceptTree || checks.acceptTree());
    };
    // Nothing is replaced before the checksum says the bytes are whole. A
    // throw caused by damaged bytes is a mismatch too, not the caller's error.
    try {
        if (!parse()) {
            m_otherIds = parsed.otherIds && mapped->checksumMatches();
            return false;
        }
        // Bytes another program changed while the process was stopped may still parse.
        if (!mapped->checksumMatches() || !mapped->intact())
            return false;
    } catch (...) {
        if (!mapped->checksumMatches() || !mapped->intact())
            return false;
        throw;
    }
    m_nodes = std::move(parsed.nodes);
    m_children = std::move(parsed.children);
    m_mapping = mapped;
    m_indexToken = std::make_shared<int>(0);
    return true;
}

std::shared_ptr<const void> RTreeFileIndex::sumAhead(const QString& path, qint64 maxBytes)
{
    return RTreeFileMapping::sumAhead(path, maxBytes);
}

bool RTreeFileIndex::intact() const
{
    return !m_mapping || m_mapping->intact();
}

bool RTreeFileIndex::intact(const std::shared_ptr<const void>& mapping)
{
    return RTreeFileMapping::intact(mapping);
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
