#pragma once

// What a rebuilt cell's meshes add to memory beyond the blocks other leases
// already pay for, and the leases that admit it. Only the draw cache uses it.

#include "globe/cells/VectorCellDrawCache.h"

#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

class VectorSourceCacheBudget;

struct VectorCellDrawCache::DrawAccounting {
    // Record sizes the estimate charges.
    static constexpr std::uint64_t metadataBytes = 4096;
    static constexpr std::uint64_t meshRecordBytes = 352;

    // The vertex bytes of a block and whether a lease of its own pays for it.
    struct BlockFacts {
        std::uint64_t bytes = 0;
        bool leased = false;
    };
    using Block = SharedVertexArray<GlobeRenderVertex<GlobeVectorVertexTag>>::Block;
    static BlockFacts blockFacts(const Block& block);

    // Block occurrences of meshes, every entry of their block lists counted.
    struct BlockFigures {
        std::uint64_t occurrences = 0;
        std::uint64_t storageSum = 0; // record plus block capacity per entry
        std::uint64_t payloadSum = 0; // vertex bytes per entry
        void add(const VectorRenderMesh& mesh);
    };

    // The figures of a refused chunk lease, in message order.
    struct ChunkDenial {
        QString cell;
        std::uint64_t chunkBytes = 0;
        std::uint64_t aggregateNewBytes = 0;
        std::uint64_t rootBytes = 0;
        std::uint64_t cacheBytes = 0;
        std::uint64_t snapshotBytes = 0;
        std::uint64_t presentationBudgetBytes = 0;
        std::uint64_t oldEntryEstimatedBytes = 0;
        std::uint64_t oldEntries = 0;
        std::uint64_t preparedEntries = 0;
        BlockFigures source;
        BlockFigures draw;
    };
    static QString chunkDeniedMessage(const ChunkDenial& denial);

    // The figures of an entry over the update's byte limit, in message order.
    struct PayloadDenial {
        QString cell;
        std::uint64_t preparedBytes = 0;
        std::uint64_t cellBytes = 0;
        std::uint64_t limitBytes = 0;
        std::uint64_t preparedCells = 0;
        std::uint64_t desiredCells = 0;
        std::uint64_t sourceBytes = 0;
        std::uint64_t presentationBytes = 0;
        std::uint64_t candidateSourceBytes = 0;
    };
    static QString payloadDeniedMessage(const PayloadDenial& denial);

    // Appends the block of every entry of the mesh's block list.
    static void collectBlocks(const VectorRenderMesh* mesh, std::vector<const Block*>& blocks);
    // Keeps the first occurrence of every block, in order.
    static void keepDistinct(std::vector<const Block*>& blocks);

    // Starts a cell whose meshes may view the blocks of `source`'s meshes.
    explicit DrawAccounting(const VectorImportResult& source);

    void accountMesh(const VectorRenderMesh& mesh, bool reused);

    // Replaces `mesh` by a copy whose owner holds the lease of its new bytes;
    // on a refusal sets `error` to `deniedMessage(bytes)` and returns false.
    bool leaseChunk(std::shared_ptr<const VectorRenderMesh>& mesh,
        const std::shared_ptr<VectorSourceCacheBudget>& budget,
        const std::shared_ptr<const VectorImportResult>& resident, const std::shared_ptr<void>& metadataLease,
        const std::function<QString(std::uint64_t)>& deniedMessage, QString& error) const;

    std::uint64_t storageBytes = metadataBytes;
    std::uint64_t accountedPayload = 0;
    std::uint64_t aliasPayload = 0;
    std::uint64_t sourceAliasBytes = 0;
    std::uint64_t aggregateNewBytes = metadataBytes;
    std::unordered_set<const void*> sourceBlocks;
    std::unordered_set<const void*> drawBlocks;
    std::unordered_set<const VectorRenderMesh*> pinnedMeshes;
    std::unordered_map<const VectorRenderMesh*, std::uint64_t> newBytes;
};

} // namespace Vantrel3D::GlobeRuntime
