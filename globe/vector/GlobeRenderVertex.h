#pragma once

// The globe's vector vertex and its byte conversions. Standard library only:
// the 3D library reads meshes built on it without linking the globe.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <type_traits>

namespace Vantrel3D {

// Layout tag of the 28-byte vector vertex.
struct GlobeVectorVertexTag {};

template <class Tag>
struct GlobeRenderVertex;

// Position relative to the mesh origin, colour bytes, the primitive kind (or
// segment corner code) and three values the renderer reads by kind. Stored,
// copied and compared as raw bytes.
template <>
struct GlobeRenderVertex<GlobeVectorVertexTag> {
    std::array<float, 3> position{};
    std::array<std::uint8_t, 3> color{64, 242, 194}; // 0.25, 0.95, 0.76
    std::int8_t kind = 0;
    std::array<float, 3> offset{};
};

static_assert(sizeof(GlobeRenderVertex<GlobeVectorVertexTag>) == 28);
static_assert(offsetof(GlobeRenderVertex<GlobeVectorVertexTag>, position) == 0);
static_assert(offsetof(GlobeRenderVertex<GlobeVectorVertexTag>, color) == 12);
static_assert(offsetof(GlobeRenderVertex<GlobeVectorVertexTag>, kind) == 15);
static_assert(offsetof(GlobeRenderVertex<GlobeVectorVertexTag>, offset) == 16);
static_assert(std::is_trivially_copyable_v<GlobeRenderVertex<GlobeVectorVertexTag>>);

// Layout tag of the 40-byte scene vertex.
struct GlobeSceneVertexTag {};

// Position relative to the mesh origin, colour bytes (R, G, B, A), the face
// normal, an opacity factor and texture coordinates; drawn with stride 40.
template <>
struct GlobeRenderVertex<GlobeSceneVertexTag> {
    std::array<float, 3> position{};
    std::array<std::uint8_t, 4> color{255, 255, 255, 255};
    std::array<float, 3> normal{};
    float alpha = 1.0f;
    std::array<float, 2> uv{};
};

static_assert(sizeof(GlobeRenderVertex<GlobeSceneVertexTag>) == 40);
static_assert(offsetof(GlobeRenderVertex<GlobeSceneVertexTag>, position) == 0);
static_assert(offsetof(GlobeRenderVertex<GlobeSceneVertexTag>, color) == 12);
static_assert(offsetof(GlobeRenderVertex<GlobeSceneVertexTag>, normal) == 16);
static_assert(offsetof(GlobeRenderVertex<GlobeSceneVertexTag>, alpha) == 28);
static_assert(offsetof(GlobeRenderVertex<GlobeSceneVertexTag>, uv) == 32);
static_assert(std::is_trivially_copyable_v<GlobeRenderVertex<GlobeSceneVertexTag>>);

// One line segment kept as its two end vertices; it is drawn as six corners
// (two triangles) whose kind bytes carry the corner codes below.
struct SegmentRecord {
    // Codes of corners 0 to 5: 5 and -5 sit at `start`, 6 and -6 at `end`;
    // the sign picks the side of the line.
    static constexpr std::array<std::int8_t, 6> cornerCodes{5, -5, 6, 6, -5, -6};

    GlobeRenderVertex<GlobeVectorVertexTag> start;
    GlobeRenderVertex<GlobeVectorVertexTag> end;

    GlobeRenderVertex<GlobeVectorVertexTag> corner(std::size_t index) const
    {
        const std::int8_t code = cornerCodes[index % 6];
        GlobeRenderVertex<GlobeVectorVertexTag> vertex = (code == 6 || code == -6) ? end : start;
        vertex.kind = code;
        return vertex;
    }
};

static_assert(sizeof(SegmentRecord) == 56);
static_assert(offsetof(SegmentRecord, end) == 28);

namespace GlobeRuntime {

// A unit float as a colour byte: non-finite values give 0, the rest is
// clamped to 0..1 and rounded half away from zero.
inline std::uint8_t unitFloatToByte(float value)
{
    if (!std::isfinite(value)) {
        return 0;
    }
    const float clamped = std::clamp(value, 0.0f, 1.0f);
    return static_cast<std::uint8_t>(std::lround(clamped * 255.0f));
}

// Writes a unit float into one colour byte of a vertex.
inline void colorByte(std::uint8_t& channel, float value)
{
    channel = unitFloatToByte(value);
}

// The signed-byte primitive kind of a float that must name it exactly.
inline std::int8_t exactPrimitiveKind(float value)
{
    if (!std::isfinite(value) || std::trunc(value) != value || value < -128.0f || value > 127.0f) {
        throw std::invalid_argument("Primitive kind must be an exact signed byte");
    }
    return static_cast<std::int8_t>(value);
}

} // namespace GlobeRuntime

} // namespace Vantrel3D
