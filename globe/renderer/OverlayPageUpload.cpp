#include "globe/renderer/OverlayPageUpload.h"

#include <array>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

namespace {

using Vertex = OverlayPageUpload::Vertex;
using Page = OverlayPageUpload::Page;

bool isEndpointB(std::int8_t kind)
{
    return kind == 6 || kind == -6;
}

bool sameBytes(const Vertex& a, const Vertex& b)
{
    return std::memcmp(&a, &b, sizeof(Vertex)) == 0;
}

// The capsule of the group of six vertices from `group`, or none.
std::optional<SegmentRecord> groupCapsule(const Page& page, std::uint64_t group)
{
    if (group > page.count || page.count - group < 6) {
        return std::nullopt;
    }
    if (page.form == Page::Form::Compact && page.source) {
        // Compact pages keep only the draped endpoints; the sealed source
        // segment supplies colour and kind.
        if (std::optional<SegmentRecord> segment = page.source->segmentAt(page.firstVertex + group)) {
            const VectorCpuPages::CapsuleRecord& draped = page.capsules[static_cast<std::size_t>(group / 6)];
            segment->start.position = draped.a.position;
            segment->start.offset = draped.a.offset;
            segment->end.position = draped.b.position;
            segment->end.offset = draped.b.offset;
            return segment;
        }
    }
    std::array<Vertex, 6> corners;
    for (std::uint64_t j = 0; j < 6; ++j) {
        corners[j] = page.vertexAt(group + j);
        if (corners[j].kind != SegmentRecord::cornerCodes[j]) {
            return std::nullopt;
        }
    }
    for (std::uint64_t j = 0; j < 6; ++j) {
        Vertex expected = isEndpointB(corners[j].kind) ? corners[2] : corners[0];
        expected.kind = corners[j].kind;
        if (!sameBytes(expected, corners[j])) {
            return std::nullopt;
        }
    }
    return SegmentRecord{corners[0], corners[2]};
}

} // namespace

bool OverlayPageUpload::capsuleCanonical(const Page& page, std::uint64_t rowVertices)
{
    if (page.count == 0 || page.count % capsuleVertices != 0 || page.count != rowVertices) {
        return false;
    }
    for (std::uint64_t group = 0; group < page.count; group += capsuleVertices) {
        if (!groupCapsule(page, group)) {
            return false;
        }
    }
    return true;
}

bool OverlayPageUpload::writeCapsules(const Page& page, void* destination)
{
    if (page.count % capsuleVertices != 0) {
        return false;
    }
    auto* out = static_cast<unsigned char*>(destination);
    for (std::uint64_t group = 0; group < page.count; group += capsuleVertices) {
        const std::optional<SegmentRecord> capsule = groupCapsule(page, group);
        if (!capsule) {
            return false;
        }
        static_assert(sizeof(SegmentRecord) == capsuleBytes);
        std::memcpy(out + group / capsuleVertices * capsuleBytes, &*capsule, capsuleBytes);
    }
    return true;
}

void OverlayPageUpload::writeVertices(const Page& page, std::uint64_t count, void* destination)
{
    if (count > page.count) {
        throw std::out_of_range("Vector CPU page vertex");
    }
    auto* out = static_cast<unsigned char*>(destination);
    if (count == 0) {
        return;
    }
    if (page.form == Page::Form::Full) {
        std::memcpy(out, page.vertices.data(), static_cast<std::size_t>(count * vertexBytes));
        return;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        const Vertex vertex = page.vertexAt(i);
        std::memcpy(out + i * vertexBytes, &vertex, vertexBytes);
    }
}

bool OverlayPageUpload::samePage(const Page& a, const Page& b)
{
    if (&a == &b) {
        return true;
    }
    if (a.count != b.count) {
        return false;
    }
    if (a.form == Page::Form::Full && b.form == Page::Form::Full) {
        return std::memcmp(a.vertices.data(), b.vertices.data(), static_cast<std::size_t>(a.count * vertexBytes)) == 0;
    }
    for (std::uint64_t i = 0; i < a.count; ++i) {
        if (!sameBytes(a.vertexAt(i), b.vertexAt(i))) {
            return false;
        }
    }
    return true;
}

} // namespace Vantrel3D::GlobeRuntime
