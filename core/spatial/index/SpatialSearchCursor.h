#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "core/spatial/index/SearchCursorPage.h"

#include <QtGlobal>

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Vantrel::Core::Spatial {

// State shared by the quadtree and R-tree cursors: a depth-first stack of
// nodes, the query box and a weak reference to the index token. The token
// expires as soon as the tree changes, so a stale cursor never follows its
// node pointers.
template <typename Node>
class SpatialSearchCursor {
public:
    using Page = SearchCursorPage;

    struct Frame {
        const Node* node = nullptr;
        qint64 nextEntry = 0;
    };

    SpatialSearchCursor() = default;
    SpatialSearchCursor(const SpatialSearchCursor&) = default;
    SpatialSearchCursor& operator=(const SpatialSearchCursor&) = default;

    SpatialSearchCursor(SpatialSearchCursor&& other) noexcept
        : m_pending(std::move(other.m_pending))
        , m_extent(other.m_extent)
        , m_indexToken(std::move(other.m_indexToken))
    {
        other.reset();
    }

    SpatialSearchCursor& operator=(SpatialSearchCursor&& other) noexcept
    {
        if (this != &other) {
            m_pending = std::move(other.m_pending);
            m_extent = other.m_extent;
            m_indexToken = std::move(other.m_indexToken);
            other.reset();
        }
        return *this;
    }

    // Nodes the cursor still refers to.
    quint64 retainedNodes() const { return m_pending.size(); }

protected:
    SpatialSearchCursor(const Shapes::GisExtent& extent, std::weak_ptr<int> indexToken, const Node* root)
        : m_extent(extent)
        , m_indexToken(std::move(indexToken))
    {
        if (root)
            m_pending.push_back(Frame{root, 0});
    }

    // The page loop common to both kinds. `entryCount(node)` gives the
    // number of entries of a node; `visit(node, entry, ids)` handles one
    // entry and returns a node to descend into, or null.
    template <typename EntryCount, typename Visit>
    Page readEntries(quint64 maxIds, quint64 maxVisits, const char* budgetError, EntryCount entryCount,
                     Visit visit)
    {
        if (maxIds < 1 || maxIds > 1024 || maxVisits < 1 || maxVisits > 65536)
            throw std::invalid_argument(budgetError);
        Page page;
        if (m_indexToken.expired()) {
            std::vector<Frame>().swap(m_pending);
            page.exhausted = true;
            page.valid = false;
            return page;
        }
        page.shapeIds.reserve(qsizetype(maxIds));
        while (!m_pending.empty() && quint64(page.shapeIds.size()) < maxIds) {
            if (page.visitedEntries >= maxVisits)
                break;
            Frame& top = m_pending.back();
            if (top.nextEntry < entryCount(*top.node)) {
                const qint64 entry = top.nextEntry++;
                ++page.visitedEntries;
                if (const Node* child = visit(*top.node, entry, page.shapeIds))
                    m_pending.push_back(Frame{child, 0});
            } else {
                m_pending.pop_back();
            }
        }
        page.exhausted = m_pending.empty();
        return page;
    }

    std::vector<Frame> m_pending;
    Shapes::GisExtent m_extent;
    std::weak_ptr<int> m_indexToken;

private:
    void reset()
    {
        m_pending.clear();
        m_extent = Shapes::GisExtent();
        m_indexToken.reset();
    }
};

} // namespace Vantrel::Core::Spatial
