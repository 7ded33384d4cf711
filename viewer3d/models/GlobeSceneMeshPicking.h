#pragma once

// Picking of the globe's scene payloads. A template over the payload type:
// this library reads payloads built by the globe without linking it, and the
// globe instantiates it with its own GlobeScenePayload<GlobeRuntime::Vec3>.

#include "viewer3d/models/MeshPicking.h"
#include "viewer3d/models/ModelMaterialInstance.h"
#include "viewer3d/models/ModelMaterials.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/models/TileContentRange.h"
#include "viewer3d/scene/TerrainVertex.h"
#include "viewer3d/models/TileFeatureStyle.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace Vantrel3D {

namespace GlobeScenePicking {

// One globe unit (the WGS84 equatorial radius) in metres.
constexpr double kGlobeUnitMetres = 6378137.0;

// Reads global vertex g of a payload mesh's chunked vertex array: the last
// chunk whose first vertex is not above g holds it, at storage index
// blockOffset + (g - firstVertex). Any read outside the vertex count or the
// chunk's storage throws std::out_of_range "Vertex offset" instead of reading
// beyond it. Consecutive reads reuse the chunk found last.
template <class VertexArray>
class SceneVertexReader {
public:
    explicit SceneVertexReader(const VertexArray& array)
        : m_array(array)
    {
    }

    const auto& at(std::uint64_t g)
    {
        if (g >= std::uint64_t(m_array.vertexCount))
            throw std::out_of_range("Vertex offset");
        const auto& chunks = m_array.chunks;
        const std::size_t count = std::size_t(chunks.size());
        if (!(m_chunk < count && holds(chunks, m_chunk, g))) {
            const auto begin = std::begin(chunks);
            const auto after = std::upper_bound(begin, std::end(chunks), g, [](std::uint64_t value, const auto& chunk) {
                return value < std::uint64_t(chunk.firstVertex);
            });
            if (after == begin)
                throw std::out_of_range("Vertex offset");
            m_chunk = std::size_t(after - begin) - 1;
        }
        const auto& chunk = chunks[static_cast<decltype(chunks.size())>(m_chunk)];
        if (!chunk.block)
            throw std::out_of_range("Vertex offset");
        const auto& records = chunk.block->records;
        const std::uint64_t stored = records.size();
        const std::uint64_t offset = chunk.blockOffset;
        const std::uint64_t inChunk = g - std::uint64_t(chunk.firstVertex);
        if (offset >= stored || inChunk >= stored - offset)
            throw std::out_of_range("Vertex offset");
        return records[static_cast<std::size_t>(offset + inChunk)];
    }

private:
    template <class Chunks>
    static bool holds(const Chunks& chunks, std::size_t k, std::uint64_t g)
    {
        using Index = decltype(chunks.size());
        if (std::uint64_t(chunks[static_cast<Index>(k)].firstVertex) > g)
            return false;
        return k + 1 == std::size_t(chunks.size()) || g < std::uint64_t(chunks[static_cast<Index>(k + 1)].firstVertex);
    }

