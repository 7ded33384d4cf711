#pragma once

// Chunked copy-on-write vertex storage. Qt and the standard library only: the
// 3D library reads arrays built by the globe without linking it. Growing or
// copying a block throws `VectorGeometryAdmissionError`, so code that writes
// arrays includes "globe/cells/VectorMeshInstances.h" as well.

#include "globe/vector/GlobeRenderVertex.h"

#include <QList>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace Vantrel3D {

class VectorGeometryAdmissionError;

namespace SharedVertexArrayDetail {
// Names the error through the vertex type, so that readers of this header
// need only its declaration.
template <class Vertex>
struct AdmissionErrorOf {
    using type = VectorGeometryAdmissionError;
};
} // namespace SharedVertexArrayDetail

// Vertices in reference-counted blocks of at most 3072; an array is a list of
// views into blocks. Copies and appends share blocks; a block that is shared
// is never written again, the first write through any array clones it.
// An array is a value for one thread at a time; different arrays may share
// blocks across threads.
template <class Vertex>
class SharedVertexArray {
public:
    using Admission = std::function<std::shared_ptr<void>(std::uint64_t)>;

    static constexpr std::uint64_t maxBlockVertices = 3072;
    static constexpr std::uint64_t blockOverheadBytes = 1024;

    struct Block {
        struct RecolorSlot {
            float r = 0.0f;
            float g = 0.0f;
            float b = 0.0f;
            std::weak_ptr<Block> result;
        };

        // Leases first: they are released after the records are freed.
        std::vector<std::shared_ptr<void>> extraLeases;
        std::shared_ptr<void> capacityLease;
        Admission admission;
        std::vector<Vertex> records;
        bool segmentExpanded = false;
        // Segment records written straight in and not yet sealed by compact.
        bool segmentsOpen = false;
        std::atomic<bool> shared{false};
        mutable std::mutex mutex;
        std::array<RecolorSlot, 4> recolorMemo;
        std::uint64_t recolorCursor = 0;

        // Vertices of the expanded sequence: six per segment of two records.
        std::uint64_t vertexCount() const
        {
            return segmentExpanded ? records.size() * 3 : records.size();
        }

        // Capacity for `count` records, leased when the block has an admission.
        void reserve(std::uint64_t count)
        {
            if (count <= records.capacity()) {
                return;
            }
            std::shared_ptr<void> lease;
            if (admission) {
                lease = admission(count * sizeof(Vertex) + blockOverheadBytes);
                if (!lease) {
                    throw typename SharedVertexArrayDetail::AdmissionErrorOf<Vertex>::type(
                        "Shared vector memory budget exhausted while allocating geometry.");
                }
            }
            records.reserve(static_cast<std::size_t>(count));
            std::lock_guard<std::mutex> guard(mutex);
            capacityLease.swap(lease);
        }

        // A plain, unshared copy of the expanded vertices. The caller holds
        // this block's mutex.
        std::shared_ptr<Block> cloneBlock() const
        {
            const std::uint64_t count = vertexCount();
            std::shared_ptr<void> lease;
            if (admission) {
                lease = admission(count * sizeof(Vertex) + blockOverheadBytes);
                if (!lease) {
                    throw typename SharedVertexArrayDetail::AdmissionErrorOf<Vertex>::type(
                        "Shared vector memory budget exhausted while copying geometry.");
                }
            }
            auto copy = std::make_shared<Block>();
            copy->admission = admission;
            copy->records.reserve(static_cast<std::size_t>(count));
            if (segmentExpanded) {
                for (std::uint64_t i = 0; i < count; ++i) {
                    copy->records.push_back(vertexAt(i));
                }
            } else {
                copy->records.assign(records.begin(), records.end());
            }
            if (lease) {
                copy->extraLeases.push_back(std::move(lease));
            }
            return copy;
        }

        // An unshared copy of the records as they are stored: segment
        // records stay two per segment. The caller holds this block's mutex.
        std::shared_ptr<Block> cloneRecords() const
        {
            if (!segmentExpanded) {
                return cloneBlock();
            }
            std::shared_ptr<void> lease;
            if (admission) {
                lease = admission(records.size() * sizeof(Vertex) + blockOverheadBytes);
                if (!lease) {
                    throw typename SharedVertexArrayDetail::AdmissionErrorOf<Vertex>::type(
                        "Shared vector memory budget exhausted while copying geometry.");
                }
            }
            auto copy = std::make_shared<Block>();
            copy->admission = admission;
            copy->records.assign(records.begin(), records.end());
            copy->segmentExpanded = true;
            if (lease) {
                copy->extraLeases.push_back(std::move(lease));
            }
            return copy;
        }

