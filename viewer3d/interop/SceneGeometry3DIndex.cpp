#include "viewer3d/interop/SceneGeometry3DIndex.h"

#include "viewer3d/geometry/CancelPoll3D.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/FindLayer.h"
#include "viewer3d/scene/Scene.h"
#include "viewer3d/scene/TerrainCpuBytes.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/DemandableVertexRelease.h"
#include "viewer3d/scene/SceneRayCast.h"
#include "viewer3d/viewport/ViewportBudgetMath.h"

#include <QHash>
#include <QSet>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace Vantrel3D {

struct SceneGeometry3DIndex::Parts {
    QString sceneId;
    std::shared_ptr<const SceneReference> reference;
    std::uint64_t reservationBytes = 0;
    std::vector<FeatureEntry> features;
    std::vector<Geometry3D> geometries;
};

namespace {

constexpr std::uint64_t kReservationBaseBytes = 168;
constexpr std::uint64_t kReservationRecordBytes = 1024;
constexpr std::uint64_t kReservationVertexBytes = 256;
// The largest count whose record term 1024 + 256 x count fits in 64 bits;
// checked before the term is formed, which would wrap past it.
constexpr std::uint64_t kReservationCountLimit
    = (std::numeric_limits<std::uint64_t>::max() - kReservationRecordBytes) / kReservationVertexBytes;
constexpr std::uint64_t kCancelInterval = 256;

[[noreturn]] void failReservationOverflow()
{
    throw std::runtime_error("Scene query reservation overflow");
}

std::uint64_t reservationSum(std::uint64_t total, std::uint64_t bytes)
{
    if (bytes > std::numeric_limits<std::uint64_t>::max() - total)
        failReservationOverflow();
    return total + bytes;
}

bool recordSelected(const std::vector<std::uint8_t>& filter, std::size_t record)
{
    return filter.empty() || filter[record] != 0;
}

// 168 bytes plus 1024 + 256 x vertices for each selected, non-empty record.
std::uint64_t reservationEstimate(const TerrainMesh& mesh, const std::vector<std::uint8_t>& filter,
                                  const std::function<void()>& cancel)
{
    std::uint64_t total = kReservationBaseBytes;
    const std::vector<FeatureDrawRange>& ranges = mesh.featureRanges;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (i % kCancelInterval == 0)
            pollCancel3D(cancel);
        const std::uint64_t count = ranges[i].vertexCount;
        if (count == 0 || !recordSelected(filter, i))
            continue;
        if (count > kReservationCountLimit)
            failReservationOverflow();
        total = reservationSum(total, kReservationRecordBytes + kReservationVertexBytes * count);
    }
    return total;
}

void requireWithinBudgets(const TerrainMesh& mesh, std::uint64_t bytes)
{
    // cpuGeometryFits compares term by term, so no sum can wrap.
    if (!cpuGeometryFits(terrainGeometryCpuBytes(mesh), bytes, 0, 0, mesh.cpuGeometryLimitBytes)
        || !cpuGeometryFits(terrainCpuBytes(mesh), bytes, 0, 0, mesh.cpuBudgetBytes))
        throw std::runtime_error(
            "Scene query memory budget exceeded. Reduce the selection or increase the CPU budget.");
}

// Feature ids per layer id, made for a layer the first time a draw record
// names it, so that resolving every record costs one hash lookup.
class SceneFeatureLookup {
public:
    explicit SceneFeatureLookup(const Scene& scene)
        : m_scene(scene)
    {
    }

    bool contains(const QString& layerId, const QString& featureId)
    {
        auto found = m_layers.find(layerId);
        if (found == m_layers.end()) {
            QSet<QString> ids;
            if (const Layer* layer = findLayer(m_scene, layerId)) {
                ids.reserve(qsizetype(layer->features.size()));
                for (const Feature& feature : layer->features)
                    ids.insert(feature.id);
            }
            found = m_layers.insert(layerId, std::move(ids));
        }
        return found->contains(featureId);
    }

private:
    const Scene& m_scene;
    QHash<QString, QSet<QString>> m_layers;
};

[[noreturn]] void failDrawRange()
{
    throw std::invalid_argument("Invalid or overlapping feature draw range");
}

// One record's vertices as a triangle soup in ENU metres.
Geometry3D featureSurface(const TerrainMesh& mesh, const SceneReference& reference, const FeatureDrawRange& range,
                          const std::function<void()>& cancel)
{
    Geometry3D surface;
    surface.kind = Geometry3DKind::Surface;
    surface.positions.reserve(range.vertexCount);
    surface.triangles.reserve(range.vertexCount / 3);
    for (std::uint64_t k = 0; k < range.vertexCount; ++k) {
        if (k % kCancelInterval == 0)
            pollCancel3D(cancel);
        const TerrainVertex* vertex = meshVertexAt(mesh, range.firstVertex + k);
        if (!vertex)
            throw std::invalid_argument("Missing feature vertex");
        surface.positions.push_back(reference.fromRender(
            {double(vertex->position[0]), double(vertex->position[1]), double(vertex->position[2])}, 1.0));
        if (k % 3 == 2)
            surface.triangles.push_back({k - 2, k - 1, k});
    }
    return surface;
}

} // namespace

