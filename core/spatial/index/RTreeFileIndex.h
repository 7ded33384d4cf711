#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "core/spatial/index/RTreeFileChecks.h"
#include "core/spatial/index/RTreeIndexHeader.h"
#include "core/spatial/index/RTreeSpatialIndex.h"
#include "core/spatial/index/SpatialSearchCursor.h"
#include "vantrel.core_export.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace Vantrel::Core::Spatial::RTree {

class RTreeFileMapping;

// One node record of an index file read into memory.
struct RTreeFileNode {
    Shapes::GisExtent extent;
    const unsigned char* entries = nullptr; // a leaf's first entry in the file's bytes
    qint64 firstChild = 0; // an inner node's first child in the index's child list
    qint32 count = 0;
    bool leaf = true;
};

// An index file written by RTreeSpatialIndex::save, held as RTreeFileMapping
// holds it (bytes that never change under a reader) and searched there
// instead of being built into a tree. Load checks the
// file as RTreeSpatialIndex::load does and keeps one small record per node;
// a search reads the entries of the leaves it meets. Built for shapes with
// the ids 0 to n - 1 in order (what a feature source hands over): then its
// searches and cursors answer what the tree that RTreeSpatialIndex::load
// makes of the same file answers. Read-only once loaded; searched from many
// threads at once.
class VANTREL_CORE_EXPORT RTreeFileIndex {
public:
    // Paged depth-first search, as RTreeSpatialIndex::SearchCursor pages.
    class VANTREL_CORE_EXPORT SearchCursor : public SpatialSearchCursor<RTreeFileNode> {
    public:
        SearchCursor() = default;
        Page readPage(quint64 maxIds, quint64 maxVisits);

    private:
        friend class RTreeFileIndex;
        SearchCursor(const Shapes::GisExtent& extent, std::weak_ptr<int> indexToken, const RTreeFileNode* root,
                     const RTreeFileIndex* index)
            : SpatialSearchCursor<RTreeFileNode>(extent, std::move(indexToken), root)
            , m_index(index)
        {
        }
        const RTreeFileIndex* m_index = nullptr;
    };

    RTreeFileIndex();
    ~RTreeFileIndex();
    RTreeFileIndex(const RTreeFileIndex&) = delete;
    RTreeFileIndex& operator=(const RTreeFileIndex&) = delete;

    // Loads the file when its header matches `expected`, `readExtra` (shown
    // the caller's block) returns the shape count n that the stored count
    // must equal (-1 refuses), every node reads back with entries naming the
    // ids 0 to n - 1 only, and a checksummed file's bytes match their
    // checksum (worked out once per file in the process), and the caller's
    // `checks` pass. False leaves the index as it was; a file naming other
    // ids is for RTreeSpatialIndex.
    bool load(const QString& path, const RTreeIndexHeader& expected,
              const std::function<qint64(RTreeSpatialIndex::MappedReader&)>& readExtra,
              const RTreeFileChecks& checks = RTreeFileChecks());
    // Sums a checksummed index file of at most `maxBytes` ahead of its load
    // (on the caller's thread, while another does other work), when that
    // costs no copy of its bytes; a load soon after need not sum it again,
    // and while the caller holds what this returns, the load takes the
    // pages the sum mapped.
    static std::shared_ptr<const void> sumAhead(const QString& path, qint64 maxBytes);
    bool isLoaded() const { return m_mapping != nullptr; }
    // Whether the last load failed only because the file's entries name
    // other ids: its bytes are whole, and RTreeSpatialIndex loads it.
    bool namesOtherIds() const { return m_otherIds; }
    // The ids of the entries whose boxes meet `extent` (closed test), in the
    // tree's order.
    void searchIds(const Shapes::GisExtent& extent, QList<int>& ids) const;
    SearchCursor searchCursor(const Shapes::GisExtent& extent) const;
    // The file's bytes, held by a caller that keeps reading its block.
    std::shared_ptr<const void> mapping() const;
    // Whether every answer given so far, and every byte of mapping() read
    // so far, came from the file as it was loaded: false once another
    // program changed it while this process could not copy it first (it
    // was stopped for longer than the kernel waits for a lease). Then the
    // answers must be taken as failed and the file loaded again.
    bool intact() const;
    // The same of the bytes RTreeSpatialIndex::load leaves in `mapping`.
    static bool intact(const std::shared_ptr<const void>& mapping);

private:
    struct Parse;
    const RTreeFileNode& child(const RTreeFileNode& node, qint64 index) const
    {
        return m_nodes[std::size_t(m_children[std::size_t(node.firstChild + index)])];
    }
    void searchNode(const RTreeFileNode& node, const Shapes::GisExtent& query, QList<int>& ids) const;

    std::shared_ptr<RTreeFileMapping> m_mapping;
    std::vector<RTreeFileNode> m_nodes; // the root first
    std::vector<qint64> m_children; // node positions, each inner node's in a run
    std::shared_ptr<int> m_indexToken;
    bool m_otherIds = false;
};

} // namespace Vantrel::Core::Spatial::RTree
