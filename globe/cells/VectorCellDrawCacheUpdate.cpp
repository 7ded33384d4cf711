// The draw cache's update: each shown cell keeps its entry, is recoloured or
// is presented and chunked again; the new table is installed whole.
#include "globe/cells/VectorCellDrawAccounting.h"
#include "globe/cells/VectorCellDrawCache.h"
#include "globe/cells/VectorCellResidency.h"
#include "globe/cells/VectorCellView.h"
#include "globe/vector/VectorMeshInstances.h"
#include "globe/cells/VectorSpatialMeshes.h"
#include "globe/vector/VectorPresentation.h"

#include "viewer3d/geometry/VectorSourceCacheBudget.h"

#include <QColor>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>
#include <exception>
#include <utility>

namespace Vantrel3D::GlobeRuntime {

namespace {

constexpr std::uint64_t chunkVertexLimit = 32766;
constexpr std::uint64_t restyleBaseBytes = 512;

const QString fillKey = QStringLiteral("fill");
const QString labelsKey = QStringLiteral("labels");
const QString categoryFieldKey = QStringLiteral("categoryField");
const QString baseColorKey = QStringLiteral("baseColor");

QByteArray compactKey(const QJsonObject& style, const VectorRenderMesh::Style& mesh, const QString& layerId)
{
    const QJsonArray parts{style, static_cast<double>(mesh.lineWidth), static_cast<double>(mesh.pointSize),
        static_cast<double>(mesh.opacity), layerId};
    return QJsonDocument(parts).toJson(QJsonDocument::Compact);
}

bool ownsFeature(const QList<QString>& ownership, const QString& featureKey)
{
    return std::binary_search(ownership.cbegin(), ownership.cend(), featureKey);
}

std::vector<VectorPolygon> ownedPolygons(const std::vector<VectorPolygon>& polygons, const QList<QString>& own)
{
    std::vector<VectorPolygon> kept;
    for (const VectorPolygon& polygon : polygons) {
        if (ownsFeature(own, polygon.key)) {
            kept.push_back(polygon);
        }
    }
    return kept;
}

} // namespace

struct VectorCellDrawCache::UpdateRun {
    UpdateRun(VectorCellDrawCache& owner, const VectorCellResidency& cellResidency, const QList<QString>& cellList,
        const VectorImportResult& publishedView, const QString& layer, const std::atomic<bool>* cancelFlag,
        const Membership& ownership, std::shared_ptr<VectorSourceCacheBudget> leasingBudget)
        : cache(owner)
        , residency(cellResidency)
        , cells(cellList)
        , view(publishedView)
        , layerId(layer)
        , cancel(cancelFlag)
        , membership(ownership)
        , budget(std::move(leasingBudget))
    {
    }

    VectorCellDrawCache& cache;
    const VectorCellResidency& residency;
    const QList<QString>& cells;
    const VectorImportResult& view;
    const QString& layerId;
    const std::atomic<bool>* cancel;
    const Membership& membership;
    std::shared_ptr<VectorSourceCacheBudget> budget; // every lease of the update comes from it
    QJsonObject style;
    VectorRenderMesh::Style meshStyle; // line width, point size and opacity of the view
    QByteArray styleBase;
    QByteArray geometryBase;
    bool fill = false;
    bool labels = false;
    bool categories = false;

    VectorLabelBudget remaining;
    QMap<QString, Entry> entries;
    MeshList output;
    QSet<const void*> updateBlocks;
    std::uint64_t preparedBytes = 0;
    std::uint64_t sourceBytes = 0;
    std::uint64_t presentationBytes = 0;
    const char* stage = "ownership";

    bool cancelled() const { return cancel != nullptr && cancel->load(); }

    QString cellError(const QString& key, const QString& text) const
    {
        return QStringLiteral("Cell ") + key + QStringLiteral(" stage=") + QLatin1String(stage)
            + QStringLiteral(": ") + text;
    }

