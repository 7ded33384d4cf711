// Bytes through the glTF parser and validation; a GLB binary chunk, when
// present and long enough, becomes buffer 0 as the reader would attach it.
#include "viewer3d/models/GltfDocument.h"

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
        // The reader loads every buffer before validating; unloaded ones are skipped here.
        if (parsed->buffers_count == 0 || (parsed->buffers_count == 1 && !parsed->buffers[0].uri
                                           && static_cast<std::uint64_t>(bin.size()) >= parsed->buffers[0].size)) {
            if (parsed->buffers_count == 1)
                document->setBufferData(0, bin.toByteArray());
            document->validate();
            for (std::size_t n = 0; n < parsed->nodes_count; ++n)
                (void)document->nodeWorldMatrix(n);
            for (std::size_t a = 0; a < parsed->accessors_count && a < 64; ++a)
                if (parsed->accessors[a].count <= 4096)
                    (void)document->accessorFloats(a);
        }
    } catch (const std::runtime_error&) {
    }
    return 0;
}