        // Vertex `index` of the expanded sequence.
        Vertex vertexAt(std::uint64_t index) const
        {
            if (!segmentExpanded) {
                return records[static_cast<std::size_t>(index)];
            }
            const std::size_t first = static_cast<std::size_t>(index / 6) * 2;
            if constexpr (std::is_same_v<Vertex, GlobeRenderVertex<GlobeVectorVertexTag>>) {
                return SegmentRecord{records[first], records[first + 1]}.corner(static_cast<std::size_t>(index % 6));
            } else {
                return records[first];
            }
        }
    };

    struct Chunk {
        std::uint64_t firstVertex = 0;
        std::shared_ptr<Block> block;
        std::uint64_t blockOffset = 0;
        std::uint64_t vertexCount = 0; // 0: to the end of the block
    };

    SharedVertexArray() = default;
    explicit SharedVertexArray(Admission admissionFunction)
        : admission(std::move(admissionFunction))
    {
    }
    SharedVertexArray(const SharedVertexArray& other)
        : chunks(other.chunks)
        , vertexCount(other.vertexCount)
        , admission(other.callbackSnapshot())
    {
    }
    SharedVertexArray(SharedVertexArray&& other) noexcept
        : chunks(std::move(other.chunks))
        , vertexCount(std::exchange(other.vertexCount, 0))
        , admission(std::move(other.admission))
        , contiguousCopy(std::move(other.contiguousCopy))
    {
    }
    SharedVertexArray& operator=(const SharedVertexArray& other)
    {
        if (this != &other) {
            Admission snapshot = other.callbackSnapshot();
            chunks = other.chunks;
            vertexCount = other.vertexCount;
            admission = std::move(snapshot);
            contiguousCopy.reset();
        }
        return *this;
    }
    SharedVertexArray& operator=(SharedVertexArray&& other) noexcept
    {
        if (this != &other) {
            chunks = std::move(other.chunks);
            other.chunks.clear();
            vertexCount = std::exchange(other.vertexCount, 0);
            admission = std::move(other.admission);
            contiguousCopy = std::move(other.contiguousCopy);
        }
        return *this;
    }
    ~SharedVertexArray() = default;

    // Vertices a chunk shows.
    static std::uint64_t chunkLength(const Chunk& chunk)
    {
        return chunk.vertexCount != 0 ? chunk.vertexCount : chunk.block->vertexCount() - chunk.blockOffset;
    }

    qsizetype chunkIndexForVertex(std::uint64_t index) const
    {
        if (index >= vertexCount) {
            throw std::out_of_range("Vertex offset");
        }
        const auto after = std::upper_bound(chunks.cbegin(), chunks.cend(), index,
            [](std::uint64_t value, const Chunk& chunk) { return value < chunk.firstVertex; });
        return static_cast<qsizetype>(after - chunks.cbegin()) - 1;
    }

    Vertex vertexAt(std::uint64_t index) const
    {
        const Chunk& chunk = chunks.at(chunkIndexForVertex(index));
        return chunk.block->vertexAt(chunk.blockOffset + (index - chunk.firstVertex));
    }

    // The segment record whose six corners are the vertices from `offset`:
    // found only where those six sit whole and aligned in a segment block.
    // Never throws for offsets inside the array.
    template <class V = Vertex>
        requires std::is_same_v<V, GlobeRenderVertex<GlobeVectorVertexTag>>
    std::optional<SegmentRecord> segmentAt(std::uint64_t offset) const
    {
        if (offset >= vertexCount || vertexCount - offset < 6) {
            return std::nullopt;
        }
        const Chunk& chunk = chunks.at(chunkIndexForVertex(offset));
        const Block& block = *chunk.block;
        const std::uint64_t inChunk = offset - chunk.firstVertex;
        // Alignment counts in the block: a view may start mid-segment.
        const std::uint64_t start = chunk.blockOffset + inChunk;
        if (!block.segmentExpanded || start % 6 != 0 || chunkLength(chunk) - inChunk < 6) {
            return std::nullopt;
        }
        const std::size_t first = static_cast<std::size_t>(start / 6) * 2;
        return SegmentRecord{block.records[first], block.records[first + 1]};
    }

