#pragma once

#include "vantrel.viewer3d_export.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct cgltf_data;

namespace Vantrel3D {

// Bytes the parser may hold at once for one document.
inline constexpr std::uint64_t gltfParserMemoryLimit = 134217728;

// A glTF 2.0 / GLB document parsed from memory by cgltf within a fixed memory
// budget. The parser never opens files: buffers are attached by the reader.
class VANTREL_VIEWER3D_EXPORT GltfDocument {
public:
    // Throws "Invalid glTF/GLB, unsupported version, or parser memory limit.",
    // or "Skinning/GPU instancing is not supported yet." when the document
    // the parser refused instances a node with EXT_mesh_gpu_instancing, or
    // "glTF integer value %1 is not a whole number." / "... is out of range."
    // for the first integer member that is no integer in range (%1 its text).
    static std::unique_ptr<GltfDocument> parse(QByteArray bytes);
    ~GltfDocument();
    GltfDocument(const GltfDocument&) = delete;
    GltfDocument& operator=(const GltfDocument&) = delete;

    cgltf_data* data() const { return m_data; }
    // The GLB binary chunk, empty for JSON or a GLB without one.
    QByteArrayView binaryChunk() const;
    // Makes bytes (at least the buffer's declared byteLength, checked by the
    // caller) the loaded data of a buffer; they live as long as the document.
    void setBufferData(std::size_t buffer, QByteArray bytes);
    // Makes the GLB binary chunk (at least the buffer's byteLength, checked by
    // the caller) the buffer's data without copying it.
    void useBinaryChunk(std::size_t buffer);
    // Throws "Invalid glTF accessors, indices, scene hierarchy or buffer bounds.".
    // An accessor nothing reads is held to the format's own bound only, and
    // loses its view when that is all it meets, so that it is never read.
    void validate();
    // Whether something other than an accessor nothing uses may read the
    // buffer: a view of it read by a used accessor, an image or an extension,
    // or a view nothing of the parsed document names (property tables name
    // views by number).
    bool bufferRead(std::size_t buffer) const;
    // Parser bytes held now.
    std::uint64_t parserBytes() const;

    std::array<float, 16> nodeWorldMatrix(std::size_t node) const;
    // Every component of every element, sparse values applied, normalised
    // integers mapped to -1..1 / 0..1.
    std::vector<float> accessorFloats(std::size_t accessor) const;

    struct MemoryBudget;

private:
    GltfDocument();
    QByteArray m_bytes;
    std::unique_ptr<MemoryBudget> m_budget;
    cgltf_data* m_data = nullptr;
    std::vector<QByteArray> m_buffers;
};

} // namespace Vantrel3D
