#pragma once

#include <QtGlobal>

#include <functional>
#include <limits>

namespace Vantrel::Core::Spatial::RTree {

// What a caller that knows the shapes behind an index file adds to its load
// (RTreeFileIndex::load, RTreeSpatialIndex::load), so that both readers
// refuse the same files. A file larger than `maxFileBytes` is never read;
// `acceptHead` sees the first `headBytes` bytes of the caller's block (fewer
// when the file ends sooner), the file's size and how many of its bytes come
// before its first hole (all of them unless it is sparse) before the rest is
// read.
// Every leaf's entries go to `acceptLeafEntries` as stored (`count` records
// of an int32 id and four doubles, little-endian) and `acceptTree` has the
// last word. With `leafEntriesConcurrently`, RTreeFileIndex may show it
// leaves on up to `maxLeafParts` threads at once, each thread's leaves with
// a `part` of their own (always 0 otherwise), and leaves after one it refused. With `nestedBoxes`, every node's box must hold the boxes of its
// entries and children, as the boxes of a saved tree do. With `wholeBody`,
// the tree must end where the file's body ends (before the trailer of a
// checksummed file). A refusal makes the load return false.
struct RTreeFileChecks {
    qint64 maxFileBytes = std::numeric_limits<qint64>::max();
    qint64 headBytes = 0;
    std::function<bool(const unsigned char* head, qint64 headBytes, qint64 fileBytes, qint64 heldBytes)> acceptHead;
    std::function<bool(const unsigned char* entries, qint32 count, int part)> acceptLeafEntries;
    std::function<bool()> acceptTree;
    bool leafEntriesConcurrently = false;
    static constexpr int maxLeafParts = 4;
    bool nestedBoxes = false;
    bool wholeBody = false;
};

} // namespace Vantrel::Core::Spatial::RTree
