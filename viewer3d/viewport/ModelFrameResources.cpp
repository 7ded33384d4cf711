#include "viewer3d/viewport/ModelFrameResources.h"

#include "core/foundation/serialization/JsonText.h"
#include "viewer3d/city/CityJsonModelData.h"
#include "viewer3d/models/MeshPicking.h"
#include "viewer3d/models/ModelMaterialInstance.h"
#include "viewer3d/models/PlacedModel.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t modelVertexBytes = sizeof(TerrainVertex);

std::vector<ModelChunk> wholeModelChunk(const PlacedModel& model)
{
    std::vector<ModelChunk> chunks(1);
    chunks.front().vertexCount = static_cast<std::uint32_t>(model.vertices.size());
    return chunks;
}

} // namespace

bool isComplete(const ModelChunk& chunk)
{
    const ChunkedGeometryUpload* gpu = chunk.gpu.get();
    return gpu && !gpu->failed && gpu->totalBytes != 0 && gpu->copiedBytes == gpu->totalBytes;
}

bool isComplete(const ModelFrameResources& record)
{
    if (!record.resident || record.uploadPending || record.chunks.empty())
        return false;
    for (const ModelChunk& chunk : record.chunks) {
        if (!isComplete(chunk))
            return false;
    }
    return true;
}

std::uint64_t retiredBytes(const ModelFrameResources& record)
{
    std::uint64_t bytes = 0;
    for (const ModelFrameResources* step = record.retired.get(); step; step = step->retired.get())
        bytes += step->gpuBytes;
    return bytes;
}

void releaseModelChunk(ModelChunk& chunk, QVulkanWindow& window)
{
    if (chunk.gpu && chunk.gpu.use_count() == 1)
        releaseChunks(*chunk.gpu, window);
    chunk.gpu.reset();
}

void sumModelChunks(ModelFrameResources& record)
{
    record.gpuBytes = 0;
    record.uploadedBytes = 0;
    for (const ModelChunk& chunk : record.chunks) {
        if (!chunk.gpu)
            continue;
        record.gpuBytes += chunk.gpu->allocatedBytes;
        record.uploadedBytes += chunk.gpu->copiedBytes;
        if (chunk.gpu->failed) {
            record.uploadPending = true;
            record.message = chunk.gpu->errorText;
        }
    }
}

bool modelMaterialsMipmapped(const PlacedModel& model)
{
    return model.materials && !model.materials->instances.empty()
        && (pickFlagBits(model.materials->instances.front().flags) & ModelMaterialInstance::DetailedMaterials);
}

QByteArray citySurfaceIdentity(const QString& parentOrObject, const QString& lod)
{
    using Vantrel::Core::Serialization::JsonText;
    return JsonText::write(QJsonDocument(QJsonArray{QJsonValue(parentOrObject), QJsonValue(lod)}),
                           QJsonDocument::Compact);
}

std::vector<ModelChunk> modelChunks(const PlacedModel& model)
{
    const CityJsonModelData* city = model.cityJson.get();
    const std::uint64_t vertexCount = model.vertices.size();
    if (!city || city->faces.empty() || vertexCount > UINT32_MAX)
        return wholeModelChunk(model);

    std::vector<ModelChunk> chunks;
    std::vector<QByteArray> identities;
    // The identity of the running chunk; its JSON text is made only when a
    // new one starts, as equal texts come from equal pairs.
    const QString* runFamily = nullptr;
    const QString* runLod = nullptr;
    std::uint64_t total = 0;
    for (const CityJsonModelFace& face : city->faces) {
        if (face.vertexCount == 0)
            continue;
        if (face.firstVertex != total || face.vertexCount > vertexCount - total)
            return wholeModelChunk(model);
        const QString& family = face.buildingIds.isEmpty() ? face.objectId : face.buildingIds.front();
        if (runFamily && *runFamily == family && *runLod == face.lod) {
            chunks.back().vertexCount += static_cast<std::uint32_t>(face.vertexCount);
        } else {
            if (chunks.size() == modelChunkLimit)
                return wholeModelChunk(model);
            ModelChunk chunk;
            chunk.firstVertex = static_cast<std::uint32_t>(face.firstVertex);
            chunk.vertexCount = static_cast<std::uint32_t>(face.vertexCount);
            chunks.push_back(std::move(chunk));
            identities.push_back(citySurfaceIdentity(family, face.lod));
            runFamily = &family;
            runLod = &face.lod;
        }
        total += face.vertexCount;
    }
    if (total != vertexCount || chunks.empty())
        return wholeModelChunk(model);

    const char* bytes = reinterpret_cast<const char*>(model.vertices.data());
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(identities[i]);
        hash.addData(QByteArrayView(bytes + chunks[i].firstVertex * modelVertexBytes,
                                    qsizetype(chunks[i].vertexCount * modelVertexBytes)));
        chunks[i].key = hash.result();
    }
    return chunks;
}

} // namespace Vantrel3D