    // This array's admission, else the first block's, else none.
    Admission callbackSnapshot() const
    {
        if (admission) {
            return admission;
        }
        if (!chunks.isEmpty()) {
            const Block& first = *chunks.constFirst().block;
            std::lock_guard<std::mutex> guard(first.mutex);
            return first.admission;
        }
        return {};
    }

    void adoptCallback(const SharedVertexArray& other)
    {
        if (&other != this) {
            admission = other.callbackSnapshot();
        }
    }

    // Keeps `lease` alive with every block; a non-empty function becomes the
    // admission of the array and of its blocks.
    void attachLease(const std::shared_ptr<void>& lease, const Admission& function)
    {
        if (!lease) {
            return;
        }
        if (function) {
            admission = function;
        }
        for (const Chunk& chunk : std::as_const(chunks)) {
            Block& block = *chunk.block;
            std::lock_guard<std::mutex> guard(block.mutex);
            if (function) {
                block.admission = function;
            }
            if (std::find(block.extraLeases.begin(), block.extraLeases.end(), lease) == block.extraLeases.end()) {
                block.extraLeases.push_back(lease);
            }
        }
    }

    void appendVertex(Vertex vertex)
    {
        if (Block* last = growableLastBlock(); last != nullptr && !last->segmentExpanded
            && last->records.size() < maxBlockVertices) {
            Block& block = *last;
            if (block.records.size() == block.records.capacity()) {
                const std::uint64_t grown = std::max<std::uint64_t>(2 * block.records.capacity(), 1);
                block.reserve(std::min(grown, maxBlockVertices));
            }
            block.records.push_back(vertex);
            ++vertexCount;
            return;
        }
        auto block = std::make_shared<Block>();
        block->admission = callbackSnapshot();
        // An array that has filled a block is likely to fill the next one:
        // its room comes at once rather than through a dozen copies.
        const bool filledBefore = !chunks.isEmpty() && chunkLength(chunks.last()) >= maxBlockVertices;
        block->reserve(filledBefore ? maxBlockVertices : 1);
        block->records.push_back(vertex);
        chunks.append(Chunk{vertexCount, std::move(block), 0, 0});
        ++vertexCount;
    }

    // Appends `count` vertices as that many appendVertex calls would: in one
    // step where the last block has room for all of them, else one by one.
    void appendVertices(const Vertex* vertices, std::size_t count)
    {
        if (Block* last = growableLastBlock(); last != nullptr && !last->segmentExpanded
            && last->records.size() + count <= maxBlockVertices
            && last->records.size() + count <= last->records.capacity()) {
            last->records.insert(last->records.end(), vertices, vertices + count);
            vertexCount += count;
            return;
        }
        for (std::size_t i = 0; i < count; ++i) {
            appendVertex(vertices[i]);
        }
    }

    // Appends the six corners of one segment as its two records, in the
    // segment block being filled (or a new one), as compact would store
    // them: start with kind 5, end with kind 6, the rest as a new vertex has
    // it. Returns the start, the end following it, for the caller to write
    // in place until the next append: a record built aside and copied in
    // was read back before its bytes had settled.
    template <class V = Vertex>
        requires std::is_same_v<V, GlobeRenderVertex<GlobeVectorVertexTag>>
    V* appendSegmentRecords()
    {
        Block* last = growableLastBlock();
        if (last == nullptr || !last->segmentsOpen || last->vertexCount() + 6 > maxBlockVertices) {
            auto block = std::make_shared<Block>();
            block->admission = callbackSnapshot();
            block->segmentExpanded = true;
            block->segmentsOpen = true;
            // As appendVertex: an array that has filled a block gets the room of the next at once.
            const bool filledBefore = !chunks.isEmpty() && chunkLength(chunks.last()) >= maxBlockVertices;
            block->reserve(filledBefore ? maxBlockVertices / 3 : 2);
            last = block.get();
            chunks.append(Chunk{vertexCount, std::move(block), 0, 0});
        } else if (last->records.size() + 2 > last->records.capacity()) {
            const std::uint64_t grown = std::max<std::uint64_t>(2 * last->records.capacity(), 2);
            last->reserve(std::min<std::uint64_t>(grown, maxBlockVertices / 3));
        }
        last->records.emplace_back().kind = 5;
        last->records.emplace_back().kind = 6;
        vertexCount += 6;
        return last->records.data() + (last->records.size() - 2);
    }

