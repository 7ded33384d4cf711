// Documents (GLB or JSON with a data-free layout) through parse, validation,
// property tables and primitive decoding with small budgets.
#include "viewer3d/models/GltfDocument.h"
#include "viewer3d/models/GltfPrimitiveDecoding.h"
#include "viewer3d/models/ModelAtlasFinish.h"
#include "viewer3d/models/ModelReadState.h"
#include "viewer3d/models/StructuralMetadata.h"

#include <cgltf.h>

#include <QDir>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vantrel3D;
    try {
        auto document = GltfDocument::parse(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
        const cgltf_data& parsed = *document->data();
        const QByteArrayView bin = document->binaryChunk();
        if (parsed.buffers_count > 1 || (parsed.buffers_count == 1 && (parsed.buffers[0].uri
                                          || static_cast<std::uint64_t>(bin.size()) < parsed.buffers[0].size)))
            return 0;
        if (parsed.buffers_count == 1)
            document->setBufferData(0, bin.toByteArray());
        document->validate();
        DetailedModelImportLimits limits;
        limits.maxTextures = 2;
        limits.maxTextureSize = 64;
        limits.atlasSize = 256;
        limits.detailedMaterials = size % 2 == 1;
        std::vector<SourceStamp> stamps;
        ModelReadState state(*document, limits, DegenerateTrianglePolicy::Skip, 72 * 3000, stamps,
                             QDir(QStringLiteral("/nonexistent-fuzz-folder")), [] {});
        state.propertyTables = readStructuralMetadata(*document, [] {});
        const double normal[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (std::size_t n = 0; n < parsed.nodes_count && n < 64; ++n) {
            if (!parsed.nodes[n].mesh)
                continue;
            const auto world = document->nodeWorldMatrix(n);
            for (std::size_t p = 0; p < parsed.nodes[n].mesh->primitives_count; ++p)
                decodeGltfPrimitive(state, n, p, world.data(), normal);
        }
        finishModelAtlas(state);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
