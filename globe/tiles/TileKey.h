#pragma once

// The XYZ (Web Mercator) tile address of the globe, in the runtime's namespace
// and as the unnamespaced twin the prototype window and the bridge functions
// use. Both generations share one hash, so every tile table of the globe keys
// tiles the same way.

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Vantrel3D::GlobeRuntime {

// Products wrap modulo 2^32 and the 32-bit result is widened, so the value
// is the same on every platform and size type.
constexpr std::size_t tileKeyHash(std::int32_t z, std::int32_t x, std::int32_t y) noexcept
{
    const std::uint32_t h = (static_cast<std::uint32_t>(z) * 73856093u)
        ^ (static_cast<std::uint32_t>(x) * 19349663u)
        ^ (static_cast<std::uint32_t>(y) * 83492791u);
    return static_cast<std::size_t>(h);
}

struct TileKey {
    std::int32_t z = 0; // zoom level, 0 = one tile for the world
    std::int32_t x = 0; // column from 180 degrees west, eastwards
    std::int32_t y = 0; // row from the north edge, southwards

    friend constexpr bool operator==(const TileKey&, const TileKey&) = default;
};

inline std::size_t qHash(const TileKey& key, std::size_t seed = 0) noexcept
{
    return tileKeyHash(key.z, key.x, key.y) ^ seed;
}

} // namespace Vantrel3D::GlobeRuntime

struct TileKey {
    std::int32_t z = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;

    friend constexpr bool operator==(const TileKey&, const TileKey&) = default;
};

inline std::size_t qHash(const TileKey& key, std::size_t seed = 0) noexcept
{
    return Vantrel3D::GlobeRuntime::tileKeyHash(key.z, key.x, key.y) ^ seed;
}

template <>
struct std::hash<Vantrel3D::GlobeRuntime::TileKey> {
    std::size_t operator()(const Vantrel3D::GlobeRuntime::TileKey& key) const noexcept
    {
        return Vantrel3D::GlobeRuntime::tileKeyHash(key.z, key.x, key.y);
    }
};

template <>
struct std::hash<::TileKey> {
    std::size_t operator()(const ::TileKey& key) const noexcept
    {
        return Vantrel3D::GlobeRuntime::tileKeyHash(key.z, key.x, key.y);
    }
};
