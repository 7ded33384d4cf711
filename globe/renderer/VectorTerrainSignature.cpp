#include "globe/renderer/VectorTerrainSignature.h"

#include <bit>

namespace Vantrel3D::GlobeRuntime {

namespace {

constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

std::uint64_t fnv1a(std::uint32_t word)
{
    std::uint64_t h = kFnvOffset;
    for (int i = 0; i < 4; ++i) {
        h ^= (word >> (8 * i)) & 0xffu;
        h *= kFnvPrime;
    }
    return h;
}

} // namespace

void vectorHashCombine(std::uint64_t& seed, std::uint64_t value)
{
    seed = ((seed << 6) + value + 0x9e3779b9ull + (seed >> 2)) ^ seed;
}

std::uint32_t vectorFloatBits(float value)
{
    return value == 0.0f ? 0u : std::bit_cast<std::uint32_t>(value);
}

std::uint64_t vectorFloatHash(float value)
{
    return fnv1a(vectorFloatBits(value));
}

std::uint64_t vectorMemoHash(std::initializer_list<std::uint32_t> words)
{
    std::uint64_t h = 0x14650fb0739d0383ull;
    for (const std::uint32_t word : words)
        h = (h ^ fnv1a(word)) * kFnvPrime;
    return h;
}

std::uint64_t vectorTerrainSignature(
    std::uint64_t elevationRevision, bool terrainEnabled, float exaggeration, const std::vector<TileKey>& tiles)
{
    std::uint64_t seed = elevationRevision;
    vectorHashCombine(seed, terrainEnabled ? 1u : 0u);
    vectorHashCombine(seed, vectorFloatHash(exaggeration));
    for (const TileKey& key : tiles)
        vectorHashCombine(seed, static_cast<std::uint32_t>(tileKeyHash(key.z, key.x, key.y)));
    return seed;
}

} // namespace Vantrel3D::GlobeRuntime