SceneGeometry3DIndex::Parts SceneGeometry3DIndex::buildParts(const TerrainMesh& mesh,
                                                             const std::vector<std::uint8_t>& filter,
                                                             const SceneGeometryPreparation& preparation)
{
    const std::function<void()>& cancel = preparation.cancel;
    pollCancel3D(cancel);

    const Scene* scene = mesh.scene.get();
    if (!scene || scene->sceneId.isEmpty() || !mesh.reference)
        throw std::invalid_argument("Scene geometry queries require a scene and metric reference");
    const double renderScale = mesh.reference->renderScale;
    if (!std::isfinite(renderScale) || !(renderScale > 0.0))
        throw std::invalid_argument("Invalid scene render scale");
    const std::vector<FeatureDrawRange>& ranges = mesh.featureRanges;
    if (!filter.empty() && filter.size() != ranges.size())
        throw std::invalid_argument("Stale scene geometry filter");
    if (!vectorSourceAvailable(mesh))
        throw std::invalid_argument("Vector source is unavailable");

    const std::uint64_t estimate = reservationEstimate(mesh, filter, cancel);
    requireWithinBudgets(mesh, reservationSum(estimate, preparation.additionalReservedBytes));

    Parts parts;
    parts.sceneId = scene->sceneId;
    parts.reference = mesh.reference;
    parts.reservationBytes = estimate;

    SceneFeatureLookup lookup(*scene);
    const std::uint64_t terrain = mesh.firstVectorVertex;
    const std::uint64_t totalEnd = terrain + mesh.roadVertexCount + mesh.buildingVertexCount;
    std::uint64_t runningEnd = terrain;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        pollCancel3D(cancel);
        const FeatureDrawRange& range = ranges[i];
        const std::uint64_t first = range.firstVertex;
        const std::uint64_t count = range.vertexCount;
        if (first < runningEnd || first > totalEnd || count > totalEnd - first || count % 3 != 0
            || (first - terrain) % 3 != 0)
            failDrawRange();
        if (range.layer.isEmpty() || range.featureId.isEmpty() || !lookup.contains(range.layer, range.featureId))
            throw std::invalid_argument("Draw range does not resolve to a scene feature");
        runningEnd = first + count;
        if (count == 0 || !recordSelected(filter, i))
            continue;
        parts.geometries.push_back(featureSurface(mesh, *mesh.reference, range, cancel));
        parts.features.push_back({range.layer, range.featureId, std::uint64_t(i)});
    }
    return parts;
}

SceneGeometry3DIndex::SceneGeometry3DIndex(const TerrainMesh& mesh, const std::vector<std::uint8_t>& filter,
                                           const SceneGeometryPreparation& preparation)
    : SceneGeometry3DIndex(buildParts(mesh, filter, preparation), preparation.cancel)
{
}

SceneGeometry3DIndex::SceneGeometry3DIndex(Parts&& parts, const std::function<void()>& cancel)
    : m_sceneId(std::move(parts.sceneId))
    , m_reference(std::move(parts.reference))
    , m_reservationBytes(parts.reservationBytes)
    , m_features(std::move(parts.features))
    , m_index(std::move(parts.geometries), cancel)
{
}

SceneGeometry3DIndex::~SceneGeometry3DIndex() = default;

SceneGeometryHit3D SceneGeometry3DIndex::hit(std::uint64_t geometryIndex, const Vec3d& point, double distance,
                                             std::uint64_t elementIndex) const
{
    const FeatureEntry& entry = m_features.at(geometryIndex);
    return {m_sceneId, entry.layerName, entry.featureId, entry.drawIndex, point, distance, elementIndex};
}

std::optional<SceneGeometryHit3D> SceneGeometry3DIndex::nearestEnu(const Vec3d& point,
                                                                   const std::function<void()>& cancel) const
{
    const NearestGeometryResult3D found = m_index.nearest(point, cancel);
    if (!found.found)
        return std::nullopt;
    return hit(found.geometryIndex, found.point, found.distance, found.primitiveIndex);
}

std::vector<SceneGeometryHit3D> SceneGeometry3DIndex::intersectingSphereEnu(const Vec3d& centre, double radius,
                                                                            const std::function<void()>& cancel) const
{
    const SphereGeometryResult3D found = m_index.intersectingSphere(centre, radius, cancel);
    std::vector<SceneGeometryHit3D> hits;
    hits.reserve(found.hits.size());
    for (const SphereGeometryHit3D& each : found.hits)
        hits.push_back(hit(each.geometryIndex, each.point, each.distance, each.primitiveIndex));
    return hits;
}

std::vector<SceneSphereFeature3D> SceneGeometry3DIndex::sphereFeaturesEnu(const Vec3d& centre, double radius,
                                                                          const std::function<void()>& cancel) const
{
    std::vector<SceneGeometryHit3D> hits = intersectingSphereEnu(centre, radius, cancel);
    std::vector<SceneSphereFeature3D> features;
    // Position in `features` per (layer, feature); QHash compares both texts.
    QHash<std::pair<QString, QString>, std::size_t> positions;
    for (SceneGeometryHit3D& each : hits) {
        pollCancel3D(cancel);
        const std::uint64_t drawIndex = each.drawIndex;
        const std::pair<QString, QString> key{each.layerName, each.featureId};
        const auto found = positions.constFind(key);
        if (found == positions.cend()) {
            positions.insert(key, features.size());
            SceneSphereFeature3D feature;
            static_cast<SceneGeometryHit3D&>(feature) = std::move(each);
            feature.drawIndices.push_back(drawIndex);
            features.push_back(std::move(feature));
            continue;
        }
        SceneSphereFeature3D& feature = features[*found];
        feature.drawIndices.push_back(drawIndex);
        // The nearer hit wins; on a tie the earlier stays.
        if (each.distance < feature.distance)
            static_cast<SceneGeometryHit3D&>(feature) = std::move(each);
    }
    return features;
}

std::shared_ptr<const SceneReference> SceneGeometry3DIndex::reference() const
{
    return m_reference;
}

std::uint64_t SceneGeometry3DIndex::reservationBytes() const
{
    return m_reservationBytes;
}

std::uint64_t SceneGeometry3DIndex::size() const
{
    return m_index.size();
}

} // namespace Vantrel3D
