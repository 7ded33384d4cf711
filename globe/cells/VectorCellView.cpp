#include "globe/cells/VectorCellView.h"

#include "globe/cells/VectorCellAdmission.h"
#include "globe/vector/VectorCellKeys.h"
#include "globe/vector/VectorCellViewMaterializer.h"
#include "globe/cells/VectorCellResidency.h"
#include "globe/cells/VectorCellViewAttributes.h"
#include "globe/vector/VectorMeshInstances.h"
#include "globe/cells/VectorOwnedMesh.h"

#include <QSet>

#include <algorithm>
#include <utility>

namespace Vantrel3D::GlobeRuntime {

namespace {

using Owners = QMap<QString, QString>;

constexpr std::uint64_t privateResidencyBytes = 134217728;
constexpr std::uint64_t privateResidencyCells = 100;

bool strictlyAscending(const QList<QString>& cells)
{
    for (qsizetype i = 1; i < cells.size(); ++i) {
        if (!(cells.at(i - 1) < cells.at(i))) {
            return false;
        }
    }
    return true;
}

bool ownedBy(const Owners& owners, const QString& feature, const QString& cell)
{
    const auto it = owners.constFind(feature);
    return it != owners.cend() && *it == cell;
}

std::shared_ptr<const VectorImportResult> entrySnapshot(
    const VectorCellResidency& residency, const QString& key, bool allowPending)
{
    const auto it = residency.entries.constFind(key);
    if (it == residency.entries.cend()) {
        return {};
    }
    return it->snapshot ? it->snapshot : (allowPending ? it->pendingSnapshot : nullptr);
}

// The cell's mesh restricted to the features `owners` gives it.
std::shared_ptr<const VectorRenderMesh> ownedCellMesh(
    const VectorCellResidency& residency, const QString& key, const Owners& owners, bool allowPending)
{
    const auto snapshot = entrySnapshot(residency, key, allowPending);
    if (!snapshot || !snapshot->mesh) {
        return {};
    }
    return ownedFeatureMesh(snapshot->mesh,
        [&owners, &key](const QString& feature) { return ownedBy(owners, feature, key); });
}

void resetView(VectorImportResult& view, const VectorImportResult& source, const QList<QString>& cells,
    bool deferMeshes, bool deferMetadata)
{
    view.cellView = deferMeshes;
    view.snapshotGeometry = false;
    view.metadataDeferred = deferMeshes && deferMetadata;
    view.cellSnapshots.clear();
    auto mesh = std::make_shared<VectorRenderMesh>();
    mesh->meshKey = source.sourceKey;
    if (source.mesh) {
        mesh->style.lineWidth = source.mesh->style.lineWidth;
        mesh->style.pointSize = source.mesh->style.pointSize;
        mesh->style.opacity = source.mesh->style.opacity;
    }
    view.mesh = mesh;
    view.baseMesh = std::move(mesh);
    view.labelMesh.reset();
    view.attributes.clear();
    view.polygons.clear();
    view.lodPolygons.clear();
    view.cursor.reset();
    view.currentCellKey.clear();
    view.cellKeys = cells;
    view.completedCellKeys.clear();
    view.densityGrid.reset();
    view.sourceOnly = false;
    view.overview = false;
    view.recordCount = 0;
    view.pageOffset = 0;
    view.hasMore = false;
    view.allAttributes = true;
    view.attributeFields.clear();
}

// Appends the cell mesh's vertices to the view mesh, in the view's frame.
void appendCellVertices(VectorRenderMesh& view, const VectorRenderMesh& cell)
{
    const Vec3& a = view.origin;
    const Vec3& b = cell.origin;
    if (a.x == b.x && a.y == b.y && a.z == b.z) {
        view.vertices.append(cell.vertices);
        return;
    }
    const float shift[3] = {static_cast<float>(b.x - a.x), static_cast<float>(b.y - a.y), static_cast<float>(b.z - a.z)};
    for (const auto& chunk : cell.vertices.chunks) {
        const std::uint64_t length = SharedVertexArray<GlobeRenderVertex<GlobeVectorVertexTag>>::chunkLength(chunk);
        for (std::uint64_t k = 0; k < length; ++k) {
            auto vertex = chunk.block->vertexAt(chunk.blockOffset + k);
            for (int axis = 0; axis < 3; ++axis) {
                vertex.position[axis] += shift[axis];
            }
            view.vertices.appendVertex(vertex);
        }
    }
}

void copyOwnedPolygons(std::vector<VectorPolygon>& target, const std::vector<VectorPolygon>& polygons,
    const Owners& owners, const QString& cell)
{
    for (const VectorPolygon& polygon : polygons) {
        if (ownedBy(owners, polygon.key, cell)) {
            target.push_back(polygon);
        }
    }
}

} // namespace

QMap<QString, QString> assignFeatureCells(const VectorCellResidency& residency, const QList<QString>& cells)
{
    const QSet<QString> wanted(cells.cbegin(), cells.cend());
    Owners owners;
    for (auto it = residency.entries.cbegin(); it != residency.entries.cend(); ++it) {
        if (!wanted.contains(it.key())) {
            continue;
        }
        const auto result = residency.currentSnapshot(it.key());
        if (!result || !result->mesh) {
            continue;
        }
        // Read only: resident snapshots are read by other threads at once.
        for (const VectorRenderMesh::FeatureRecord& record : std::as_const(result->mesh->features)) {
            if (!owners.contains(record.featureKey)) {
                owners.insert(record.featureKey, it.key());
            }
        }
    }
    return owners;
}

bool buildVectorCellView(const VectorCellResidency& residency, const QList<QString>& cells,
    const VectorImportResult& source, VectorImportResult& out, QString& error, std::uint64_t byteBudget,
    bool deferMeshes, QMap<QString, QString>* ownersOut, bool deferMetadata,
    const QMap<QString, QList<QString>>* preparedMembership, VectorCellViewAttributes* carriedRows)
{
    if (preparedMembership != nullptr && (!deferMeshes || !deferMetadata || ownersOut != nullptr)) {
        error = QStringLiteral("Prepared cell membership requires deferred metadata output.");
        return false;
    }
    error.clear();
    VectorImportResult view = source;
    resetView(view, source, cells, deferMeshes, deferMetadata);
    VectorRenderMesh& mesh = *view.mesh;

    // Ascending unique cells meet each feature's owner first; any other
    // order needs the owners up front.
    const bool onTheFly = preparedMembership == nullptr && deferMeshes && strictlyAscending(cells);
    Owners owners;
    if (preparedMembership == nullptr && !onTheFly) {
        owners = assignFeatureCells(residency, cells);
    }
    QSet<QString> described; // features whose record the view already carries

    // With prepared lists a cell's rows follow from its snapshot and its
    // list alone, so rows merged for the same ones before are still right.
    std::vector<VectorCellViewAttributes::Source> rowSources;
    bool carriedRowsMatch = false;
    if (carriedRows != nullptr && preparedMembership != nullptr) {
        rowSources.reserve(static_cast<std::size_t>(cells.size()));
        for (const QString& key : cells) {
            const auto list = preparedMembership->constFind(key);
            rowSources.push_back(
                {entrySnapshot(residency, key, true), list == preparedMembership->cend() ? QList<QString>() : *list});
        }
        carriedRowsMatch = carriedRows->matches(cells, rowSources);
    }

    bool firstCell = true;
    bool originSet = false;
    try {
        for (const QString& key : cells) {
            const auto snapshot = entrySnapshot(residency, key, true);
            if (!snapshot) {
                view.hasMore = true;
                continue;
            }
            const VectorImportResult& cell = *snapshot;
            if (cell.recordsWithoutExtent > 0) {
                error = QStringLiteral("Cell contains unsupported records; cannot certify complete coverage.");
                return false;
            }
            if (cell.sourceKey != source.sourceKey) {
                error = QStringLiteral("Cell source identity changed.");
                return false;
            }
            if (cell.hasMore) {
                view.hasMore = true;
            } else {
                view.completedCellKeys.append(key);
            }
            view.featureCount = cell.featureCount;
            view.session = cell.session;
            view.spatialIndexReady = cell.spatialIndexReady;
            view.renderToleranceMetres = cell.renderToleranceMetres;
            view.allAttributes = view.allAttributes && cell.allAttributes;
            if (firstCell) {
                view.attributeFields = cell.attributeFields;
                firstCell = false;
            } else {
                view.attributeFields.removeIf(
                    [&cell](const QString& field) { return !cell.attributeFields.contains(field); });
            }

            if (deferMeshes) {
                // Admitted snapshots are immutable; the view only shares them.
                view.cellSnapshots.push_back(std::const_pointer_cast<VectorImportResult>(snapshot));
                view.snapshotGeometry = view.snapshotGeometry || !cell.polygons.empty();
                const QList<QString>* prepared = nullptr;
                if (preparedMembership != nullptr) {
                    const auto list = preparedMembership->constFind(key);
                    prepared = list == preparedMembership->cend() ? nullptr : &*list;
                } else if (cell.mesh) {
                    for (const VectorRenderMesh::FeatureRecord& record : std::as_const(cell.mesh->features)) {
                        bool owned = false;
                        if (onTheFly) {
                            owned = !owners.contains(record.featureKey);
                            if (owned) {
                                owners.insert(record.featureKey, key);
                            }
                        } else {
                            owned = ownedBy(owners, record.featureKey, key) && !described.contains(record.featureKey);
                            if (owned) {
                                described.insert(record.featureKey);
                            }
                        }
                        if (owned && !deferMetadata) {
                            VectorRenderMesh::FeatureRecord metadata = record;
                            metadata.firstVertex = 0;
                            metadata.vertexCount = 0;
                            mesh.features.append(std::move(metadata));
                        }
                    }
                }
                if (carriedRowsMatch) {
                    continue;
                }
                for (auto it = cell.attributes.cbegin(); it != cell.attributes.cend(); ++it) {
                    const bool owned = preparedMembership != nullptr
                        ? prepared != nullptr && std::binary_search(prepared->cbegin(), prepared->cend(), it.key())
                        : ownedBy(owners, it.key(), key);
                    if (owned) {
                        view.attributes.insert(it.key(), it.value());
                    }
                }
                continue;
            }

            const auto cellMesh = ownedCellMesh(residency, key, owners, true);
            if (!cellMesh) {
                error = QStringLiteral("Cell mesh cannot be published safely.");
                return false;
            }
            if (!cellMesh->labelRecords.empty() || cellMesh->secondaryVertexCount != 0) {
                error = QStringLiteral("Cell view requires unstyled source geometry.");
                return false;
            }
            if (cellMesh->vertices.vertexCount > 0) {
                if (!originSet) {
                    mesh.origin = cellMesh->origin;
                    originSet = true;
                }
                const auto base = static_cast<std::uint32_t>(mesh.vertices.vertexCount);
                appendCellVertices(mesh, *cellMesh);
                for (VectorRenderMesh::FeatureRecord record : cellMesh->features) {
                    record.firstVertex += base;
                    mesh.features.append(std::move(record));
                }
                mesh.primaryVertexCount = static_cast<std::uint32_t>(mesh.vertices.vertexCount);
            }
            for (auto it = cell.attributes.cbegin(); it != cell.attributes.cend(); ++it) {
                if (ownedBy(owners, it.key(), key)) {
                    view.attributes.insert(it.key(), it.value());
                }
            }
            copyOwnedPolygons(view.polygons, cell.polygons, owners, key);
            copyOwnedPolygons(view.lodPolygons, cell.lodPolygons, owners, key);
        }
    } catch (const VectorGeometryAdmissionError& refusal) {
        error = QString::fromUtf8(refusal.what());
        return false;
    }

    std::uint64_t attributeBytes = 0;
    if (carriedRowsMatch) {
        view.attributes = carriedRows->attributes();
        attributeBytes = carriedRows->bytes();
    } else {
        attributeBytes = vectorAttributeBytes(view.attributes);
    }
    // Cells only add to the estimate, so one check after the last decides
    // as a check after each would.
    if (vectorImportResultBytes(view, attributeBytes) > byteBudget) {
        error = deferMeshes ? QStringLiteral("Visible cell metadata exceeds the retained-payload budget.")
                            : QStringLiteral("Visible cell snapshot exceeds the retained-payload budget.");
        return false;
    }

    std::uint64_t count = static_cast<std::uint64_t>(owners.size());
    if (preparedMembership != nullptr) {
        for (const QList<QString>& list : *preparedMembership) {
            count += static_cast<std::uint64_t>(list.size());
        }
    }
    view.recordCount = static_cast<int>(count);
    view.nextOffset = view.recordCount;
    view.totalRecords = view.hasMore ? -1 : view.recordCount;
    view.simplifiedRecords = 0;
    if (carriedRows != nullptr && preparedMembership != nullptr && !carriedRowsMatch) {
        carriedRows->remember(cells, rowSources, view.attributes, attributeBytes);
    }
    out = std::move(view);
    if (ownersOut != nullptr) {
        *ownersOut = std::move(owners);
    }
    return true;
}

bool materializeVectorCellView(const VectorImportResult& source, VectorImportResult& out, QString& error)
{
    error.clear();
    if (!source.cellView) {
        out = source;
        return true;
    }
    VectorCellResidency residency(
        privateResidencyBytes, privateResidencyCells, VectorCellResidency::sharedSnapshotBudget());
    for (const auto& snapshot : source.cellSnapshots) {
        if (!snapshot || snapshot->cellKeys.size() != 1 || !parseVectorCellKey(snapshot->cellKeys.constFirst())) {
            error = QStringLiteral("Invalid cell snapshot.");
            return false;
        }
        const QString key = snapshot->cellKeys.constFirst();
        if (!residency.entries.contains(key) && static_cast<std::uint64_t>(residency.entries.size()) >= residency.cellLimit) {
            error = QStringLiteral("Cell residency slots exhausted.");
            return false;
        }
        VectorCellResidency::ResidencyEntry& entry = residency.entries[key];
        entry.pendingSnapshot.reset();
        entry.pendingBytes = 0;
        entry.pendingGeneration = ++residency.lastGeneration; // 0 after wrapping is refused as stale
        if (!admitCellPage(residency, key, entry.pendingGeneration, *snapshot, error)) {
            return false;
        }
    }
    VectorImportResult view;
    if (!buildVectorCellView(residency, source.cellKeys, source, view, error, privateResidencyBytes, false)) {
        return false;
    }
    if (view.recordCount != source.recordCount) {
        error = QStringLiteral("Cell snapshot coverage changed.");
        return false;
    }
    out = std::move(view);
    return true;
}

namespace {

// Presentation, which stands below the cells, materialises views through this.
[[maybe_unused]] const bool materializerInstalled
    = (setVectorCellViewMaterializer(&materializeVectorCellView), true);

} // namespace

} // namespace Vantrel3D::GlobeRuntime