    // Shares every block of `other`; no vertex is copied.
    void append(const SharedVertexArray& other)
    {
        if (&other == this) {
            throw std::logic_error("Self append");
        }
        if (!callbackSnapshot()) {
            adoptCallback(other);
        }
        for (const Chunk& chunk : std::as_const(other.chunks)) {
            chunk.block->shared.store(true);
            const std::uint64_t length = chunkLength(chunk);
            chunks.append(Chunk{vertexCount, chunk.block, chunk.blockOffset, chunk.vertexCount});
            vertexCount += length;
        }
    }

    // Appends `count` vertices of `other` from `first`: whole blocks are
    // shared, whole segments copied as records, the rest vertex by vertex.
    void appendRange(const SharedVertexArray& other, std::uint64_t first, std::uint64_t count)
    {
        if (&other == this) {
            throw std::logic_error("Self range append");
        }
        if (!callbackSnapshot()) {
            adoptCallback(other);
        }
        if (first > other.vertexCount || count > other.vertexCount - first) {
            throw std::out_of_range("Shared range");
        }
        std::uint64_t position = first;
        std::uint64_t remaining = count;
        while (remaining > 0) {
            const Chunk& source = other.chunks.at(other.chunkIndexForVertex(position));
            const std::uint64_t inChunk = position - source.firstVertex;
            const std::uint64_t start = source.blockOffset + inChunk;
            const std::uint64_t span = std::min(chunkLength(source) - inChunk, remaining);
            const std::shared_ptr<Block>& block = source.block;
            if (start == 0 && span == block->vertexCount()) {
                block->shared.store(true);
                chunks.append(Chunk{vertexCount, block, 0, 0});
                vertexCount += span;
            } else if (block->segmentExpanded && start % 6 == 0 && span % 6 == 0) {
                appendSegments(*block, start, span, remaining);
            } else {
                for (std::uint64_t i = 0; i < span; ++i) {
                    appendVertex(block->vertexAt(start + i));
                }
            }
            position += span;
            remaining -= span;
        }
    }

    // Copies the vertices [first, last) of `source` in before `position`.
    // A failed insert leaves this array as it was.
    void insert(std::uint64_t position, const SharedVertexArray& source, std::uint64_t first, std::uint64_t last)
    {
        if (position > vertexCount) {
            throw std::out_of_range("Vertex offset");
        }
        if (first > last || last > source.vertexCount) {
            throw std::out_of_range("Shared range");
        }
        if (position == vertexCount) {
            appendCopiesAtEnd(source, first, last);
            return;
        }
        SharedVertexArray result;
        result.adoptCallback(*this);
        for (std::uint64_t i = 0; i < position; ++i) {
            result.appendVertex(vertexAt(i));
        }
        for (std::uint64_t i = first; i < last; ++i) {
            result.appendVertex(source.vertexAt(i));
        }
        for (std::uint64_t i = position; i < vertexCount; ++i) {
            result.appendVertex(vertexAt(i));
        }
        *this = std::move(result);
    }

    // Sets the colour bytes of [first, first + count). Whole shared blocks go
    // through the block's memo, so arrays that share a block and receive the
    // same colour end up sharing one recoloured block.
    void recolor(std::uint64_t first, std::uint64_t count, float r, float g, float b)
    {
        if (first > vertexCount || count > vertexCount - first) {
            throw std::out_of_range("Color range");
        }
        if (count == 0) {
            return;
        }
        contiguousCopy.reset();
        const std::array<std::uint8_t, 3> bytes{
            GlobeRuntime::unitFloatToByte(r), GlobeRuntime::unitFloatToByte(g), GlobeRuntime::unitFloatToByte(b)};
        std::uint64_t position = first;
        std::uint64_t remaining = count;
        qsizetype index = chunkIndexForVertex(first);
        while (remaining > 0) {
            const Chunk& chunk = chunks.at(index);
            const std::uint64_t inChunk = position - chunk.firstVertex;
            const std::uint64_t start = chunk.blockOffset + inChunk;
            const std::uint64_t span = std::min(chunkLength(chunk) - inChunk, remaining);
            if (!hasColor(*chunk.block, start, span, bytes)) {
                if (start == 0 && span == chunk.block->vertexCount()) {
                    recolorWholeBlock(index, r, g, b, bytes);
                } else if (chunk.block->segmentExpanded && start % 6 == 0 && span % 6 == 0) {
                    // Whole segments: their records take the colour and stay segments.
                    Block& block = mutableSegmentChunk(index);
                    for (std::uint64_t i = start / 3; i < (start + span) / 3; ++i) {
                        auto& color = block.records[static_cast<std::size_t>(i)].color;
                        std::copy(bytes.begin(), bytes.end(), color.begin());
                    }
                } else {
                    Block& block = mutableChunk(index);
                    for (std::uint64_t i = start; i < start + span; ++i) {
                        auto& color = block.records[static_cast<std::size_t>(i)].color;
                        std::copy(bytes.begin(), bytes.end(), color.begin());
                    }
                }
            }
            position += span;
            remaining -= span;
            ++index;
        }
    }

