#include "globe/scene/SceneLayerBudget.h"

#include "globe/scene/GlobeScenePayload.h"

#include <QSet>

#include <cstdint>

namespace Vantrel3D::GlobeRuntime {

namespace {

constexpr std::uint64_t kMaxLayers = 16;
constexpr std::uint64_t kMaxVertices = 2000000;
constexpr std::uint64_t kMaxTextureBytes = 67108864;
constexpr std::uint64_t kMaxMetadataBytes = 4194304;

struct Totals {
    std::uint64_t vertices = 0;
    std::uint64_t textureBytes = 0;
    std::uint64_t metadataBytes = 0;
    QSet<qint64> textures;

    void add(const GlobeScenePayload<Vec3>& payload)
    {
        vertices += payload.mesh.vertices.vertexCount;
        if (!textures.contains(payload.texture.cacheKey())) {
            textures.insert(payload.texture.cacheKey());
            textureBytes += std::uint64_t(payload.texture.sizeInBytes());
        }
        metadataBytes += 432 + 40 * std::uint64_t(payload.drawRanges.size()) + 2 * std::uint64_t(payload.key.size());
        for (const auto& record : payload.mesh.features)
            metadataBytes += 88
                + 2 * std::uint64_t(record.layerId.size() + record.featureKey.size() + record.spatialKey.size());
    }
};

} // namespace

bool sceneLayerBudget(const std::vector<GlobeSceneLayer>& layers, QString& error)
{
    Totals totals;
    for (const GlobeSceneLayer& layer : layers) {
        if (layer.payload)
            totals.add(*layer.payload);
        for (const auto& page : layer.pages) {
            if (page)
                totals.add(*page);
        }
    }
    if (layers.size() > kMaxLayers || totals.vertices > kMaxVertices || totals.textureBytes > kMaxTextureBytes
        || totals.metadataBytes > kMaxMetadataBytes) {
        error = QStringLiteral("3D scene budget exceeded: %1 layers, %2 vertices, %3 texture bytes, %4 metadata bytes "
                               "(limits: 16, 2000000, 67108864, 4194304).")
                    .arg(layers.size())
                    .arg(totals.vertices)
                    .arg(totals.textureBytes)
                    .arg(totals.metadataBytes);
        return false;
    }
    error.clear();
    return true;
}

} // namespace Vantrel3D::GlobeRuntime
