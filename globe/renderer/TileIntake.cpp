#include "globe/renderer/TileIntake.h"

#include "globe/tiles/Terrarium.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace Vantrel3D::GlobeRuntime {

namespace {

DecodedTile keyOnly(const TileKey& key)
{
    return DecodedTile{key, {}};
}

static_assert(std::endian::native == std::endian::little, "pixels are read as little-endian words");

// floor(n / d + 1/2) for whole n and d below 2^24, which floats hold
// exactly, as do the products d·q here. The estimate from the reciprocal is
// within one of the result; the exact remainder says which way.
[[gnu::always_inline]] inline std::uint32_t rounded(float n, float d, float inverse, float half)
{
    const auto q = static_cast<std::int32_t>(n * inverse + 0.5f);
    const float rest = n - d * static_cast<float>(q);
    return static_cast<std::uint32_t>(q + (rest >= half ? 1 : 0) - (rest < -half ? 1 : 0));
}

// Exact source-over in whole numbers scaled by 255²: the base weighs
// ta·(255 − oa), the overlay oa·255, the result's alpha d / 255 with d their
// sum; each channel is n / d rounded half up. Written without branches so
// that the loop vectorises; a transparent overlay pixel keeps the base pixel
// as it is.
[[gnu::always_inline]] inline void sourceOver(const std::uint8_t* o, std::uint8_t* t, std::size_t pixels)
{
    for (std::size_t p = 0; p < pixels; ++p) {
        std::uint32_t op = 0;
        std::uint32_t tp = 0;
        std::memcpy(&op, o + 4 * p, 4);
        std::memcpy(&tp, t + 4 * p, 4);
        const std::uint32_t oa = op >> 24;
        const auto under = static_cast<float>((tp >> 24) * (255 - oa));
        const auto over = static_cast<float>(oa * 255);
        const float d = std::max(over + under, 1.0f); // 0 only where oa = 0, whose result is dropped
        const float inverse = 1.0f / d;
        const float half = 0.5f * d;
        std::uint32_t out = rounded(d, 255.0f, 1.0f / 255.0f, 127.5f) << 24;
        for (std::uint32_t shift = 0; shift < 24; shift += 8) {
            const float n = static_cast<float>((tp >> shift) & 255) * under
                + static_cast<float>((op >> shift) & 255) * over;
            out |= rounded(n, d, inverse, half) << shift;
        }
        out = oa == 0 ? tp : out;
        std::memcpy(t + 4 * p, &out, 4);
    }
}

void sourceOverBaseline(const std::uint8_t* o, std::uint8_t* t, std::size_t pixels)
{
    sourceOver(o, t, pixels);
}

#if defined(__x86_64__)
// The same loop, eight or sixteen pixels per step where the processor can.
[[gnu::target("avx2,fma")]] void sourceOverAvx2(const std::uint8_t* o, std::uint8_t* t, std::size_t pixels)
{
    sourceOver(o, t, pixels);
}

[[gnu::target("avx512f,avx512bw,avx512dq,avx512vl,avx2,fma")]] void sourceOverAvx512(
    const std::uint8_t* o, std::uint8_t* t, std::size_t pixels)
{
    sourceOver(o, t, pixels);
}
#endif

} // namespace

DecodedTile TileIntake::composite(const DecodedTile& overlay, const DecodedTile& base)
{
    DecodedTile r = base;
    if (r.bytes.empty()) {
        r.bytes.assign(kTileBytes, 0);
    }
    // Only pixels both tiles hold: a tile of another size never writes past the result.
    const std::size_t pixels = std::min(overlay.bytes.size(), r.bytes.size()) / 4;
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq")
        && __builtin_cpu_supports("avx512vl")) {
        sourceOverAvx512(overlay.bytes.data(), r.bytes.data(), pixels);
        return r;
    }
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        sourceOverAvx2(overlay.bytes.data(), r.bytes.data(), pixels);
        return r;
    }
#endif
    sourceOverBaseline(overlay.bytes.data(), r.bytes.data(), pixels);
    return r;
}

DecodedTile TileIntake::blendDem(const DecodedTile& overlay, const DecodedTile& base)
{
    DecodedTile r = base;
    if (r.bytes.size() != kTileBytes) {
        r.bytes.assign(kTileBytes, 0);
    }
    std::uint8_t* t = r.bytes.data();
    for (std::size_t i = 3; i < kTileBytes; i += 4) {
        if (t[i] != 0) {
            t[i] = 128;
        }
    }
    const std::size_t count = std::min(overlay.bytes.size(), kTileBytes) / 4 * 4;
    const std::uint8_t* d = overlay.bytes.data();
    for (std::size_t i = 0; i < count; i += 4) {
        if (d[i + 3] == 0) {
            continue;
        }
        const double aD = d[i + 3] / 255.0;
        const double hD = terrariumHeight(d[i], d[i + 1], d[i + 2]);
        const double h = t[i + 3] != 0 ? terrariumHeight(t[i], t[i + 1], t[i + 2]) * (1.0 - aD) + hD * aD : hD;
        writeTerrariumPixel(t + i, terrariumCode(h), 255);
    }
    return r;
}