    void clear()
    {
        chunks.clear();
        vertexCount = 0;
        contiguousCopy.reset();
    }

    // The vertexCount vertices one after another: the block's own storage for
    // one plain chunk, else a copy kept while its length is the vertex count.
    // The copy is leased from this array's admission (else the first
    // block's) and a refusal throws, leaving the array as it was. The one
    // const member that writes (its cache): call it on the array's own
    // thread only. Null for an empty array.
    const Vertex* contiguousData() const
    {
        if (vertexCount == 0) {
            return nullptr;
        }
        if (chunks.size() == 1) {
            const Chunk& only = chunks.constFirst();
            if (!only.block->segmentExpanded) {
                return only.block->records.data() + only.blockOffset;
            }
        }
        if (contiguousCopy && contiguousCopy->vertices.size() == vertexCount) {
            return contiguousCopy->vertices.data();
        }
        auto copy = std::make_unique<ContiguousCopy>();
        if (const Admission function = callbackSnapshot()) {
            copy->lease = function(vertexCount * sizeof(Vertex) + blockOverheadBytes);
            if (!copy->lease) {
                throw typename SharedVertexArrayDetail::AdmissionErrorOf<Vertex>::type(
                    "Shared vector memory budget exhausted while allocating geometry.");
            }
        }
        copy->vertices.reserve(static_cast<std::size_t>(vertexCount));
        for (const Chunk& chunk : chunks) {
            const Block& block = *chunk.block;
            const std::uint64_t length = chunkLength(chunk);
            if (block.segmentExpanded) {
                for (std::uint64_t i = 0; i < length; ++i) {
                    copy->vertices.push_back(block.vertexAt(chunk.blockOffset + i));
                }
            } else {
                const auto first = block.records.begin() + static_cast<std::ptrdiff_t>(chunk.blockOffset);
                copy->vertices.insert(copy->vertices.end(), first, first + static_cast<std::ptrdiff_t>(length));
            }
        }
        contiguousCopy = std::move(copy);
        return contiguousCopy->vertices.data();
    }

    // Views `count` vertices of `source` from `first` without copying them;
    // the blocks become shared and contiguous ranges of one block extend one
    // entry.
    void appendView(const SharedVertexArray& source, std::uint64_t first, std::uint64_t count)
    {
        if (&source == this) {
            throw std::logic_error("Self view append");
        }
        if (first > source.vertexCount || count > source.vertexCount - first) {
            throw std::out_of_range("Shared view");
        }
        if (!admission) {
            admission = source.callbackSnapshot();
        }
        std::uint64_t position = first;
        std::uint64_t remaining = count;
        while (remaining > 0) {
            const Chunk& from = source.chunks.at(source.chunkIndexForVertex(position));
            const std::uint64_t inChunk = position - from.firstVertex;
            const std::uint64_t start = from.blockOffset + inChunk;
            const std::uint64_t n = std::min(remaining, chunkLength(from) - inChunk);
            from.block->shared.store(true);
            if (!chunks.isEmpty() && chunks.constLast().block == from.block
                && chunks.constLast().blockOffset + chunkLength(chunks.constLast()) == start) {
                Chunk& last = chunks.last();
                last.vertexCount = chunkLength(last) + n;
            } else {
                chunks.append(Chunk{vertexCount, from.block, start, n});
            }
            vertexCount += n;
            position += n;
            remaining -= n;
        }
    }

