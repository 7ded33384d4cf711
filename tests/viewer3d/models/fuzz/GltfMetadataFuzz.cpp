// Documents with structural metadata through the property-table reader.
#include "viewer3d/models/GltfDocument.h"
#include "viewer3d/models/StructuralMetadata.h"

#include <cgltf.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        auto document = Vantrel3D::GltfDocument::parse(
            QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
        const cgltf_data* parsed = document->data();
        const QByteArrayView bin = document->binaryChunk();
        if (parsed->buffers_count >= 1 && !parsed->buffers[0].uri
            && static_cast<std::uint64_t>(bin.size()) >= parsed->buffers[0].size)
            document->setBufferData(0, bin.toByteArray());
        (void)Vantrel3D::readStructuralMetadata(*document, [] {});
    } catch (const std::runtime_error&) {
    }
    return 0;
}