    // One cell into `entries` and `output`; false with `error` set on failure.
    bool prepareCell(const QString& key, QString& error)
    {
        stage = "ownership";
        if (cancelled()) {
            error = QStringLiteral("Cell presentation cancelled.");
            return false;
        }
        const std::shared_ptr<const VectorImportResult> result = residency.currentSnapshot(key);
        if (!result) {
            return true;
        }
        const auto ownIt = membership.ownership.constFind(key);
        if (ownIt == membership.ownership.cend() || ownIt->isEmpty()) {
            return true;
        }
        const QList<QString>& own = *ownIt;
        const QByteArray suffix = QByteArrayLiteral("/labels/") + QByteArray::number(remaining.maxLabels)
            + '/' + QByteArray::number(remaining.maxLabelVertices);
        const QByteArray styleKey = styleBase + suffix;
        const QByteArray geometryKey = geometryBase + suffix;

        const auto oldIt = cache.m_entries.constFind(key);
        const Entry* old = oldIt == cache.m_entries.cend() ? nullptr : &*oldIt;
        const bool sameSource = old != nullptr && old->result.lock() == result && old->ownership == own;

        Entry entry;
        if (sameSource && old->styleKey == styleKey) {
            entry = *old;
        } else if (sameSource && old->geometryKey == geometryKey && !fill && !categories && old->metadataLease) {
            if (!restyle(*old, styleKey, entry, error)) {
                return false;
            }
        } else if (!rebuild(key, result, own, old, styleKey, geometryKey, entry, error)) {
            return false;
        }
        return accept(key, std::move(entry), error);
    }

    // Recolours the chunks of `old` through their packed colour.
    bool restyle(const Entry& old, const QByteArray& styleKey, Entry& entry, QString& error)
    {
        const QColor colour(style.value(baseColorKey).toString());
        if (!colour.isValid()) {
            error = QStringLiteral("Invalid vector color.");
            return false;
        }
        std::shared_ptr<void> lease = budget
            ? budget->tryAcquire(restyleBaseBytes + DrawAccounting::meshRecordBytes * old.chunks.size())
            : nullptr;
        if (!lease) {
            error = QStringLiteral("Shared style metadata budget exceeded.");
            return false;
        }
        const std::uint32_t packed = std::uint32_t(colour.red()) | std::uint32_t(colour.green()) << 8
            | std::uint32_t(colour.blue()) << 16 | 0xffu << 24;
        entry = old;
        entry.styleKey = styleKey;
        for (auto& chunk : entry.chunks) {
            auto copy = std::make_shared<VectorRenderMesh>(*chunk);
            copy->style.packedColor = packed;
            copy->owner = std::make_shared<RestyleOwner>(RestyleOwner{lease, old.chunkOwners.value(chunk->meshKey)});
            chunk = std::move(copy);
        }
        return true;
    }

    bool rebuild(const QString& key, const std::shared_ptr<const VectorImportResult>& result,
        const QList<QString>& own, const Entry* old, const QByteArray& styleKey, const QByteArray& geometryKey,
        Entry& entry, QString& error)
    {
        const bool simple = !fill && !labels && !categories;
        const std::shared_ptr<const VectorRenderMesh> source
            = simple ? std::shared_ptr<const VectorRenderMesh>(result->mesh) : ownedSourceMesh(residency, key, own);
        if (!source) {
            error = QStringLiteral("Unsupported cell draw layout.");
            return false;
        }
        VectorImportResult work = *result;
        auto mesh = std::make_shared<VectorRenderMesh>(*source);
        mesh->style.lineWidth = meshStyle.lineWidth;
        mesh->style.pointSize = meshStyle.pointSize;
        mesh->style.opacity = meshStyle.opacity;
        work.mesh = mesh;
        work.baseMesh = mesh;
        work.polygons = ownedPolygons(result->polygons, own);
        work.lodPolygons = ownedPolygons(result->lodPolygons, own);

        stage = "presentation";
        QString presentationError;
        if (!applyVectorPresentation(
                work, style, presentationError, cancel, remaining, VectorPresentationMode::Build, true)) {
            error = cellError(key, presentationError);
            return false;
        }
        entry.labelMesh = work.labelMesh;
        entry.result = result;
        entry.ownership = own;
        entry.ownershipLease = membership.ownershipLeases.value(key);
        entry.styleKey = styleKey;
        entry.geometryKey = geometryKey;

        stage = "spatial-chunks";
        entry.chunks = vectorSpatialMeshes(work.mesh, chunkVertexLimit, layerId, view.hasMore,
            QStringLiteral("cell/") + key + QLatin1Char('/'), simple ? &own : nullptr);
        if (simple && entry.chunks.empty()) {
            error = QStringLiteral("Unsupported filtered cell draw layout.");
            return false;
        }
        if (std::any_of(entry.chunks.cbegin(), entry.chunks.cend(), [](const auto& c) { return !c->spatialChunk; })) {
            error = QStringLiteral("Cell draw did not produce independent chunks.");
            return false;
        }

        // Chunks that came out as before keep their meshes and leases.
        std::vector<bool> reused(entry.chunks.size(), false);
        if (old != nullptr && (!old->pinnedResult || old->pinnedResult == result)) {
            QHash<QString, const std::shared_ptr<const VectorRenderMesh>*> previous;
            for (const auto& chunk : old->chunks) {
                previous.insert(chunk->meshKey, &chunk);
            }
            for (std::size_t i = 0; i < entry.chunks.size(); ++i) {
                const auto found = previous.constFind(entry.chunks[i]->meshKey);
                if (found != previous.cend() && (**found)->owner
                    && reusableVectorSpatialChunk(***found, *entry.chunks[i])) {
                    entry.chunks[i] = **found;
                    reused[i] = true;
                }
            }
        }
        if (!lease(key, result, old, reused, entry, error)) {
            return false;
        }
        ++cache.m_builds;
        return true;
    }