    // Seals the blocks of entries [firstEntry, lastEntry) that only this
    // array holds: six-corner runs of whole segments become segment records,
    // other blocks drop unused capacity. Blocks done before a refusal stay
    // converted.
    void compact(const Admission& fallback, qsizetype firstEntry, qsizetype lastEntry)
    {
        chunks.detach(); // a list shared with a copy hides the other holder
        const qsizetype end = std::min(lastEntry, chunks.size());
        for (qsizetype i = std::max<qsizetype>(firstEntry, 0); i < end; ++i) {
            const std::shared_ptr<Block>& block = chunks.at(i).block;
            if (block->shared.load() || (block->segmentExpanded && !block->segmentsOpen) || !viewedOnlyHere(block)) {
                continue;
            }
            Block& b = *block;
            const std::size_t size = b.records.size();
            if (b.segmentsOpen) {
                // Already segment records: sealed and paid for as a converted block is.
                admitCompaction(b, fallback, size * sizeof(Vertex));
                std::vector<Vertex> fitted;
                if (b.records.capacity() > size) {
                    fitted.assign(b.records.begin(), b.records.end());
                }
                std::lock_guard<std::mutex> guard(b.mutex);
                if (b.records.capacity() > size) {
                    b.records.swap(fitted);
                }
                b.segmentsOpen = false;
            } else if (size != 0 && size % 6 == 0 && holdsWholeSegments(b)) {
                std::vector<Vertex> segments;
                admitCompaction(b, fallback, (size / 3) * sizeof(Vertex));
                segments.reserve(size / 3);
                for (std::size_t k = 0; k < size; k += 6) {
                    segments.push_back(b.records[k]);
                    segments.push_back(b.records[k + 2]);
                }
                std::lock_guard<std::mutex> guard(b.mutex);
                b.records.swap(segments);
                b.segmentExpanded = true;
            } else if (b.records.capacity() > size) {
                admitCompaction(b, fallback, size * sizeof(Vertex));
                std::vector<Vertex> fitted(b.records.begin(), b.records.end());
                std::lock_guard<std::mutex> guard(b.mutex);
                b.records.swap(fitted);
            }
        }
    }

    // Whether `count` vertices of `a` from `aStart` equal those of `b` from
    // `bStart`, byte for byte as drawn; ranges over one block at one offset
    // are equal without reading them.
    static bool sameVertices(const SharedVertexArray& a, std::uint64_t aStart, const SharedVertexArray& b,
        std::uint64_t bStart, std::uint64_t count)
    {
        if (aStart > a.vertexCount || count > a.vertexCount - aStart || bStart > b.vertexCount
            || count > b.vertexCount - bStart) {
            return false;
        }
        std::uint64_t remaining = count;
        std::uint64_t pa = aStart;
        std::uint64_t pb = bStart;
        while (remaining > 0) {
            const Chunk& ca = a.chunks.at(a.chunkIndexForVertex(pa));
            const Chunk& cb = b.chunks.at(b.chunkIndexForVertex(pb));
            const std::uint64_t ia = pa - ca.firstVertex;
            const std::uint64_t ib = pb - cb.firstVertex;
            const std::uint64_t n = std::min({remaining, chunkLength(ca) - ia, chunkLength(cb) - ib});
            const std::uint64_t sa = ca.blockOffset + ia;
            const std::uint64_t sb = cb.blockOffset + ib;
            if (!(ca.block == cb.block && sa == sb)) {
                const Block& ba = *ca.block;
                const Block& bb = *cb.block;
                if (!ba.segmentExpanded && !bb.segmentExpanded) {
                    if (std::memcmp(ba.records.data() + sa, bb.records.data() + sb, n * sizeof(Vertex)) != 0) {
                        return false;
                    }
                } else {
                    for (std::uint64_t k = 0; k < n; ++k) {
                        const Vertex va = ba.vertexAt(sa + k);
                        const Vertex vb = bb.vertexAt(sb + k);
                        if (std::memcmp(&va, &vb, sizeof(Vertex)) != 0) {
                            return false;
                        }
                    }
                }
            }
            pa += n;
            pb += n;
            remaining -= n;
        }
        return true;
    }

    Chunk& lastChunk()
    {
        if (chunks.isEmpty()) {
            throw std::out_of_range("Vertex offset");
        }
        return chunks.last();
    }

