// Byte accounting of the draw cache: what a cell's meshes add beyond blocks
// that other leases already pay for, the leases that admit it, and the bytes
// of entries with blocks shared between them counted once.
#include "globe/cells/VectorCellDrawAccounting.h"
#include "globe/vector/VectorMeshInstances.h"

#include "viewer3d/geometry/VectorSourceCacheBudget.h"

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

namespace {

using Vertex = GlobeRenderVertex<GlobeVectorVertexTag>;

QString number(std::uint64_t value)
{
    return QString::number(value);
}

void addBlocks(const std::shared_ptr<VectorRenderMesh>& mesh, std::unordered_set<const void*>& blocks)
{
    if (mesh) {
        // Read only: the mesh is a resident snapshot's, shared with other
        // threads, and a non-const walk would detach its chunk list.
        for (const auto& chunk : std::as_const(mesh->vertices.chunks)) {
            blocks.insert(chunk.block.get());
        }
    }
}

} // namespace

VectorCellDrawCache::DrawAccounting::BlockFacts VectorCellDrawCache::DrawAccounting::blockFacts(const Block& block)
{
    std::lock_guard<std::mutex> guard(block.mutex);
    return {static_cast<std::uint64_t>(block.records.size()) * sizeof(Vertex),
        block.capacityLease != nullptr || !block.extraLeases.empty()};
}

void VectorCellDrawCache::DrawAccounting::BlockFigures::add(const VectorRenderMesh& mesh)
{
    for (const auto& chunk : mesh.vertices.chunks) {
        const Block& block = *chunk.block;
        std::lock_guard<std::mutex> guard(block.mutex);
        ++occurrences;
        storageSum += meshRecordBytes + static_cast<std::uint64_t>(block.records.capacity()) * sizeof(Vertex);
        payloadSum += static_cast<std::uint64_t>(block.records.size()) * sizeof(Vertex);
    }
}

QString VectorCellDrawCache::DrawAccounting::chunkDeniedMessage(const ChunkDenial& d)
{
    // Built by concatenation: a cell key is outside text and must not be
    // read as a placeholder.
    return QStringLiteral("Shared chunk presentation budget exceeded: cell=") + d.cell
        + QStringLiteral(" chunkBytes=") + number(d.chunkBytes) + QStringLiteral(" aggregateNewBytes=")
        + number(d.aggregateNewBytes) + QStringLiteral(" rootBytes=") + number(d.rootBytes)
        + QStringLiteral(" cacheBytes=") + number(d.cacheBytes) + QStringLiteral(" snapshotBytes=")
        + number(d.snapshotBytes) + QStringLiteral(" presentationBudgetBytes=") + number(d.presentationBudgetBytes)
        + QStringLiteral(" oldEntryEstimatedBytes=") + number(d.oldEntryEstimatedBytes)
        + QStringLiteral(" oldEntries=") + number(d.oldEntries) + QStringLiteral(" preparedEntries=")
        + number(d.preparedEntries) + QStringLiteral("; retained coverage is still pinned.")
        + QStringLiteral(" sourceBlockOccurrences=") + number(d.source.occurrences)
        + QStringLiteral(" sourceStorageSum=") + number(d.source.storageSum) + QStringLiteral(" sourcePayloadSum=")
        + number(d.source.payloadSum) + QStringLiteral(" drawBlockOccurrences=") + number(d.draw.occurrences)
        + QStringLiteral(" drawStorageSum=") + number(d.draw.storageSum) + QStringLiteral(" drawPayloadSum=")
        + number(d.draw.payloadSum) + QStringLiteral(" (sums include shared aliases).");
}

QString VectorCellDrawCache::DrawAccounting::payloadDeniedMessage(const PayloadDenial& d)
{
    return QStringLiteral("Cell draw retained-payload budget exceeded: cell=") + d.cell
        + QStringLiteral(" preparedBytes=") + number(d.preparedBytes) + QStringLiteral(" cellBytes=")
        + number(d.cellBytes) + QStringLiteral(" limitBytes=") + number(d.limitBytes)
        + QStringLiteral(" preparedCells=") + number(d.preparedCells) + QStringLiteral(" desiredCells=")
        + number(d.desiredCells) + QStringLiteral(" sourceBytes=") + number(d.sourceBytes)
        + QStringLiteral(" presentationBytes=") + number(d.presentationBytes)
        + QStringLiteral(" candidateSourceBytes=") + number(d.candidateSourceBytes) + QLatin1Char('.');
}

VectorCellDrawCache::DrawAccounting::DrawAccounting(const VectorImportResult& source)
{
    addBlocks(source.mesh, sourceBlocks);
    addBlocks(source.baseMesh, sourceBlocks);
}