void TileIntake::removeDuplicates(std::vector<DecodedTile>& tiles)
{
    std::unordered_set<TileKey> seen;
    std::vector<DecodedTile> kept;
    kept.reserve(tiles.size());
    for (auto it = tiles.rbegin(); it != tiles.rend(); ++it) {
        if (seen.insert(it->key).second) {
            kept.push_back(std::move(*it));
        }
    }
    std::reverse(kept.begin(), kept.end());
    tiles = std::move(kept);
}

bool TileIntake::wholeTile(const DecodedTile& tile)
{
    if (tile.bytes.size() == kTileBytes) {
        return true;
    }
    ++droppedWrongSize;
    return false;
}

std::size_t TileIntake::takeColour(Drained drained, const Upload& upload)
{
    return take(drained, {rawBasemapTiles, overlayTiles, overlayRequested, pendingColour, false}, kMaxUploadsPerFrame,
        upload);
}

std::size_t TileIntake::takeElevation(Drained drained, const Upload& upload)
{
    droppedElevationKeys.clear();
    return take(
        drained, {rawElevationTiles, demTiles, demRequested, pendingElevation, true}, kElevUploadsPerFrame, upload);
}

std::size_t TileIntake::take(Drained& drained, Caches caches, std::size_t budget, const Upload& upload)
{
    std::vector<DecodedTile> list = std::exchange(caches.pending, {});
    // Colour composites only where the other tile is here; heights are
    // always blended, so that their alpha tells where they came from.
    const auto blend = [&](const DecodedTile* overlay, const DecodedTile* base, const TileKey& key) {
        if (caches.elevation) {
            return blendDem(overlay ? *overlay : keyOnly(key), base ? *base : keyOnly(key));
        }
        return composite(*overlay, *base);
    };
    // A base tile: kept unblended while an overlay exists, blended when its
    // overlay tile is here. Heights of another size can be neither uploaded
    // nor blended: the key stays requested until its entry is evicted.
    const auto takeBase = [&](DecodedTile& tile) {
        if (caches.elevation && !wholeTile(tile)) {
            droppedElevationKeys.push_back(tile.key);
            return;
        }
        if (drained.overlayInstalled) {
            caches.raw[tile.key] = tile;
            const auto found = caches.overlays.find(tile.key);
            const DecodedTile* overlay = found != caches.overlays.end() ? &found->second : nullptr;
            if (overlay || caches.elevation) {
                tile = blend(overlay, &tile, tile.key);
            }
        }
        list.push_back(std::move(tile));
    };
    for (DecodedTile& tile : drained.http) {
        takeBase(tile);
    }
    if (drained.overlayInstalled) {
        for (DecodedTile& tile : drained.overlay) {
            if (!caches.requested.contains(tile.key) || !wholeTile(tile)) {
                continue;
            }
            const DecodedTile& stored = caches.overlays[tile.key] = std::move(tile);
            const auto found = caches.raw.find(stored.key);
            const DecodedTile* base = found != caches.raw.end() ? &found->second : nullptr;
            if (base || caches.elevation) {
                list.push_back(blend(&stored, base, stored.key));
            }
        }
    }
    removeDuplicates(list);
    if (drained.localSet) {
        for (DecodedTile& tile : drained.local) {
            takeBase(tile);
        }
    }
    const std::size_t taken = list.size();
    for (DecodedTile& tile : list) {
        if (budget == 0) {
            caches.pending.push_back(std::move(tile));
        } else if (upload(tile)) {
            --budget;
        }
    }
    return taken;
}

void TileIntake::clearRasterOverlay()
{
    rawBasemapTiles.clear();
    overlayTiles.clear();
    overlayRequested.clear();
}

void TileIntake::clearDemOverlay()
{
    rawElevationTiles.clear();
    demTiles.clear();
    demRequested.clear();
    elevationHttpRequested.clear();
}

void TileIntake::clear()
{
    clearRasterOverlay();
    clearDemOverlay();
    pendingColour.clear();
    pendingElevation.clear();
    droppedElevationKeys.clear();
}

void TileIntake::forgetColour(const TileKey& key)
{
    rawBasemapTiles.erase(key);
    overlayTiles.erase(key);
    overlayRequested.erase(key);
}

void TileIntake::forgetElevation(const TileKey& key)
{
    rawElevationTiles.erase(key);
    demTiles.erase(key);
    demRequested.erase(key);
    elevationHttpRequested.erase(key);
}

} // namespace Vantrel3D::GlobeRuntime
