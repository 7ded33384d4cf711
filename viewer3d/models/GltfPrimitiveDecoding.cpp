#include "viewer3d/models/GltfPrimitiveDecoding.h"

#include "viewer3d/models/CgltfHelpers.h"
#include "viewer3d/models/FeatureRegionSplit.h"
#include "viewer3d/models/GltfDocument.h"
#include "viewer3d/models/ModelMaterialChoice.h"
#include "core/foundation/serialization/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <unordered_set>

namespace Vantrel3D {

namespace {

[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}

constexpr std::uint64_t scratchFloats = 16777216 / 4;

struct Scratch {
    std::uint64_t used = 0;
    std::vector<float> unpack(const cgltf_accessor& accessor, std::uint64_t components, const char* shortMessage)
    {
        const std::uint64_t count = accessor.count * components;
        if (count > scratchFloats - used)
            fail("Model attribute scratch exceeds 16 MiB.");
        used += count;
        std::vector<float> out(count);
        if (count && cgltf_accessor_unpack_floats(&accessor, out.data(), count) < count)
            fail(shortMessage);
        return out;
    }
};

const std::uint8_t* accessorData(const cgltf_accessor& a)
{
    const cgltf_buffer_view* view = a.buffer_view;
    if (!view || !view->buffer || !view->buffer->data)
        return nullptr;
    return static_cast<const std::uint8_t*>(view->buffer->data) + view->offset + a.offset;
}

// Byte range of element i, when it lies inside the accessor's view.
bool elementInside(const cgltf_accessor& a, std::uint64_t i, std::uint64_t bytes)
{
    const cgltf_buffer_view* view = a.buffer_view;
    const std::uint64_t start = a.offset + i * a.stride;
    return view && start <= view->size && bytes <= view->size - start;
}

std::uint64_t readIndex(const cgltf_accessor* indices, std::uint64_t corner)
{
    if (!indices)
        return corner;
    const std::uint8_t* data = accessorData(*indices);
    const std::uint64_t size = gltfComponentSize(indices->component_type);
    if (!data || !elementInside(*indices, corner, size))
        return 0;
    const std::uint8_t* p = data + corner * indices->stride;
    switch (indices->component_type) {
    case cgltf_component_type_r_8u:
        return p[0];
    case cgltf_component_type_r_16u: {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case cgltf_component_type_r_32u: {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    default:
        return 0;
    }
}

const cgltf_attribute* findAttribute(const cgltf_primitive& p, cgltf_attribute_type type, int index)
{
    const cgltf_attribute* found = nullptr;
    for (cgltf_size i = 0; i < p.attributes_count; ++i)
        if (p.attributes[i].type == type && p.attributes[i].index == index)
            found = &p.attributes[i]; // the last occurrence counts
    return found;
}

std::uint32_t declarationInteger(const QJsonValue& value)
{
    const double d = value.toDouble(std::nan(""));
    if (!value.isDouble() || !std::isfinite(d) || d < 0.0 || d > 4294967295.0 || std::floor(d) != d)
        fail("Invalid feature ID declaration integer.");
    return static_cast<std::uint32_t>(d);
}

struct FeatureSet {
    GltfModelRecord record;
    std::vector<float> ids;
};

std::optional<FeatureSet> readFeatureSet(ModelReadState& state, const cgltf_primitive& primitive,
                                         const cgltf_accessor& positions, std::uint64_t corners, Scratch& scratch)
{
    const cgltf_extension* extension = nullptr;
    for (cgltf_size i = 0; i < primitive.extensions_count; ++i) {
        const cgltf_extension& e = primitive.extensions[i];
        if (!e.name || std::strcmp(e.name, "EXT_mesh_features") != 0)
            continue;
        if (extension)
            fail("Duplicate EXT_mesh_features extension.");
        extension = &e;
    }
    if (!extension)
        return std::nullopt;

    const QJsonDocument json =
        Vantrel::Core::Serialization::JsonText::parse(QByteArray(extension->data ? extension->data : ""));
    if (!json.isObject() || !json.object().value(QLatin1String("featureIds")).isArray())
        fail("Invalid EXT_mesh_features.");
    const QJsonArray sets = json.object().value(QLatin1String("featureIds")).toArray();
    if (sets.size() != 1 || !sets[0].isObject())
        fail("Feature import currently supports exactly one attribute ID set per primitive.");
    const QJsonObject set = sets[0].toObject();
    if (!set.contains(QLatin1String("attribute")) || set.contains(QLatin1String("texture")))
        fail("Texture and implicit feature IDs are not supported yet.");

    FeatureSet out;
    GltfModelRecord& record = out.record;
    record.featureCount = declarationInteger(set.value(QLatin1String("featureCount")));
    if (record.featureCount == 0)
        fail("Feature count must be positive.");
    if (set.contains(QLatin1String("nullFeatureId")))
        record.nullFeatureId = declarationInteger(set.value(QLatin1String("nullFeatureId")));
    if (set.contains(QLatin1String("propertyTable"))) {
        const std::uint32_t table = declarationInteger(set.value(QLatin1String("propertyTable")));
        if (table >= state.propertyTables.size())
            fail("Feature propertyTable reference is missing or out of range.");
        record.propertyTableIndex = table;
        record.propertyTable = state.propertyTables[table];
        if (record.featureCount > record.propertyTable->rows.size())
            fail("Feature count exceeds propertyTable row count.");
    }
    if (set.contains(QLatin1String("label"))) {
        static const QRegularExpression identifier(QStringLiteral("^[a-zA-Z_][a-zA-Z0-9_]*$"));
        const QJsonValue label = set.value(QLatin1String("label"));
        if (!label.isString() || !identifier.match(label.toString()).hasMatch())
            fail("Invalid feature label.");
        record.label = label.toString();
    }
    const std::uint32_t attributeNumber = declarationInteger(set.value(QLatin1String("attribute")));
    const QByteArray name = "_FEATURE_ID_" + QByteArray::number(attributeNumber);
    const cgltf_attribute* attribute = nullptr;
    for (cgltf_size i = 0; i < primitive.attributes_count; ++i) {
        if (!primitive.attributes[i].name || name != primitive.attributes[i].name)
            continue;
        if (attribute)
            fail("Duplicate feature attribute.");
        attribute = &primitive.attributes[i];
    }
    const cgltf_accessor* accessor = attribute ? attribute->data : nullptr;
    if (!accessor || accessor->type != cgltf_type_scalar || accessor->normalized || accessor->count != positions.count)
        fail("Feature attribute must be non-normalized SCALAR matching POSITION.");
    if (accessor->component_type != cgltf_component_type_r_8u && accessor->component_type != cgltf_component_type_r_16u
        && accessor->component_type != cgltf_component_type_r_32f)
        fail("Feature attribute supports UINT8, UINT16 or FLOAT only.");
    out.ids = scratch.unpack(*accessor, 1, "Cannot decode feature IDs.");

    const std::size_t rows = record.propertyTable ? record.propertyTable->rows.size() : 0;
    std::unordered_set<std::uint32_t> distinct;
    for (std::size_t v = 0; v < out.ids.size(); ++v) {
        if (v % 3072 == 0)
            state.cancelCheck();
        const float value = out.ids[v];
        if (!std::isfinite(value) || value < 0.0f || value > 16777216.0f || std::floor(value) != value)
            fail("Feature ID must be an exact nonnegative integer up to 2^24.");
        const auto id = static_cast<std::uint32_t>(value);
        if (record.nullFeatureId && id == *record.nullFeatureId)
            continue;
        if (record.propertyTable && id >= rows)
            fail("Feature ID is outside propertyTable rows.");
        distinct.insert(id);
        if (distinct.size() > record.featureCount)
            fail("Feature IDs exceed declared featureCount.");
    }
    if (corners > state.vertexLimit)
        fail("Feature ID output exceeds geometry budget.");
    record.featureIds.reserve(corners);
    return out;
}

} // namespace

void decodeGltfPrimitive(ModelReadState& state, std::size_t nodeIndex, std::size_t primitiveIndex,
                         const float world[16], const double normalMatrix[9])
{
    const cgltf_data& data = *state.document.data();
    const cgltf_node& node = data.nodes[nodeIndex];
    const cgltf_primitive& primitive = node.mesh->primitives[primitiveIndex];
    GltfModel& model = state.model;
    std::vector<TerrainVertex>& vertices = model.vertices;

    if (primitive.type != cgltf_primitive_type_triangles)
        fail("Only triangle primitives are supported.");
    if (primitive.has_draco_mesh_compression || primitive.targets_count > 0)
        fail("Draco compression and morph targets are not supported.");
    const cgltf_attribute* positionAttribute = findAttribute(primitive, cgltf_attribute_type_position, 0);
    const cgltf_accessor* positions = positionAttribute ? positionAttribute->data : nullptr;
    if (!positions || positions->type != cgltf_type_vec3 || positions->component_type != cgltf_component_type_r_32f)
        fail("Mesh requires FLOAT VEC3 positions.");
    const cgltf_accessor* normals = nullptr;
    if (state.limits.useSourceNormals) {
        if (const cgltf_attribute* n = findAttribute(primitive, cgltf_attribute_type_normal, 0)) {
            normals = n->data;
            if (normals->type != cgltf_type_vec3 || normals->count != positions->count || normals->is_sparse)
                fail("Invalid source NORMAL attribute.");
        }
    }
    if (positions->buffer_view && positions->buffer_view->has_meshopt_compression)
        fail("Meshopt compression is not supported.");
    const cgltf_accessor* indices = primitive.indices;
    const std::uint64_t corners = indices ? indices->count : positions->count;
    const std::uint64_t emittedBefore = vertices.size();
    if (corners == 0 || corners % 3 != 0 || emittedBefore > state.vertexLimit
        || corners > state.vertexLimit - emittedBefore)
        fail("Triangle count is invalid or exceeds model vertex budget.");
    if (indices && indices->is_sparse)
        fail("Sparse indices are not supported.");
    if (indices && indices->buffer_view && indices->buffer_view->has_meshopt_compression)
        fail("Meshopt compression is not supported.");

    Scratch scratch;
    std::vector<float> sparsePositions;
    if (positions->is_sparse)
        sparsePositions = scratch.unpack(*positions, 3, "Cannot decode positions.");

    const std::uint32_t materialIndex = chooseMaterialInstance(state, primitive.material, corners, world);
    const ModelMaterialInstance& instance = model.materials->instances[materialIndex];
    std::vector<ModelMaterialRange>& ranges = model.materials->ranges;
    ranges.push_back({static_cast<std::uint32_t>(emittedBefore), static_cast<std::uint32_t>(corners), materialIndex});
    const std::size_t rangeIndex = ranges.size() - 1;

    std::vector<float> uvs;
    const bool textured = (static_cast<int>(instance.flags) & ModelMaterialInstance::Textured) != 0;
    if (textured) {
        const cgltf_attribute* uv = findAttribute(primitive, cgltf_attribute_type_texcoord, 0);
        if (!uv || uv->data->type != cgltf_type_vec2 || uv->data->count != positions->count)
            fail("Texture requires matching TEXCOORD_0.");
        uvs = scratch.unpack(*uv->data, 2, "Cannot decode UV.");
    }
    std::vector<float> colours;
    std::uint64_t colourComponents = 0;
    if (const cgltf_attribute* colour = findAttribute(primitive, cgltf_attribute_type_color, 0)) {
        colourComponents = cgltf_num_components(colour->data->type);
        if ((colourComponents != 3 && colourComponents != 4) || colour->data->count != positions->count)
            fail("Invalid COLOR_0.");
        colours = scratch.unpack(*colour->data, colourComponents, "Cannot decode vertex color.");
    }

    std::optional<FeatureSet> features = readFeatureSet(state, primitive, *positions, corners, scratch);
    if (features) {
        features->record.firstVertex = emittedBefore;
        features->record.nodeIndex = nodeIndex;
        features->record.primitiveIndex = primitiveIndex;
    }

    float emissive[3] = {0.0f, 0.0f, 0.0f};
    if (primitive.material)
        std::memcpy(emissive, primitive.material->emissive_factor, sizeof emissive);

    const std::uint8_t* positionData = positions->is_sparse ? nullptr : accessorData(*positions);
    auto sourcePosition = [&](std::uint64_t i, double p[3]) {
        if (positions->is_sparse) {
            for (int a = 0; a < 3; ++a)
                p[a] = sparsePositions[3 * i + a];
            return;
        }
        if (!positions->buffer_view) {
            p[0] = p[1] = p[2] = 0.0;
            return;
        }
        if (!positionData || !elementInside(*positions, i, 12))
            fail("Cannot decode position.");
        float f[3];
        std::memcpy(f, positionData + i * positions->stride, sizeof f);
        for (int a = 0; a < 3; ++a)
            p[a] = f[a];
    };

    for (std::uint64_t t = 0; t < corners / 3; ++t) {
        if ((3 * t) % 3072 == 0)
            state.cancelCheck();
        std::uint64_t index[3];
        double source[3][3];
        float transformed[3][3];
        for (int c = 0; c < 3; ++c) {
            index[c] = readIndex(indices, 3 * t + c);
            if (index[c] >= positions->count)
                fail("Index outside position accessor.");
            sourcePosition(index[c], source[c]);
            for (int r = 0; r < 3; ++r) {
                const double v = double(world[r]) * source[c][0] + double(world[4 + r]) * source[c][1]
                    + double(world[8 + r]) * source[c][2] + double(world[12 + r]);
                if (!std::isfinite(v) || std::fabs(v) > 10000000.0)
                    fail("Non-finite or excessively large model coordinate.");
                transformed[c][r] = static_cast<float>(v);
            }
        }
        const bool skip = state.policy == DegenerateTrianglePolicy::Skip;
        double a[3], b[3];
        for (int r = 0; r < 3; ++r) {
            a[r] = source[1][r] - source[0][r];
            b[r] = source[2][r] - source[0][r];
        }
        if (skip && a[1] * b[2] - a[2] * b[1] == 0.0 && a[2] * b[0] - a[0] * b[2] == 0.0
            && a[0] * b[1] - a[1] * b[0] == 0.0) {
            ++model.skippedDegenerateTriangles;
            continue;
        }
        double e1[3], e2[3];
        for (int r = 0; r < 3; ++r) {
            e1[r] = static_cast<float>(transformed[1][r] - transformed[0][r]);
            e2[r] = static_cast<float>(transformed[2][r] - transformed[0][r]);
        }
        const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (length == 0.0 && state.limits.skipTransformedDegenerates && skip) {
            ++model.skippedDegenerateTriangles;
            continue;
        }
        if (!std::isfinite(length) || !(length > 0.0))
            fail("Degenerate model triangle.");

        float tangent = 0.0f;
        if (textured) {
            const double d1[2] = {double(uvs[2 * index[1]]) - uvs[2 * index[0]], double(uvs[2 * index[1] + 1]) - uvs[2 * index[0] + 1]};
            const double d2[2] = {double(uvs[2 * index[2]]) - uvs[2 * index[0]], double(uvs[2 * index[2] + 1]) - uvs[2 * index[0] + 1]};
            const double cross = d1[0] * d2[1] - d1[1] * d2[0];
            const double scale = std::hypot(d1[0], d1[1]) * std::hypot(d2[0], d2[1]);
            tangent = std::fabs(cross) > 0.000000000001 * std::max(1.0, scale) ? 1.0f : 0.0f;
        }

        std::array<TerrainVertex, 3> corner;
        std::array<std::uint32_t, 3> ids{};
        for (int c = 0; c < 3; ++c) {
            const std::uint64_t i = index[c];
            for (int r = 0; r < 3; ++r) {
                if (!state.boundsSet) {
                    model.boundsMin[r] = model.boundsMax[r] = transformed[c][r];
                } else {
                    model.boundsMin[r] = std::min(model.boundsMin[r], transformed[c][r]);
                    model.boundsMax[r] = std::max(model.boundsMax[r], transformed[c][r]);
                }
            }
            state.boundsSet = true;
            TerrainVertex& v = corner[c];
            std::memcpy(v.position, transformed[c], sizeof v.position);
            if (normals) {
                float sn[3];
                if (!cgltf_accessor_read_float(normals, i, sn, 3))
                    fail("Cannot decode source normal.");
                double m[3];
                for (int r = 0; r < 3; ++r)
                    m[r] = normalMatrix[r] * sn[0] + normalMatrix[3 + r] * sn[1] + normalMatrix[6 + r] * sn[2];
                const double ml = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
                if (!std::isfinite(ml) || !(ml > 0.000000000001))
                    fail("Invalid transformed source normal.");
                for (int r = 0; r < 3; ++r)
                    v.normal[r] = static_cast<float>(m[r] / ml);
            } else {
                for (int r = 0; r < 3; ++r)
                    v.normal[r] = static_cast<float>(n[r] / length);
            }
            if (textured) {
                for (int k = 0; k < 2; ++k) {
                    const float uv = uvs[2 * i + k];
                    if (!std::isfinite(uv) || std::fabs(uv) > 100000.0f)
                        fail("Invalid UV.");
                    v.texcoord[k] = uv;
                }
            }
            v.baseColor[0] = v.baseColor[1] = v.baseColor[2] = 1.0f;
            float alpha = 1.0f;
            if (colourComponents) {
                for (std::uint64_t k = 0; k < colourComponents; ++k) {
                    const float value = colours[colourComponents * i + k];
                    if (!std::isfinite(value) || value < 0.0f || value > 1.0f)
                        fail("Invalid vertex color.");
                    if (k < 3)
                        v.baseColor[k] = value;
                    else
                        alpha = value;
                }
            }
            v.material = 3.0f;
            v.morphHeightUv[0] = alpha;
            v.morphHeightUv[1] = tangent;
            v.morphHeightUv[2] = 0.0f;
            for (int r = 0; r < 3; ++r) {
                if (!std::isfinite(emissive[r]) || emissive[r] < 0.0f)
                    fail("Invalid emissive factor.");
                v.morphNormal[r] = emissive[r];
            }
            if (features)
                ids[c] = static_cast<std::uint32_t>(features->ids[i]);
        }

        if (!features || (ids[0] == ids[1] && ids[1] == ids[2])) {
            if (vertices.size() + 3 > state.vertexLimit)
                fail("Model vertex budget exceeded.");
            vertices.insert(vertices.end(), corner.begin(), corner.end());
            if (features)
                features->record.featureIds.insert(features->record.featureIds.end(), 3, ids[0]);
            continue;
        }
        const std::array<std::array<double, 3>, 3> sourceCorners = {
            {{source[0][0], source[0][1], source[0][2]},
             {source[1][0], source[1][1], source[1][2]},
             {source[2][0], source[2][1], source[2][2]}}};
        const std::vector<FeatureRegionPiece> pieces = splitFeatureRegions(corner, sourceCorners, ids);
        if (vertices.size() > state.vertexLimit || 3 * pieces.size() > state.vertexLimit - vertices.size())
            fail("Feature region subdivision exceeds model vertex budget.");
        for (const FeatureRegionPiece& piece : pieces) {
            vertices.insert(vertices.end(), piece.vertices.begin(), piece.vertices.end());
            features->record.featureIds.insert(features->record.featureIds.end(), 3, piece.featureId);
        }
    }

    const std::uint64_t emitted = vertices.size() - emittedBefore;
    if (features && !features->record.featureIds.empty())
        model.featureRecords.push_back(std::move(features->record));
    if (emitted == 0)
        ranges.erase(ranges.begin() + static_cast<std::ptrdiff_t>(rangeIndex));
    else
        ranges[rangeIndex].vertexCount = static_cast<std::uint32_t>(emitted);
}

} // namespace Vantrel3D
