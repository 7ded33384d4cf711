#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/viewport/ChunkedGeometryUpload.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Vantrel3D {

struct PlacedModel;
class VulkanTexture;

// Vertices of one model buffer: 58254 x 72 = 4,194,288 bytes.
inline constexpr std::uint32_t modelBufferVertexLimit = 58254;
// A city model cut into more runs than this goes up whole.
inline constexpr std::size_t modelChunkLimit = 256;

// A run of a model's vertices uploaded and held as one unit. The GPU part is
// shared by a record and its retired predecessor when a chunk is reused; its
// Vulkan objects go with the last owner.
struct ModelChunk {
    std::uint32_t firstVertex = 0;
    std::uint32_t vertexCount = 0;
    // SHA-256 of the surface identity and the vertex bytes; empty for a model
    // uploaded as a whole.
    QByteArray key;
    std::shared_ptr<ChunkedGeometryUpload> gpu = std::make_shared<ChunkedGeometryUpload>();
};

// The GPU copy of one model for one frame slot.
struct ModelFrameResources {
    std::vector<ModelChunk> chunks;
    // The chunk list covers the model's whole geometry.
    bool resident = false;
    std::uint64_t gpuBytes = 0;
    std::uint64_t uploadedBytes = 0;
    bool uploadPending = false;
    QString message;
    // The material atlas; may be shared with the predecessor.
    std::shared_ptr<VulkanTexture> texture;
    // The model revision this copy was built for (0: none).
    std::uint64_t revision = 0;
    bool textureStarted = false;
    bool textureComplete = false;
    std::shared_ptr<const PlacedModel> model;
    // The copy drawn until this one is complete.
    std::unique_ptr<ModelFrameResources> retired;
};

// No failure, a non-zero size and every byte uploaded.
VANTREL_VIEWER3D_EXPORT bool isComplete(const ModelChunk& chunk);
// Resident, nothing pending, at least one chunk and every chunk complete.
VANTREL_VIEWER3D_EXPORT bool isComplete(const ModelFrameResources& record);
// gpuBytes summed over the record's retired chain (the record excluded).
VANTREL_VIEWER3D_EXPORT std::uint64_t retiredBytes(const ModelFrameResources& record);

// Re-sums gpuBytes and uploadedBytes from the chunks; a failed chunk sets
// uploadPending and its message (the last failed chunk's) becomes the
// record's.
VANTREL_VIEWER3D_EXPORT void sumModelChunks(ModelFrameResources& record);

// The identity key of a city surface run: compact JSON of [first parent id
// (the object id without parents), LoD].
VANTREL_VIEWER3D_EXPORT QByteArray citySurfaceIdentity(const QString& parentOrObject, const QString& lod);

// How a model is cut for upload: a city model along its surfaces (runs of
// one identity, keyed by SHA-256 of identity text and vertex bytes, at most
// 256), every other model, or a city model whose surfaces do not tile its
// vertices exactly, as one chunk with an empty key. The GPU parts are new.
VANTREL_VIEWER3D_EXPORT std::vector<ModelChunk> modelChunks(const PlacedModel& model);

} // namespace Vantrel3D
