#include "viewer3d/models/GltfModelReader.h"

#include "viewer3d/models/B3dmContainer.h"
#include "viewer3d/models/CgltfHelpers.h"
#include "viewer3d/models/GltfDocument.h"
#include "viewer3d/models/GltfPrimitiveDecoding.h"
#include "viewer3d/models/LegacyGltf1Adapter.h"
#include "viewer3d/models/ModelAtlasFinish.h"
#include "viewer3d/models/ModelFileRead.h"
#include "viewer3d/models/ModelLoadCancel.h"
#include "viewer3d/models/ModelReadState.h"
#include "viewer3d/models/StructuralMetadata.h"

#include <QFileInfo>
#include <QMatrix4x4>
#include <QUrl>

#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <unordered_set>

namespace Vantrel3D {

namespace {

[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}

QByteArray dataUriBuffer(const char* uri)
{
    const QByteArray text(uri);
    const qsizetype comma = text.indexOf(',');
    const QByteArray header = comma < 0 ? QByteArray() : text.left(comma);
    if (comma < 0 || header.isEmpty() || !header.endsWith(";base64"))
        fail("Only base64 buffer data URIs are supported.");
    auto decoded = QByteArray::fromBase64Encoding(text.mid(comma + 1), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        fail("Invalid base64 buffer.");
    return std::move(decoded.decoded);
}

QByteArray fileBuffer(const char* uri, const QString& modelPath, std::vector<SourceStamp>& stamps,
                      std::uint64_t limit)
{
    const QUrl url(QString::fromUtf8(uri), QUrl::TolerantMode);
    if (!url.isRelative() || url.hasQuery() || url.hasFragment())
        fail("Buffer URI must reference a local relative file.");
    const QString path = url.path(QUrl::FullyDecoded);
    if (QDir::isAbsolutePath(path) || path.contains(QLatin1Char(':')))
        fail("Absolute buffer paths are not supported.");
    return readModelFile(stamps, QFileInfo(modelPath).absoluteDir().filePath(path), limit);
}

void loadBuffers(GltfDocument& document, const QString& path, std::vector<SourceStamp>& stamps,
                 const DetailedModelImportLimits& limits, const std::function<void()>& cancelCheck)
{
    const cgltf_data& data = *document.data();
    std::uint64_t total = 0;
    for (cgltf_size i = 0; i < data.buffers_count; ++i) {
        cancelCheck();
        const cgltf_buffer& buffer = data.buffers[i];
        const std::uint64_t declared = buffer.size;
        if (declared > limits.maxBufferBytes - total)
            fail("Model buffers exceed configured limit.");
        const std::uint64_t earlier = total;
        total += declared;
        QByteArray bytes;
        if (!buffer.uri) {
            const QByteArrayView bin = document.binaryChunk();
            if (i != 0 || data.file_type != cgltf_file_type_glb || !data.bin
                || static_cast<std::uint64_t>(bin.size()) < declared) {
                // A buffer without data that nothing reads is allowed (its
                // data may come from an extension, or only accessors nothing
                // uses lie in it); it stays without bytes.
                if (!document.bufferRead(i))
                    continue;
                fail("Missing GLB binary buffer.");
            }
            document.useBinaryChunk(i);
            continue;
        }
        if (std::strncmp(buffer.uri, "data:", 5) == 0)
            bytes = dataUriBuffer(buffer.uri);
        else
            bytes = fileBuffer(buffer.uri, path, stamps, limits.maxBufferBytes - earlier);
        const auto size = static_cast<std::uint64_t>(bytes.size());
        if (size < declared)
            fail("Buffer is shorter than its declared byteLength.");
        if (size > declared + 3)
            fail("External buffer size differs from its declared byteLength.");
        document.setBufferData(i, std::move(bytes));
    }
}

void checkViewsAndAccessors(const cgltf_data& data)
{
    for (cgltf_size i = 0; i < data.buffer_views_count; ++i) {
        const cgltf_buffer_view& view = data.buffer_views[i];
        if (!view.buffer || view.offset > view.buffer->size || view.size > view.buffer->size - view.offset)
            fail("Buffer view is outside its buffer.");
        if (view.has_meshopt_compression)
            fail("Meshopt compression is not supported.");
    }
    for (cgltf_size i = 0; i < data.accessors_count; ++i) {
        const cgltf_accessor& a = data.accessors[i];
        const std::uint64_t element = std::max<cgltf_size>(1, gltfElementSize(a.type, a.component_type));
        if (a.count == 0 || a.count > 67108864 / element || a.stride > 67108864)
            fail("Accessor exceeds import limits.");
        if (a.buffer_view && a.offset > a.buffer_view->size)
            fail("Accessor offset exceeds buffer view.");
        if (a.is_sparse) {
            const cgltf_accessor_sparse& s = a.sparse;
            if (s.count > a.count || !s.indices_buffer_view || !s.values_buffer_view)
                fail("Invalid sparse accessor.");
            if (s.indices_byte_offset > s.indices_buffer_view->size || s.values_byte_offset > s.values_buffer_view->size)
                fail("Sparse accessor offset exceeds buffer view.");
        }
    }
}

std::vector<const cgltf_node*> sceneRoots(const cgltf_data& data)
{
    const cgltf_scene* scene = data.scene ? data.scene : (data.scenes_count ? &data.scenes[0] : nullptr);
    std::vector<const cgltf_node*> roots;
    if (scene) {
        for (cgltf_size i = 0; i < scene->nodes_count; ++i)
            roots.push_back(scene->nodes[i]);
    } else {
        for (cgltf_size i = 0; i < data.nodes_count; ++i)
            if (!data.nodes[i].parent)
                roots.push_back(&data.nodes[i]);
    }
    return roots;
}

// Depth-first in stack order: the last pushed node comes next.
template <typename Visit>
void walk(const std::vector<const cgltf_node*>& roots, const std::function<void()>& cancelCheck, Visit visit)
{
    std::vector<const cgltf_node*> stack(roots.begin(), roots.end());
    std::unordered_set<const cgltf_node*> visited;
    while (!stack.empty()) {
        const cgltf_node* node = stack.back();
        stack.pop_back();
        cancelCheck();
        if (!visited.insert(node).second)
            fail("Repeated or cyclic scene node.");
        visit(*node);
        for (cgltf_size c = 0; c < node->children_count; ++c)
            stack.push_back(node->children[c]);
    }
}

const cgltf_accessor* lastPosition(const cgltf_primitive& p)
{
    const cgltf_accessor* found = nullptr;
    for (cgltf_size i = 0; i < p.attributes_count; ++i)
        if (p.attributes[i].type == cgltf_attribute_type_position)
            found = p.attributes[i].data;
    return found;
}

} // namespace

GltfModel readGltfModel(const QString& path, const std::atomic<bool>& cancel,
                        const std::function<bool()>& cancelRequested, std::uint64_t vertexBudgetBytes,
                        DegenerateTrianglePolicy policy)
{
    if (vertexBudgetBytes < 216 || vertexBudgetBytes > 67108864)
        fail("Model vertex budget must be between one triangle and 64 MiB.");
    return readGltfModelBounded(path, cancel, cancelRequested, vertexBudgetBytes, policy, DetailedModelImportLimits{});
}

GltfModel readDetailedGltfModel(const QString& path, const std::atomic<bool>& cancel,
                                const DetailedModelImportLimits& limits, const std::function<bool()>& cancelRequested,
                                DegenerateTrianglePolicy policy)
{
    if (limits.maxFileBytes < 1 || limits.maxFileBytes > 1073741824 || limits.maxBufferBytes < 1
        || limits.maxBufferBytes > 1073741824)
        fail("Detailed model file/buffer limits must be 1 byte..1 GiB.");
    if (limits.maxGeometryBytes < 216 || limits.maxGeometryBytes > 3221225472ull)
        fail("Detailed model geometry limit must be one triangle..3 GiB.");
    if (limits.maxTextures < 1 || limits.maxTextures > 128 || limits.maxTextureSize < 1 || limits.maxTextureSize > 4096)
        fail("Invalid detailed model texture limits.");
    if (limits.atlasSize < 64 || limits.atlasSize > 16384 || limits.atlasSize <= limits.maxTextureSize + 2)
        fail("Invalid detailed model atlas size.");
    return readGltfModelBounded(path, cancel, cancelRequested, limits.maxGeometryBytes, policy, limits);
}

GltfModel readGltfModelBounded(const QString& path, const std::atomic<bool>& cancel,
                               const std::function<bool()>& cancelRequested, std::uint64_t vertexBudgetBytes,
                               DegenerateTrianglePolicy policy, const DetailedModelImportLimits& limits)
{
    const std::function<void()> cancelCheck = modelLoadCancelCheck(cancel, cancelRequested);
    if (vertexBudgetBytes < 216 || vertexBudgetBytes > limits.maxGeometryBytes)
        fail("Model vertex budget exceeds configured import limits.");
    const std::uint64_t vertexLimit = vertexBudgetBytes / 72;
    cancelCheck();

    std::vector<SourceStamp> stamps;
    QByteArray bytes = readModelFile(stamps, path, limits.maxFileBytes);
    std::optional<Vec3d> rtcCenter;
    if (bytes.startsWith("b3dm")) {
        LegacyGltf1Glb converted = adaptLegacyGltf1(readB3dmContainer(bytes));
        bytes = std::move(converted.glb);
        rtcCenter = converted.rtcCenter;
        cancelCheck();
    }

    const std::unique_ptr<GltfDocument> document = GltfDocument::parse(std::move(bytes));
    const cgltf_data& data = *document->data();
    if (data.extensions_required_count > 0)
        fail("This model requires an unsupported glTF extension.");
    if (data.animations_count > 0 || data.skins_count > 0)
        fail("Animation and skinning are not supported yet.");
    if (data.nodes_count > 4096 || data.accessors_count > 16384 || data.buffers_count > 256)
        fail("Model structure exceeds import limits.");
    loadBuffers(*document, path, stamps, limits, cancelCheck);
    checkViewsAndAccessors(data);
    document->validate();

    const QFileInfo modelFile(path);
    ModelReadState state(*document, limits, policy, vertexBudgetBytes, stamps, modelFile.absoluteDir(), cancelCheck);
    state.propertyTables = readStructuralMetadata(*document, cancelCheck);
    const std::vector<const cgltf_node*> roots = sceneRoots(data);

    std::uint64_t corners = 0;
    walk(roots, cancelCheck, [&](const cgltf_node& node) {
        if (!node.mesh)
            return;
        for (cgltf_size p = 0; p < node.mesh->primitives_count; ++p) {
            cancelCheck();
            const cgltf_primitive& primitive = node.mesh->primitives[p];
            const cgltf_accessor* position = lastPosition(primitive);
            if (!position)
                fail("Mesh requires positions.");
            const std::uint64_t n = primitive.indices ? primitive.indices->count : position->count;
            if (n == 0 || n % 3 != 0 || n > vertexLimit - corners)
                fail("Scene geometry exceeds model vertex budget or has invalid triangles.");
            corners += n;
        }
    });

    GltfModel& model = state.model;
    model.rtcCenter = rtcCenter;
    model.sourcePath = modelFile.absoluteFilePath();
    model.vertices.reserve(corners);
    model.notes << QStringLiteral(
        "PBR: base color, normal, metallic/roughness, occlusion and emissive maps; vertex colors, alpha mask and "
        "sorted alpha blend. Nearest/linear filtering; mip samplers use level zero. Flat face normals and UV-derived "
        "tangents; direct light plus ambient; no IBL or texture mipmaps.")
                << QStringLiteral("Model axes: right-handed, +Y up; dimensions are in metres. Geographic placement is "
                                  "not applied.");
    for (cgltf_size i = 0; i < data.extensions_used_count; ++i) {
        const QString name = QString::fromUtf8(data.extensions_used[i]);
        if (name != QLatin1String("EXT_mesh_features") && name != QLatin1String("EXT_structural_metadata"))
            model.notes << QStringLiteral("Optional extension not applied: %1").arg(name);
    }
    if (data.scenes_count > 1)
        model.notes << QStringLiteral("Only the default scene (or first scene when unspecified) is shown.");

    walk(roots, cancelCheck, [&](const cgltf_node& node) {
        if (node.skin || node.has_mesh_gpu_instancing)
            fail("Skinning/GPU instancing is not supported yet.");
        if (!node.mesh)
            return;
        const std::size_t nodeIndex = static_cast<std::size_t>(&node - data.nodes);
        const std::array<float, 16> m = document->nodeWorldMatrix(nodeIndex);
        for (float v : m)
            if (!std::isfinite(v))
                fail("Non-finite model transform.");
        if (!(std::fabs(m[3]) + std::fabs(m[7]) + std::fabs(m[11]) < 0.000001f && std::fabs(m[15] - 1.0f) < 0.000001f))
            fail("Node matrix must be affine.");
        // QMatrix4x4 takes row-major values: transpose the column-major world.
        const QMatrix3x3 normal = QMatrix4x4(m.data()).transposed().normalMatrix();
        double normalMatrix[9];
        for (int col = 0; col < 3; ++col)
            for (int row = 0; row < 3; ++row)
                normalMatrix[col * 3 + row] = normal(row, col);
        ++model.meshNodeCount;
        for (cgltf_size p = 0; p < node.mesh->primitives_count; ++p)
            decodeGltfPrimitive(state, nodeIndex, p, m.data(), normalMatrix);
    });

    if (model.vertices.empty())
        fail("Selected scene contains no usable triangle geometry.");
    if (model.skippedDegenerateTriangles > 0)
        model.notes << QStringLiteral("Skipped %1 zero-area source triangles; source file unchanged.")
                           .arg(model.skippedDegenerateTriangles);
    finishModelAtlas(state);
    for (const SourceStamp& stamp : stamps)
        if (!sourceUnchanged(stamp))
            fail("Model source changed during reading; retry loading.");
    model.sources = std::move(stamps);
    return std::move(model);
}

} // namespace Vantrel3D