    // Estimates the rebuilt entry and leases its new bytes.
    bool lease(const QString& key, const std::shared_ptr<const VectorImportResult>& result, const Entry* old,
        const std::vector<bool>& reused, Entry& entry, QString& error)
    {
        DrawAccounting accounting(*result);
        for (std::size_t i = 0; i < entry.chunks.size(); ++i) {
            accounting.accountMesh(*entry.chunks[i], reused[i]);
        }
        if (entry.labelMesh) {
            accounting.accountMesh(*entry.labelMesh, false);
        }
        entry.metadataLease = budget ? budget->tryAcquire(DrawAccounting::metadataBytes) : nullptr;
        if (!entry.metadataLease) {
            error = QStringLiteral("Cell presentation metadata budget exceeded.");
            return false;
        }
        const auto denied = [&](std::uint64_t bytes) { return chunkDenial(key, bytes, accounting, entry); };
        for (std::size_t i = 0; i < entry.chunks.size(); ++i) {
            auto& chunk = entry.chunks[i];
            if (reused[i]) {
                entry.chunkOwners.insert(chunk->meshKey, old->chunkOwners.value(chunk->meshKey));
                continue;
            }
            if (!accounting.leaseChunk(chunk, budget, result, entry.metadataLease, denied, error)) {
                return false;
            }
            entry.chunkOwners.insert(chunk->meshKey, chunk->owner);
        }
        if (entry.labelMesh
            && !accounting.leaseChunk(entry.labelMesh, budget, result, entry.metadataLease, denied, error)) {
            return false;
        }
        if (!accounting.pinnedMeshes.empty()) {
            entry.pinnedResult = result;
            entry.pinnedResultBytes = vectorImportResultBytes(*result);
        }
        entry.estimatedBytes = accounting.storageBytes - accounting.aliasPayload
            + (entry.pinnedResult ? entry.pinnedResultBytes : accounting.sourceAliasBytes)
            + ownershipListBytes(entry.ownership);
        return true;
    }

    QString chunkDenial(const QString& key, std::uint64_t bytes, const DrawAccounting& accounting,
        const Entry& current) const
    {
        DrawAccounting::ChunkDenial d;
        d.cell = key;
        d.chunkBytes = bytes;
        d.aggregateNewBytes = accounting.aggregateNewBytes;
        d.rootBytes = VectorSourceCacheBudget::sharedCpuRoot()->state->used.load();
        d.cacheBytes = VectorSourceCacheBudget::shared()->state->used.load();
        d.snapshotBytes = residency.budget ? residency.budget->state->used.load() : 0;
        d.presentationBudgetBytes = budget ? budget->state->used.load() : 0;
        for (const Entry& entry : cache.m_entries) {
            d.oldEntryEstimatedBytes += entry.estimatedBytes;
        }
        d.oldEntries = static_cast<std::uint64_t>(cache.m_entries.size());
        d.preparedEntries = static_cast<std::uint64_t>(entries.size());
        for (const QString& cell : cells) {
            const auto result = residency.currentSnapshot(cell);
            if (result && result->mesh) {
                d.source.add(*result->mesh);
            }
        }
        for (const Entry& entry : entries) {
            for (const auto& chunk : entry.chunks) {
                d.draw.add(*chunk);
            }
        }
        for (const auto& chunk : current.chunks) {
            d.draw.add(*chunk);
        }
        return DrawAccounting::chunkDeniedMessage(d);
    }