    // The block of chunk `index`, cloned first unless only this chunk holds
    // it, it is not shared and it is plain.
    Block& mutableChunk(qsizetype index)
    {
        if (index < 0 || index >= chunks.size()) {
            throw std::out_of_range("Vertex offset");
        }
        contiguousCopy.reset(); // a write through the block would leave it stale
        Chunk& chunk = chunks[index];
        if (soleOwner(chunk.block) && !chunk.block->shared.load() && !chunk.block->segmentExpanded) {
            return *chunk.block;
        }
        const std::shared_ptr<Block> source = chunk.block; // outlives its lock
        std::lock_guard<std::mutex> guard(source->mutex);
        chunk.block = source->cloneBlock();
        return *chunk.block;
    }

    QList<Chunk> chunks;
    std::uint64_t vertexCount = 0;
    Admission admission;

private:
    // The last block, where its chunk spans it whole and only this array
    // holds it, so that records may be added to it; else null. Detaches the
    // chunk list first: a copy sharing the list shares the chunk, and the
    // use count only shows it once each list has its own.
    Block* growableLastBlock()
    {
        if (chunks.isEmpty()) {
            return nullptr;
        }
        Chunk& last = chunks.last();
        return last.blockOffset == 0 && last.vertexCount == 0 && soleOwner(last.block) && !last.block->shared.load()
            ? last.block.get()
            : nullptr;
    }

    // The segment block of chunk `index` for writing its records in place,
    // copied first (records as stored) unless only this chunk holds it and
    // it is not shared.
    Block& mutableSegmentChunk(qsizetype index)
    {
        contiguousCopy.reset();
        Chunk& chunk = chunks[index];
        if (soleOwner(chunk.block) && !chunk.block->shared.load()) {
            return *chunk.block;
        }
        const std::shared_ptr<Block> source = chunk.block; // outlives its lock
        std::lock_guard<std::mutex> guard(source->mutex);
        chunk.block = source->cloneRecords();
        return *chunk.block;
    }

    // The copy contiguousData keeps, released with its lease.
    struct ContiguousCopy {
        std::shared_ptr<void> lease; // freed after the vertices
        std::vector<Vertex> vertices;
    };
    mutable std::unique_ptr<ContiguousCopy> contiguousCopy;

