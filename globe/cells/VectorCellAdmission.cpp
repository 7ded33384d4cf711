#include "globe/cells/VectorCellAdmission.h"

#include "globe/cells/VectorCellResidency.h"
#include "globe/vector/VectorMeshInstances.h"
#include "globe/vector/VectorPageMerge.h"
#include "globe/vector/VectorRingAdmission.h"

#include <QJsonValue>

#include <algorithm>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <utility>

namespace Vantrel3D::GlobeRuntime {

namespace {

using Block = SharedVertexArray<GlobeRenderVertex<GlobeVectorVertexTag>>::Block;
constexpr std::uint64_t vertexBytes = sizeof(GlobeRenderVertex<GlobeVectorVertexTag>);
constexpr std::uint64_t pointBytes = 24;

// The distinct meshes of a result.
template <class Visit>
void forEachMesh(const VectorImportResult& result, Visit&& visit)
{
    const VectorRenderMesh* seen[3] = {nullptr, nullptr, nullptr};
    int count = 0;
    for (const VectorRenderMesh* mesh : {result.mesh.get(), result.baseMesh.get(), result.labelMesh.get()}) {
        if (mesh == nullptr || std::find(seen, seen + count, mesh) != seen + count) {
            continue;
        }
        seen[count++] = mesh;
        visit(*mesh);
    }
}

template <class Visit>
void forEachRing(const VectorImportResult& result, Visit&& visit)
{
    for (const auto* polygons : {&result.polygons, &result.lodPolygons}) {
        for (const VectorPolygon& polygon : *polygons) {
            for (const QList<Vec3>& ring : polygon.rings) {
                visit(polygon, ring);
            }
        }
    }
}

std::uint64_t ringPointBytes(const QList<Vec3>& ring)
{
    return pointBytes * static_cast<std::uint64_t>(ring.size());
}

bool blockHoldsLease(const Block& block)
{
    std::lock_guard<std::mutex> guard(block.mutex);
    return block.capacityLease != nullptr || !block.extraLeases.empty();
}

std::uint64_t saturatingSub(std::uint64_t a, std::uint64_t b)
{
    return a > b ? a - b : 0;
}

// Bytes of the rings that both results reference directly.
std::uint64_t sharedRingBytes(const VectorImportResult& a, const VectorImportResult& b)
{
    std::unordered_set<const void*> inA;
    forEachRing(a, [&](const VectorPolygon&, const QList<Vec3>& ring) {
        if (!ring.isEmpty()) {
            inA.insert(ring.constData());
        }
    });
    std::unordered_set<const void*> counted;
    std::uint64_t bytes = 0;
    forEachRing(b, [&](const VectorPolygon&, const QList<Vec3>& ring) {
        if (!ring.isEmpty() && inA.count(ring.constData()) != 0 && counted.insert(ring.constData()).second) {
            bytes += ringPointBytes(ring);
        }
    });
    return bytes;
}

bool sourceMatches(const VectorCellResidency& residency, const QString& cellKey, const VectorImportResult& page)
{
    return page.error.isEmpty() && page.cellKeys == QStringList{cellKey}
        && page.settings.value(QStringLiteral("sourceCell")) == QJsonValue(cellKey) && !page.sourceKey.isEmpty()
        && (residency.sourceKey.isEmpty() || page.sourceKey == residency.sourceKey);
}

// `resultBytes` (the estimate of `result`) without the vertex blocks and
// polygon rings that already hold leases of their own.
std::uint64_t chargeBeyondLeases(const VectorImportResult& result, std::uint64_t resultBytes)
{
    std::uint64_t paid = 0;
    std::unordered_set<const Block*> blocks;
    forEachMesh(result, [&](const VectorRenderMesh& mesh) {
        for (const auto& chunk : mesh.vertices.chunks) {
            const Block& block = *chunk.block;
            if (blocks.insert(&block).second && blockHoldsLease(block)) {
                paid += vertexBytes * block.records.size();
            }
        }
    });
    // Ring storage that lies in a container the records themselves hold is
    // paid by that container's lease.
    std::unordered_set<const void*> containerRings;
    std::unordered_set<const VectorRingAdmission*> containers;
    forEachRing(result, [&](const VectorPolygon& polygon, const QList<Vec3>&) {
        for (const auto& admission : polygon.admissions) {
            if (admission && containers.insert(admission.get()).second) {
                for (const QList<Vec3>& ring : admission->rings) {
                    if (!ring.isEmpty()) {
                        containerRings.insert(ring.constData());
                    }
                }
            }
        }
    });
    std::unordered_set<const void*> counted;
    forEachRing(result, [&](const VectorPolygon&, const QList<Vec3>& ring) {
        if (!ring.isEmpty() && containerRings.count(ring.constData()) != 0 && counted.insert(ring.constData()).second) {
            paid += ringPointBytes(ring);
        }
    });
    return saturatingSub(resultBytes, paid);
}

} // namespace

QString residencyBudgetReport(const VectorCellResidency& residency, const VectorImportResult& incoming)
{
    std::uint64_t geometry = 0;
    std::uint64_t polygonRings = 0;
    std::uint64_t records = 0;
    std::uint64_t uniqueGeometry = 0;
    std::uint64_t uniquePolygonRings = 0;
    std::unordered_set<const Block*> blocks;
    std::unordered_set<const void*> rings;
    const auto add = [&](const VectorImportResult& result) {
        forEachMesh(result, [&](const VectorRenderMesh& mesh) {
            geometry += vertexBytes * mesh.vertices.vertexCount;
            for (const auto& chunk : mesh.vertices.chunks) {
                if (blocks.insert(chunk.block.get()).second) {
                    uniqueGeometry += vertexBytes * chunk.block->records.size();
                }
            }
        });
        polygonRings += polygonBytes(result);
        forEachRing(result, [&](const VectorPolygon&, const QList<Vec3>& ring) {
            uniquePolygonRings += 128;
            if (!ring.isEmpty() && rings.insert(ring.constData()).second) {
                uniquePolygonRings += ringPointBytes(ring);
            }
        });
        records += static_cast<std::uint64_t>(std::max(result.recordCount, 0));
    };
    for (const VectorCellResidency::ResidencyEntry& entry : residency.entries) {
        for (const auto* snapshot : {entry.snapshot.get(), entry.pendingSnapshot.get()}) {
            if (snapshot != nullptr) {
                add(*snapshot);
            }
        }
    }
    add(incoming);
    return QStringLiteral("Cell retained-payload budget exceeded: resident=%1 incoming=%2 limit=%3 geometry=%4 "
                          "polygonRings=%5 records=%6 cells=%7 uniqueGeometry=%8 uniquePolygonRings=%9.")
        .arg(residency.residentBytes())
        .arg(vectorImportResultBytes(incoming))
        .arg(residency.byteLimit)
        .arg(geometry)
        .arg(polygonRings)
        .arg(records)
        .arg(static_cast<quint64>(residency.entries.size()))
        .arg(uniqueGeometry)
        .arg(uniquePolygonRings);
}

std::uint64_t sharedChargeBytes(const VectorImportResult& result)
{
    return chargeBeyondLeases(result, vectorImportResultBytes(result));
}

bool admitCellPage(VectorCellResidency& residency, const QString& cellKey, std::uint64_t generation,
    VectorImportResult page, QString& error, bool* budgetExceeded)
{
    const std::uint64_t attributeBytes = vectorAttributeBytes(page.attributes);
    return admitCellPage(residency, cellKey, generation, std::move(page), attributeBytes, error, budgetExceeded);
}

bool admitCellPage(VectorCellResidency& residency, const QString& cellKey, std::uint64_t generation,
    VectorImportResult page, std::uint64_t pageAttributeBytes, QString& error, bool* budgetExceeded)
{
    error.clear();
    if (budgetExceeded != nullptr) {
        *budgetExceeded = false;
    }
    const auto flagBudget = [budgetExceeded] {
        if (budgetExceeded != nullptr) {
            *budgetExceeded = true;
        }
    };
    const auto found = residency.entries.constFind(cellKey);
    if (generation == 0 || found == residency.entries.cend() || found->pendingGeneration != generation) {
        error = QStringLiteral("Stale cell generation.");
        return false;
    }
    const VectorCellResidency::ResidencyEntry& entry = *found;
    if (!sourceMatches(residency, cellKey, page)) {
        error = QStringLiteral("Cell page does not match the resident source.");
        return false;
    }
    if (!page.hasMore && !page.completedCellKeys.contains(cellKey)) {
        error = QStringLiteral("Cell completion is missing.");
        return false;
    }
    const std::uint64_t limit = residency.byteLimit;
    const std::uint64_t resident = residency.residentBytes();
    const std::uint64_t pageBytes = vectorImportResultBytes(page, pageAttributeBytes);
    if (resident > limit || pageBytes > limit - resident) {
        flagBudget();
        error = residencyBudgetReport(residency, page);
        return false;
    }
    // resident covers pendingBytes, so the room stays within the limit.
    const std::uint64_t room = limit - resident + entry.pendingBytes;

    VectorImportResult merged;
    std::optional<std::uint64_t> firstPageBytes;
    if (!entry.pendingSnapshot) {
        if (page.pageOffset != 0) {
            error = QStringLiteral("Cell must start at its first page.");
            return false;
        }
        merged = std::move(page);
        firstPageBytes = pageBytes;
    } else {
        merged = *entry.pendingSnapshot;
        try {
            if (!mergeVectorPage(merged, page, error, room)) {
                return false;
            }
        } catch (const VectorGeometryAdmissionError& refusal) {
            error = QString::fromUtf8(refusal.what());
            return false;
        }
    }
    if (!merged.hasMore) {
        merged.cursor.reset();
    }

    // A first page is the cell as it stands: its size is known.
    const std::uint64_t mergedBytes = firstPageBytes ? *firstPageBytes : vectorImportResultBytes(merged);
    if (mergedBytes > room) {
        flagBudget();
        error = QStringLiteral("Cell merged retained-payload budget exceeded: retained=%1 replacement=%2 limit=%3.")
                    .arg(resident - entry.pendingBytes)
                    .arg(mergedBytes)
                    .arg(limit);
        return false;
    }

    const std::uint64_t charge = chargeBeyondLeases(merged, mergedBytes);
    const ResourceAdmissionBudget& budget = *residency.budget;
    const auto root = VectorSourceCacheBudget::sharedCpuRoot();
    const std::uint64_t childBefore = budget.state->used.load();
    const std::uint64_t rootBefore = root->state->used.load();
    std::shared_ptr<ResourceAdmissionBudget::Lease> lease = budget.tryAcquire(charge);
    if (!lease) {
        flagBudget();
        const long pendingOwners = entry.pendingSnapshot ? entry.pendingSnapshot.use_count() : 0;
        const std::uint64_t pendingRings = entry.pendingSnapshot ? sharedRingBytes(*entry.pendingSnapshot, merged) : 0;
        error = QStringLiteral("Shared cell snapshot budget exceeded: requested=%1 childBefore=%2 childAfter=%3 "
                               "childLimit=%4 rootBefore=%5 rootAfter=%6 rootLimit=%7 pendingBytes=%8 "
                               "pendingOwners=%9 sharedPendingRings=%10. ")
                    .arg(charge)
                    .arg(childBefore)
                    .arg(budget.state->used.load())
                    .arg(budget.state->limit)
                    .arg(rootBefore)
                    .arg(root->state->used.load())
                    .arg(root->state->limit)
                    .arg(entry.pendingBytes)
                    .arg(static_cast<qint64>(pendingOwners))
                    .arg(pendingRings)
            + residencyBudgetReport(residency, merged);
        return false;
    }

    const bool final = !merged.hasMore;
    auto admitted = std::make_shared<VectorCellResidency::AdmittedSnapshot>(std::move(lease), std::move(merged));
    std::shared_ptr<const VectorImportResult> snapshot(admitted, &admitted->result);
    if (residency.sourceKey.isEmpty()) {
        residency.sourceKey = snapshot->sourceKey;
    }
    VectorCellResidency::ResidencyEntry& target = residency.entries[cellKey];
    if (final) {
        target.snapshot = std::move(snapshot);
        target.snapshotBytes = mergedBytes;
        target.pendingSnapshot.reset();
        target.pendingBytes = 0;
        target.pendingGeneration = 0;
    } else {
        target.pendingSnapshot = std::move(snapshot);
        target.pendingBytes = mergedBytes;
    }
    return true;
}

} // namespace Vantrel3D::GlobeRuntime
