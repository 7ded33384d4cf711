#pragma once

#include "core/spatial/index/SpatialIndexItem.h"

#include <QtGlobal>

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace Vantrel::Core::Spatial::RTree {

// Memory for the leaves of a tree made in one go (bulk loaded or read from a
// file): their items and boxes come from a few large blocks rather than five
// heap blocks per leaf. Fresh heap memory faults once per 4 KB page on first
// touch, while a large block can take 2 MB pages.
class RTreeLeafBlocks {
public:
    // Room for `count` items followed by room for their boxes (4 * count
    // doubles), both uninitialised. `entriesLeft` bounds the entries of the
    // leaves still to come, this one's included, and sizes a new block.
    std::pair<SpatialIndexItem*, double*> take(qsizetype count, qint64 entriesLeft);
    // Held by every leaf that lives in the blocks.
    const std::shared_ptr<void>& owner() const { return m_owner; }

private:
    using Blocks = std::vector<std::unique_ptr<std::byte[]>>;
    std::shared_ptr<Blocks> m_blocks = std::make_shared<Blocks>();
    std::shared_ptr<void> m_owner = m_blocks;
    std::byte* m_next = nullptr;
    qint64 m_left = 0;
};

} // namespace Vantrel::Core::Spatial::RTree