    // True when every holder of `block` is an entry of this array.
    bool viewedOnlyHere(const std::shared_ptr<Block>& block) const
    {
        long entries = 0;
        for (const Chunk& chunk : chunks) {
            if (chunk.block == block) {
                ++entries;
            }
        }
        if (block.use_count() != entries) {
            return false;
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        return true;
    }

    // Every six records are the corners one segment record expands to.
    static bool holdsWholeSegments(const Block& block)
    {
        if constexpr (std::is_same_v<Vertex, GlobeRenderVertex<GlobeVectorVertexTag>>) {
            for (std::size_t k = 0; k < block.records.size(); k += 6) {
                const SegmentRecord segment{block.records[k], block.records[k + 2]};
                for (std::size_t c = 0; c < 6; ++c) {
                    const Vertex corner = segment.corner(c);
                    if (std::memcmp(&corner, &block.records[k + c], sizeof(Vertex)) != 0) {
                        return false;
                    }
                }
            }
            return true;
        } else {
            return false;
        }
    }

    // Pays for the storage a compaction allocates before it is allocated.
    static void admitCompaction(Block& block, const Admission& fallback, std::uint64_t newBytes)
    {
        if (block.admission) {
            std::shared_ptr<void> lease = block.admission(newBytes + blockOverheadBytes);
            if (!lease) {
                throw typename SharedVertexArrayDetail::AdmissionErrorOf<Vertex>::type(
                    "Shared vector memory budget exhausted while allocating geometry.");
            }
            std::lock_guard<std::mutex> guard(block.mutex);
            block.capacityLease.swap(lease);
            block.extraLeases.clear();
        } else if (fallback) {
            std::shared_ptr<void> lease
                = fallback(block.records.capacity() * sizeof(Vertex) + blockOverheadBytes + newBytes);
            if (!lease) {
                throw typename SharedVertexArrayDetail::AdmissionErrorOf<Vertex>::type(
                    "Shared vector memory budget exhausted while allocating geometry.");
            }
            std::lock_guard<std::mutex> guard(block.mutex);
            block.extraLeases.push_back(std::move(lease));
        }
    }

    // True when `block` has no other holder. The acquire fence orders our
    // writes after the reads of a holder that has just let go on another thread.
    static bool soleOwner(const std::shared_ptr<Block>& block)
    {
        if (block.use_count() != 1) {
            return false;
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        return true;
    }

    static bool hasColor(const Block& block, std::uint64_t start, std::uint64_t span,
        const std::array<std::uint8_t, 3>& bytes)
    {
        for (std::uint64_t i = start; i < start + span; ++i) {
            const Vertex vertex = block.vertexAt(i);
            if (!std::equal(bytes.begin(), bytes.end(), vertex.color.begin())) {
                return false;
            }
        }
        return true;
    }

    void recolorWholeBlock(qsizetype index, float r, float g, float b, const std::array<std::uint8_t, 3>& bytes)
    {
        const std::shared_ptr<Block> source = chunks.at(index).block; // outlives its lock
        std::lock_guard<std::mutex> guard(source->mutex);
        std::shared_ptr<Block> result;
        for (const auto& slot : source->recolorMemo) {
            if (slot.r == r && slot.g == g && slot.b == b) {
                result = slot.result.lock();
                if (result) {
                    break;
                }
            }
        }
        if (!result) {
            // Segment records keep their form: the colour of a segment's six
            // corners is that of its two records.
            result = source->cloneRecords();
            for (Vertex& vertex : result->records) {
                std::copy(bytes.begin(), bytes.end(), vertex.color.begin());
            }
            result->shared.store(true);
            auto& memo = source->recolorMemo;
            auto slot = std::find_if(memo.begin(), memo.end(),
                [](const typename Block::RecolorSlot& entry) { return entry.result.expired(); });
            if (slot == memo.end()) {
                slot = memo.begin() + static_cast<std::ptrdiff_t>(source->recolorCursor % memo.size());
            }
            *slot = typename Block::RecolorSlot{r, g, b, result};
            ++source->recolorCursor;
        }
        source->shared.store(true);
        chunks[index].block = std::move(result);
    }

    // Whole segments of `source` from expanded vertex `start`, `span`
    // vertices, into segment blocks of this array.
    void appendSegments(const Block& source, std::uint64_t start, std::uint64_t span, std::uint64_t remaining)
    {
        std::uint64_t copied = 0;
        while (copied < span) {
            Block* target = growableLastBlock();
            if (target != nullptr && (!target->segmentExpanded || target->vertexCount() >= maxBlockVertices)) {
                target = nullptr;
            }
            std::shared_ptr<Block> created;
            if (target == nullptr) {
                created = std::make_shared<Block>();
                created->admission = callbackSnapshot();
                created->segmentExpanded = true;
                created->reserve(std::min(remaining - copied, maxBlockVertices) / 3);
                target = created.get();
            }
            const std::uint64_t room = (maxBlockVertices - target->vertexCount()) / 6;
            const std::uint64_t segments = std::min((span - copied) / 6, room);
            const std::uint64_t needed = target->records.size() + 2 * segments;
            if (target->records.capacity() < needed) {
                const std::uint64_t grown = std::max<std::uint64_t>(needed, 2 * target->records.capacity());
                target->reserve(std::min<std::uint64_t>(grown, maxBlockVertices / 3));
            }
            const auto from = source.records.begin() + static_cast<std::ptrdiff_t>((start + copied) / 3);
            target->records.insert(target->records.end(), from, from + static_cast<std::ptrdiff_t>(2 * segments));
            if (created) {
                chunks.append(Chunk{vertexCount, std::move(created), 0, 0});
            }
            vertexCount += 6 * segments;
            copied += 6 * segments;
        }
    }

    // Appends copies one by one; on a failure the array is cut back to
    // where it was.
    void appendCopiesAtEnd(const SharedVertexArray& source, std::uint64_t first, std::uint64_t last)
    {
        const qsizetype oldChunks = chunks.size();
        const std::uint64_t oldCount = vertexCount;
        // A raw pointer: holding the block would make every append clone it.
        Block* oldLast = chunks.isEmpty() ? nullptr : chunks.constLast().block.get();
        const std::size_t oldRecords = oldLast ? oldLast->records.size() : 0;
        try {
            for (std::uint64_t i = first; i < last; ++i) {
                appendVertex(source.vertexAt(i));
            }
        } catch (...) {
            while (chunks.size() > oldChunks) {
                chunks.removeLast();
            }
            if (oldLast && oldLast->records.size() > oldRecords) {
                oldLast->records.erase(oldLast->records.begin() + static_cast<std::ptrdiff_t>(oldRecords),
                    oldLast->records.end());
            }
            vertexCount = oldCount;
            throw;
        }
    }
};

} // namespace Vantrel3D
