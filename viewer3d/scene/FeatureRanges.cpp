#include "viewer3d/scene/FeatureRanges.h"

#include "viewer3d/scene/Layer.h"
#include "viewer3d/scene/TerrainCpuBytes.h"
#include "viewer3d/scene/TerrainMesh.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace Vantrel3D {

namespace {

// Bytes a draw range record is counted with.
constexpr std::uint64_t kRangeBytes = 64;
constexpr std::uint64_t kRangeLimit = std::uint64_t(1) << 58;

bool rangesFit(std::uint64_t count, bool withinBudget, std::uint64_t rest)
{
    return withinBudget && count < kRangeLimit && kRangeBytes * count <= rest;
}

} // namespace

void reserveFeatureRanges(TerrainMesh& mesh, std::uint64_t count)
{
    const std::uint64_t capacity = mesh.featureRanges.capacity();
    if (count <= capacity)
        return;
    const std::uint64_t used = terrainGeometryCpuBytes(mesh);
    const bool withinBudget = used <= mesh.cpuGeometryLimitBytes;
    const std::uint64_t rest = withinBudget ? mesh.cpuGeometryLimitBytes - used : 0;
    std::uint64_t target = std::max(count, std::max<std::uint64_t>(capacity + capacity / 2, 64));
    if (!rangesFit(target, withinBudget, rest)) {
        if (!rangesFit(count, withinBudget, rest)) {
            throw std::runtime_error("CPU geometry memory limit reached while preparing feature draw records. Load "
                                     "fewer features or increase the CPU geometry budget.");
        }
        target = count;
    }
    if (target > mesh.featureRanges.max_size()) {
        throw std::runtime_error("CPU geometry memory limit reached while preparing feature draw records. Load "
                                 "fewer features or increase the CPU geometry budget.");
    }
    // A fresh array of exactly the target, so the capacity is what was paid for.
    std::vector<FeatureDrawRange> grown;
    grown.reserve(static_cast<std::size_t>(target));
    std::move(mesh.featureRanges.begin(), mesh.featureRanges.end(), std::back_inserter(grown));
    mesh.featureRanges.swap(grown);
}

void recordFeatureResult(TerrainMesh& mesh, Layer& layer, std::size_t featureIndex, std::uint64_t firstVertex,
                         const QString& reason)
{
    Feature& feature = layer.features.at(featureIndex);
    const std::uint64_t vertexCount = terrainVertexCount(mesh);
    if (vertexCount == firstVertex) {
        feature.status = reason;
        return;
    }
    reserveFeatureRanges(mesh, std::uint64_t(mesh.featureRanges.size()) + 1);
    feature.status = QStringLiteral("Rendered");
    mesh.featureRanges.push_back(FeatureDrawRange{layer.id, feature.id, firstVertex, vertexCount - firstVertex});
}

} // namespace Vantrel3D
