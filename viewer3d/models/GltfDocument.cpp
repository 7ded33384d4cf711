#include "viewer3d/models/GltfDocument.h"

#include "viewer3d/models/CgltfHelpers.h"
#include "viewer3d/models/GltfIntegerTokens.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdlib>
#include <vector>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

namespace Vantrel3D {

// Running total of the parser's allocations; every block carries its size in
// an 8-byte header so that frees can subtract it.
struct GltfDocument::MemoryBudget {
    std::uint64_t used = 0;
};

namespace {

void* budgetAlloc(void* user, cgltf_size size)
{
    auto* budget = static_cast<GltfDocument::MemoryBudget*>(user);
    if (size > std::numeric_limits<cgltf_size>::max() - 8 || size > gltfParserMemoryLimit - budget->used)
        return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + 8));
    if (!block)
        return nullptr;
    const std::uint64_t n = size;
    std::memcpy(block, &n, 8);
    budget->used += n;
    return block + 8;
}

void budgetFree(void* user, void* ptr)
{
    if (!ptr)
        return;
    auto* budget = static_cast<GltfDocument::MemoryBudget*>(user);
    auto* block = static_cast<unsigned char*>(ptr) - 8;
    std::uint64_t n = 0;
    std::memcpy(&n, block, 8);
    budget->used -= n;
    std::free(block);
}

// The JSON of a glTF or GLB 2.0 file as far as it can be found; empty when not.
QByteArrayView documentJson(const QByteArray& bytes)
{
    if (!bytes.startsWith("glTF"))
        return bytes;
    if (bytes.size() < 20)
        return {};
    std::uint32_t length = 0;
    std::memcpy(&length, bytes.constData() + 12, 4);
    if (length > std::uint64_t(bytes.size()) - 20)
        return {};
    return QByteArrayView(bytes.constData() + 20, qsizetype(length));
}

// The parser takes EXT_mesh_gpu_instancing only with a "bufferView" member
// that the extension's published form does not have; such a document is one
// the reader refuses for its instancing anyway, and says so.
bool instancesNodes(const QByteArray& bytes)
{
    const QJsonArray nodes =
        QJsonDocument::fromJson(documentJson(bytes).toByteArray()).object().value(QLatin1String("nodes")).toArray();
    for (const QJsonValue& node : nodes) {
        if (node.toObject().value(QLatin1String("extensions")).toObject().contains(
                QLatin1String("EXT_mesh_gpu_instancing")))
            return true;
    }
    return false;
}

} // namespace

GltfDocument::GltfDocument()
    : m_budget(std::make_unique<MemoryBudget>())
{
}

GltfDocument::~GltfDocument()
{
    if (m_data)
        cgltf_free(m_data);
}

std::unique_ptr<GltfDocument> GltfDocument::parse(QByteArray bytes)
{
    std::unique_ptr<GltfDocument> document(new GltfDocument);
    document->m_bytes = std::move(bytes);
    cgltf_options options{};
    options.type = cgltf_file_type_invalid;
    options.json_token_count = 0;
    options.memory.alloc_func = budgetAlloc;
    options.memory.free_func = budgetFree;
    options.memory.user_data = document->m_budget.get();
    // File callbacks stay empty: nothing here ever loads a file through cgltf.
    cgltf_data* data = nullptr;
    clearGltfIntegerFault();
    const cgltf_result result = cgltf_parse(&options, document->m_bytes.constData(),
                                            static_cast<cgltf_size>(document->m_bytes.size()), &data);
    const std::string integerFault = gltfIntegerFault();
    if (!integerFault.empty()) {
        if (data)
            cgltf_free(data);
        throw std::runtime_error(integerFault);
    }
    if (result != cgltf_result_success) {
        if (data)
            cgltf_free(data);
        if (instancesNodes(document->m_bytes))
            throw std::runtime_error("Skinning/GPU instancing is not supported yet.");
        throw std::runtime_error("Invalid glTF/GLB, unsupported version, or parser memory limit.");
    }
    document->m_data = data;
    document->m_buffers.resize(data->buffers_count);
    return document;
}

QByteArrayView GltfDocument::binaryChunk() const
{
    if (!m_data->bin)
        return {};
    return QByteArrayView(static_cast<const char*>(m_data->bin), static_cast<qsizetype>(m_data->bin_size));
}

