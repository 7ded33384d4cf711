#include "globe/renderer/TileIntake.h"

#include "globe/tiles/Terrarium.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Vantrel3D::GlobeRuntime {

namespace {

DecodedTile keyOnly(const TileKey& key)
{
    return DecodedTile{key, {}};
}

} // namespace

DecodedTile TileIntake::composite(const DecodedTile& overlay, const DecodedTile& base)
{
    DecodedTile r = base;
    if (r.bytes.empty()) {
        r.bytes.assign(kTileBytes, 0);
    }
    // Only pixels both tiles hold: a tile of another size never writes past the result.
    const std::size_t count = std::min(overlay.bytes.size(), r.bytes.size()) / 4 * 4;
    const std::uint8_t* o = overlay.bytes.data();
    std::uint8_t* t = r.bytes.data();
    // Exact in integers scaled by 255²: the base weighs ta·(255 − oa), the
    // overlay oa·255, the result's alpha their sum d. One reciprocal per pixel
    // instead of a division per channel; the quotients are never closer than
    // 1/(2d) to the next whole number, so the small bias cannot cross one.
    for (std::size_t i = 0; i < count; i += 4) {
        const std::uint32_t oa = o[i + 3];
        if (oa == 0) {
            continue; // a = aB: the pixel stays as it is
        }
        if (oa == 255) {
            std::memcpy(t + i, o + i, 4); // nothing of the base shows through
            continue;
        }
        const std::uint32_t under = std::uint32_t(t[i + 3]) * (255 - oa);
        const std::uint32_t over = oa * 255;
        const std::uint32_t d = over + under;
        const double inverse = 1.0 / double(2 * d);
        for (std::size_t c = 0; c < 3; ++c) {
            const std::uint32_t n = t[i + c] * under + o[i + c] * over;
            t[i + c] = static_cast<std::uint8_t>(double(2 * n + d) * inverse + 1e-9);
        }
        t[i + 3] = static_cast<std::uint8_t>((2 * d + 255) / 510);
    }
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