    // The tail every prepared entry passes: label budget, byte limit, partial flags.
    bool accept(const QString& key, Entry entry, QString& error)
    {
        if (entry.labelMesh) {
            remaining.maxLabels -= static_cast<std::uint64_t>(entry.labelMesh->labelRecords.size());
            remaining.maxLabelVertices -= entry.labelMesh->vertices.vertexCount;
        }
        const std::uint64_t unique = uniqueEntryBytes(entry, updateBlocks);
        if (preparedBytes > cache.m_byteLimit || cache.m_byteLimit - preparedBytes < unique) {
            DrawAccounting::PayloadDenial d{key, preparedBytes, unique, cache.m_byteLimit,
                static_cast<std::uint64_t>(entries.size()), static_cast<std::uint64_t>(cells.size()), sourceBytes,
                presentationBytes, entry.pinnedResultBytes};
            error = DrawAccounting::payloadDeniedMessage(d);
            return false;
        }
        preparedBytes += unique;
        sourceBytes += entry.pinnedResultBytes;
        presentationBytes += entry.estimatedBytes - entry.pinnedResultBytes;
        for (auto& chunk : entry.chunks) {
            if (chunk->partial != view.hasMore) {
                auto copy = std::make_shared<VectorRenderMesh>(*chunk);
                copy->partial = view.hasMore;
                chunk = std::move(copy);
            }
        }
        output.insert(output.end(), entry.chunks.cbegin(), entry.chunks.cend());
        entries.insert(key, std::move(entry));
        return true;
    }
};

bool VectorCellDrawCache::update(const VectorCellResidency& residency, const QList<QString>& cells,
    const VectorImportResult& view, const QString& layerId, MeshList& meshes, QString& error,
    const std::atomic<bool>* cancel, const QMap<QString, QString>* featureCells, std::function<void()> membershipReady,
    const Membership* membership)
{
    error.clear();
    if (!view.mesh) {
        error = QStringLiteral("Missing cell presentation mesh.");
        return false;
    }
    const std::shared_ptr<VectorSourceCacheBudget> budget = m_budget ? m_budget : residency.budget;

    Membership derived;
    if (membership == nullptr) {
        const QMap<QString, QString> assignments
            = featureCells != nullptr ? *featureCells : assignFeatureCells(residency, cells);
        if (!buildOwnershipLists(assignments, budget, derived, error)) {
            return false;
        }
        if (membershipReady) {
            membershipReady();
        }
        membership = &derived;
    }
    if (membership->ownedFeatures != static_cast<std::int64_t>(view.featureCount)) {
        error = QStringLiteral("Cell residency differs from the published view.");
        return false;
    }

    UpdateRun run{*this, residency, cells, view, layerId, cancel, *membership, budget};
    run.style = view.style;
    run.meshStyle = view.mesh->style;
    run.styleBase = compactKey(run.style, run.meshStyle, layerId);
    QJsonObject geometryStyle = run.style;
    geometryStyle.remove(baseColorKey);
    run.geometryBase = compactKey(geometryStyle, run.meshStyle, layerId);
    run.fill = run.style.value(fillKey).toBool();
    run.labels = run.style.value(labelsKey).toBool();
    run.categories = !run.style.value(categoryFieldKey).toString().isEmpty();
    run.remaining = m_labelBudget;
    // Room for as many blocks as the previous table held, so that the set
    // rarely grows during the update.
    qsizetype previousViews = 0;
    for (const Entry& entry : std::as_const(m_entries)) {
        for (const auto& chunk : entry.chunks) {
            previousViews += chunk->vertices.chunks.size();
        }
    }
    run.updateBlocks.reserve(previousViews);

    QSet<QString> done;
    for (const QString& key : cells) {
        // A cell listed twice is drawn once.
        if (done.contains(key)) {
            continue;
        }
        done.insert(key);
        try {
            if (!run.prepareCell(key, error)) {
                return false;
            }
        } catch (const std::exception& failure) {
            error = run.cellError(key, QString::fromUtf8(failure.what()));
            return false;
        }
    }
    if (run.cancelled()) {
        error = QStringLiteral("Cell presentation cancelled.");
        return false;
    }
    m_entries = std::move(run.entries);
    meshes = std::move(run.output);
    return true;
}

} // namespace Vantrel3D::GlobeRuntime