    const VertexArray& m_array;
    std::size_t m_chunk = std::size_t(-1);
};

// The 40-byte scene vertex as drawn: position at byte 0, colour bytes at 12,
// normal at 16, opacity at 28, texture coordinates at 32. Read by layout so
// that only the drawn format ties the two libraries.
template <class Vertex>
void copySceneVertex(const Vertex& source, TerrainVertex& target)
{
    static_assert(sizeof(Vertex) == 40, "scene vertices are 40 bytes");
    static_assert(std::is_trivially_copyable_v<Vertex>, "scene vertices are plain bytes");
    unsigned char bytes[40];
    std::memcpy(bytes, &source, sizeof bytes);
    float position[3];
    std::memcpy(position, bytes, sizeof position);
    std::memcpy(&target.morphHeightUv[0], bytes + 28, sizeof(float));
    std::memcpy(target.texcoord, bytes + 32, 2 * sizeof(float));
    for (int k = 0; k < 3; ++k)
        target.position[k] = position[k] * float(kGlobeUnitMetres);
}

// The temporary model in metres around the payload's origin.
template <class Payload>
PlacedModel placedModelOfPayload(const Payload& payload)
{
    const auto& array = payload.mesh.vertices;
    const std::uint64_t vertexCount = array.vertexCount;
    std::uint64_t stored = 0;
    for (const auto& chunk : array.chunks)
        if (chunk.block)
            stored += chunk.block->records.size();

    PlacedModel model;
    // Never more than the storage can fill: a bad count fails on its first
    // missing vertex, not in the allocator.
    model.vertices.reserve(std::size_t(std::min(vertexCount, stored)));
    SceneVertexReader<std::decay_t<decltype(array)>> reader(array);
    for (std::uint64_t g = 0; g < vertexCount; ++g) {
        TerrainVertex vertex;
        copySceneVertex(reader.at(g), vertex);
        model.vertices.push_back(vertex);
    }

    TileContentRange feature;
    feature.vertexCount = vertexCount;
    model.tileContents.push_back(feature);

    auto materials = std::make_shared<ModelMaterials>();
    materials->atlas = payload.texture;
    std::uint32_t index = 0;
    for (const auto& range : payload.drawRanges) {
        ModelMaterialInstance material;
        material.baseColorFactor = {1.0f, 1.0f, 1.0f, float(range.alphaFactor)};
        material.alphaCutoff = float(range.alphaCutoff);
        int flags = ModelMaterialInstance::DoubleSided;
        if (range.textureRegion[2] > 0.0f)
            flags |= ModelMaterialInstance::Textured;
        material.flags = float(flags);
        ModelTextureSlot& slot = material.textures[ModelMaterialInstance::BaseColor];
        slot.x = float(range.textureRegion[0]);
        slot.y = float(range.textureRegion[1]);
        slot.w = float(range.textureRegion[2]);
        slot.h = float(range.textureRegion[3]);
        // The globe's sampler has one nearest flag for both directions.
        int samplerFlags = pickFlagBits(float(range.materialExtra));
        if (samplerFlags & 48)
            samplerFlags |= 48;
        slot.samplerCode = float(samplerFlags);
        materials->instances.push_back(material);
        materials->ranges.push_back({std::uint32_t(range.firstVertex), std::uint32_t(range.vertexCount), index++});
    }
    model.materials = std::move(materials);
    return model;
}

} // namespace GlobeScenePicking

// Distance in globe units along the normalised direction from origin to the
// nearest accepted triangle of the payload within maxDistance (inclusive), or
// empty. origin, direction and maxDistance are in globe units; the test runs
// in single precision in metres around the payload's origin. Throws
// std::out_of_range "Vertex offset" when the payload's vertex array cannot
// give a vertex below its vertex count.
template <class Payload, class Vec3>
std::optional<double> pickGlobeSceneMesh(const Payload& payload, const Vec3& origin, const Vec3& direction,
                                         double maxDistance)
{
    using GlobeScenePicking::kGlobeUnitMetres;
    if (!std::isfinite(maxDistance) || !(maxDistance > 0.0))
        return std::nullopt;
    const double length
        = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    if (!std::isfinite(length) || length < 1e-12)
        return std::nullopt;

    const PlacedModel model = GlobeScenePicking::placedModelOfPayload(payload);
    const auto& meshOrigin = payload.mesh.origin;
    const Vec3f rayOrigin{float((origin.x - meshOrigin.x) * kGlobeUnitMetres),
                          float((origin.y - meshOrigin.y) * kGlobeUnitMetres),
                          float((origin.z - meshOrigin.z) * kGlobeUnitMetres)};
    // pickPlacedModel divides by the single-precision length itself.
    const Vec3f rayDirection{float(direction.x), float(direction.y), float(direction.z)};
    const PlacedModelPick pick = pickPlacedModel(model, rayOrigin, rayDirection, 0.0, maxDistance * kGlobeUnitMetres,
                                                 1.0f, nullptr, TileFeatureStyle{}, nullptr, PickTriangleFilter{});
    if (!pick.hit)
        return std::nullopt;
    return pick.distance / kGlobeUnitMetres;
}

} // namespace Vantrel3D