void GltfDocument::setBufferData(std::size_t buffer, QByteArray bytes)
{
    if (buffer >= m_data->buffers_count || static_cast<std::uint64_t>(bytes.size()) < m_data->buffers[buffer].size)
        throw std::logic_error("buffer data shorter than its byteLength");
    m_buffers[buffer] = std::move(bytes);
    m_data->buffers[buffer].data = m_buffers[buffer].data();
    m_data->buffers[buffer].data_free_method = cgltf_data_free_method_none;
}

namespace {
bool aligned(const cgltf_buffer_view* view, cgltf_size offset, cgltf_component_type type)
{
    const cgltf_size size = gltfComponentSize(type);
    if (!view || size <= 1)
        return true;
    return (view->offset + offset) % size == 0 && view->stride % size == 0;
}

// glTF requires accessor data aligned to its component size; cgltf reads it
// through typed pointers, so unaligned data is refused before it reads any.
bool accessorsAligned(const cgltf_data& data)
{
    for (cgltf_size i = 0; i < data.accessors_count; ++i) {
        const cgltf_accessor& a = data.accessors[i];
        if (!aligned(a.buffer_view, a.offset, a.component_type))
            return false;
        if (a.is_sparse
            && (!aligned(a.sparse.indices_buffer_view, a.sparse.indices_byte_offset, a.sparse.indices_component_type)
                || !aligned(a.sparse.values_buffer_view, a.sparse.values_byte_offset, a.component_type)))
            return false;
    }
    return true;
}
} // namespace

void GltfDocument::useBinaryChunk(std::size_t buffer)
{
    if (buffer >= m_data->buffers_count || !m_data->bin || m_data->bin_size < m_data->buffers[buffer].size)
        throw std::logic_error("binary chunk shorter than the buffer's byteLength");
    // The chunk lies inside m_bytes, which lives as long as the document.
    m_data->buffers[buffer].data = const_cast<void*>(m_data->bin);
    m_data->buffers[buffer].data_free_method = cgltf_data_free_method_none;
}

namespace {
void markAttributes(std::vector<bool>& used, const cgltf_data& data, const cgltf_attribute* attributes,
                    cgltf_size count)
{
    for (cgltf_size i = 0; i < count; ++i) {
        if (attributes[i].data)
            used[std::size_t(attributes[i].data - data.accessors)] = true;
    }
}

void markAccessor(std::vector<bool>& used, const cgltf_data& data, const cgltf_accessor* accessor)
{
    if (accessor)
        used[std::size_t(accessor - data.accessors)] = true;
}

// The accessors something of the document reads: primitives and their
// morph targets, skins, animations and GPU instancing.
std::vector<bool> usedAccessors(const cgltf_data& data)
{
    std::vector<bool> used(data.accessors_count, false);
    for (cgltf_size m = 0; m < data.meshes_count; ++m) {
        for (cgltf_size p = 0; p < data.meshes[m].primitives_count; ++p) {
            const cgltf_primitive& primitive = data.meshes[m].primitives[p];
            markAccessor(used, data, primitive.indices);
            markAttributes(used, data, primitive.attributes, primitive.attributes_count);
            for (cgltf_size t = 0; t < primitive.targets_count; ++t)
                markAttributes(used, data, primitive.targets[t].attributes, primitive.targets[t].attributes_count);
        }
    }
    for (cgltf_size i = 0; i < data.skins_count; ++i)
        markAccessor(used, data, data.skins[i].inverse_bind_matrices);
    for (cgltf_size a = 0; a < data.animations_count; ++a) {
        for (cgltf_size i = 0; i < data.animations[a].samplers_count; ++i) {
            markAccessor(used, data, data.animations[a].samplers[i].input);
            markAccessor(used, data, data.animations[a].samplers[i].output);
        }
    }
    for (cgltf_size n = 0; n < data.nodes_count; ++n) {
        const cgltf_mesh_gpu_instancing& instancing = data.nodes[n].mesh_gpu_instancing;
        markAttributes(used, data, instancing.attributes, instancing.attributes_count);
    }
    return used;
}

// The parser bounds a matrix accessor's last element with the padding of
// every column; the format asks only for its components. An accessor nothing
// reads that meets the format's bound loses its view: its data is never read,
// and the file is not refused for it. What is read keeps the parser's bound.
void releaseUnusedPaddedAccessors(cgltf_data& data)
{
    const std::vector<bool> used = usedAccessors(data);
    for (cgltf_size i = 0; i < data.accessors_count; ++i) {
        cgltf_accessor& a = data.accessors[i];
        if (used[i] || !a.buffer_view || a.is_sparse || a.count == 0)
            continue;
        const cgltf_size padded = gltfElementSize(a.type, a.component_type);
        const cgltf_size tight = gltfComponentSize(a.component_type) * cgltf_num_components(a.type);
        // Counts and strides are bounded by the import limits checked before.
        if (padded != tight && a.offset + a.stride * (a.count - 1) + tight <= a.buffer_view->size)
            a.buffer_view = nullptr;
    }
}
} // namespace