void VectorCellDrawCache::DrawAccounting::accountMesh(const VectorRenderMesh& mesh, bool reused)
{
    const std::uint64_t s0 = storageBytes;
    const std::uint64_t a0 = accountedPayload;
    storageBytes += meshRecordBytes;
    std::vector<BlockFacts> facts;
    facts.reserve(static_cast<std::size_t>(mesh.vertices.chunks.size()));
    for (const auto& chunk : mesh.vertices.chunks) {
        facts.push_back(blockFacts(*chunk.block));
        storageBytes += facts.back().bytes;
    }
    for (qsizetype i = 0; i < mesh.vertices.chunks.size(); ++i) {
        const void* block = mesh.vertices.chunks.at(i).block.get();
        const auto [bytes, leased] = facts[static_cast<std::size_t>(i)];
        const bool inSource = sourceBlocks.count(block) != 0;
        const bool inDraw = drawBlocks.count(block) != 0;
        if (inSource || inDraw) {
            aliasPayload += bytes;
        }
        if (inSource && !inDraw) {
            sourceAliasBytes += bytes;
        }
        if (inSource) {
            if (!leased) {
                pinnedMeshes.insert(&mesh);
            }
            accountedPayload += bytes;
            drawBlocks.insert(block);
        } else if (inDraw) {
            accountedPayload += bytes;
        } else {
            // A leased block is paid for already; an unleased one is new.
            if (leased) {
                accountedPayload += bytes;
            }
            drawBlocks.insert(block);
        }
    }
    for (const auto& record : mesh.features) {
        storageBytes += 88
            + 2 * static_cast<std::uint64_t>(record.layerId.size() + record.featureKey.size() + record.spatialKey.size());
    }
    for (const auto& label : mesh.labelRecords) {
        storageBytes += 64 + 2 * static_cast<std::uint64_t>(label.text.size());
    }
    for (const auto& image : mesh.labelImages) {
        storageBytes += 32 + static_cast<std::uint64_t>(image.pixels.size());
    }
    if (!reused) {
        const std::uint64_t added = (storageBytes - s0) - (accountedPayload - a0);
        aggregateNewBytes += added;
        newBytes[&mesh] = added;
    }
}

bool VectorCellDrawCache::DrawAccounting::leaseChunk(std::shared_ptr<const VectorRenderMesh>& mesh,
    const std::shared_ptr<VectorSourceCacheBudget>& budget, const std::shared_ptr<const VectorImportResult>& resident,
    const std::shared_ptr<void>& metadataLease, const std::function<QString(std::uint64_t)>& deniedMessage,
    QString& error) const
{
    const auto found = newBytes.find(mesh.get());
    const std::uint64_t bytes = found == newBytes.end() ? 0 : found->second;
    std::shared_ptr<void> lease = budget ? budget->tryAcquire(bytes) : nullptr;
    if (!lease) {
        error = deniedMessage(bytes);
        return false;
    }
    const bool pinned = pinnedMeshes.count(mesh.get()) != 0;
    auto owner = std::make_shared<PresentationOwner>(
        PresentationOwner{std::move(lease), pinned ? resident : nullptr, metadataLease});
    auto copy = std::make_shared<VectorRenderMesh>(*mesh);
    copy->owner = std::move(owner);
    mesh = std::move(copy);
    return true;
}

void VectorCellDrawCache::DrawAccounting::collectBlocks(const VectorRenderMesh* mesh, std::vector<const Block*>& blocks)
{
    if (mesh != nullptr) {
        for (const auto& chunk : mesh->vertices.chunks) {
            blocks.push_back(chunk.block.get());
        }
    }
}

void VectorCellDrawCache::DrawAccounting::keepDistinct(std::vector<const Block*>& blocks)
{
    // Linear probing in a table at least twice the list: an entry holds a
    // few hundred blocks, which this dedups faster than sorting them.
    unsigned bits = 4;
    while ((std::size_t{1} << bits) < 2 * blocks.size()) {
        ++bits;
    }
    const std::size_t mask = (std::size_t{1} << bits) - 1;
    std::vector<const Block*> table(mask + 1, nullptr);
    std::size_t kept = 0;
    for (const Block* block : blocks) {
        const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(block));
        std::size_t slot = static_cast<std::size_t>((address >> 4) * 0x9E3779B97F4A7C15ull >> (64 - bits));
        while (table[slot] != nullptr && table[slot] != block) {
            slot = (slot + 1) & mask;
        }
        if (table[slot] == nullptr) {
            table[slot] = block;
            blocks[kept++] = block;
        }
    }
    blocks.resize(kept);
}

std::uint64_t VectorCellDrawCache::uniqueEntryBytes(const Entry& entry, QSet<const void*>& seen)
{
    // The entry's distinct blocks: a block repeated within the entry is looked
    // at once, and their order does not change the result.
    std::vector<const DrawAccounting::Block*> blocks;
    if (entry.pinnedResult) {
        const VectorImportResult& pinned = *entry.pinnedResult;
        DrawAccounting::collectBlocks(pinned.mesh.get(), blocks);
        if (pinned.baseMesh != pinned.mesh) { // usually one mesh: its blocks once are enough
            DrawAccounting::collectBlocks(pinned.baseMesh.get(), blocks);
        }
        DrawAccounting::collectBlocks(pinned.labelMesh.get(), blocks);
    }
    for (const auto& chunk : entry.chunks) {
        DrawAccounting::collectBlocks(chunk.get(), blocks);
    }
    DrawAccounting::collectBlocks(entry.labelMesh.get(), blocks);
    DrawAccounting::keepDistinct(blocks);

    std::uint64_t bytes = entry.estimatedBytes;
    for (const DrawAccounting::Block* block : blocks) {
        // An insert that leaves the size unchanged found the block there.
        const qsizetype before = seen.size();
        seen.insert(block);
        if (seen.size() == before) {
            bytes -= DrawAccounting::blockFacts(*block).bytes;
        }
    }
    return bytes;
}

std::uint64_t VectorCellDrawCache::retainedBytes() const
{
    QSet<const void*> seen;
    std::uint64_t total = 0;
    for (const Entry& entry : m_entries) {
        total += uniqueEntryBytes(entry, seen);
    }
    return total;
}

} // namespace Vantrel3D::GlobeRuntime