void GltfDocument::validate()
{
    if (!accessorsAligned(*m_data))
        throw std::runtime_error("Invalid glTF accessors, indices, scene hierarchy or buffer bounds.");
    releaseUnusedPaddedAccessors(*m_data);
    if (cgltf_validate(m_data) != cgltf_result_success)
        throw std::runtime_error("Invalid glTF accessors, indices, scene hierarchy or buffer bounds.");
}

bool GltfDocument::bufferRead(std::size_t buffer) const
{
    const cgltf_data& data = *m_data;
    if (buffer >= data.buffers_count)
        throw std::out_of_range("buffer index");
    // Per view: 0 named by nothing, 1 only by accessors nothing uses, 2 read.
    std::vector<unsigned char> views(data.buffer_views_count, 0);
    auto mark = [&](const cgltf_buffer_view* view, bool read) {
        if (view) {
            unsigned char& state = views[std::size_t(view - data.buffer_views)];
            state = std::max<unsigned char>(state, read ? 2 : 1);
        }
    };
    const std::vector<bool> used = usedAccessors(data);
    for (cgltf_size i = 0; i < data.accessors_count; ++i) {
        const cgltf_accessor& a = data.accessors[i];
        mark(a.buffer_view, used[i]);
        if (a.is_sparse) {
            mark(a.sparse.indices_buffer_view, used[i]);
            mark(a.sparse.values_buffer_view, used[i]);
        }
    }
    for (cgltf_size i = 0; i < data.images_count; ++i)
        mark(data.images[i].buffer_view, true);
    for (cgltf_size m = 0; m < data.meshes_count; ++m)
        for (cgltf_size p = 0; p < data.meshes[m].primitives_count; ++p)
            if (data.meshes[m].primitives[p].has_draco_mesh_compression)
                mark(data.meshes[m].primitives[p].draco_mesh_compression.buffer_view, true);
    for (cgltf_size n = 0; n < data.nodes_count; ++n)
        if (data.nodes[n].has_mesh_gpu_instancing)
            mark(data.nodes[n].mesh_gpu_instancing.buffer_view, true);
    const cgltf_buffer* target = &data.buffers[buffer];
    for (cgltf_size i = 0; i < data.buffer_views_count; ++i) {
        const cgltf_buffer_view& view = data.buffer_views[i];
        const bool onBuffer = view.buffer == target
            || (view.has_meshopt_compression && view.meshopt_compression.buffer == target);
        if (onBuffer && views[i] != 1)
            return true;
    }
    return false;
}

std::uint64_t GltfDocument::parserBytes() const
{
    return m_budget->used;
}

std::array<float, 16> GltfDocument::nodeWorldMatrix(std::size_t node) const
{
    std::array<float, 16> m{};
    if (node >= m_data->nodes_count)
        throw std::out_of_range("node index");
    cgltf_node_transform_world(&m_data->nodes[node], m.data());
    return m;
}

std::vector<float> GltfDocument::accessorFloats(std::size_t accessor) const
{
    if (accessor >= m_data->accessors_count)
        throw std::out_of_range("accessor index");
    const cgltf_accessor& a = m_data->accessors[accessor];
    if (a.count > 67108864)
        throw std::runtime_error("Accessor exceeds import limits.");
    const cgltf_size count = a.count * cgltf_num_components(a.type);
    std::vector<float> out(count);
    if (cgltf_accessor_unpack_floats(&a, out.data(), count) != count)
        throw std::runtime_error("Invalid glTF accessors, indices, scene hierarchy or buffer bounds.");
    return out;
}

} // namespace Vantrel3D
