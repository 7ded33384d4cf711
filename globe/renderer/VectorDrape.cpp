#include "globe/renderer/VectorDrape.h"

#include "globe/renderer/VectorTerrainSignature.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Vantrel3D::GlobeRuntime {

namespace {

constexpr double pi = std::numbers::pi;

double clampedV(double lat)
{
    const double limited = std::clamp(lat, -VectorDrape::kMaxMercatorLatitude, VectorDrape::kMaxMercatorLatitude);
    return (1.0 - std::asinh(std::tan(limited)) / pi) / 2.0;
}

} // namespace

VectorDrape::VectorDrape(Terrain terrain) : m_terrain(std::move(terrain)) {}

void VectorDrape::clearMemos()
{
    m_drapeMemo.fill({});
    m_gridMemo.fill({});
}

void VectorDrape::mercator(double lon, double lat, double& u, double& v)
{
    u = (lon + pi) / (2.0 * pi);
    v = clampedV(lat);
}

VectorDrapeTile VectorDrape::keyTile(TileKey key)
{
    const double n = std::ldexp(1.0, key.z);
    VectorDrapeTile tile;
    tile.key = key;
    tile.west = 2.0 * pi * key.x / n - pi;
    tile.east = 2.0 * pi * (key.x + 1) / n - pi;
    tile.north = std::atan(std::sinh(pi * (1.0 - 2.0 * key.y / n)));
    tile.south = std::atan(std::sinh(pi * (1.0 - 2.0 * (key.y + 1) / n)));
    tile.northEdge = tile.north;
    tile.southEdge = tile.south;
    return tile;
}

Vec3 VectorDrape::drape(const Vec3& origin, const std::array<float, 3>& local, VectorDrapeJournal*& journal)
{
    const std::array<std::uint32_t, 3> key{
        vectorFloatBits(local[0]), vectorFloatBits(local[1]), vectorFloatBits(local[2])};
    DrapeMemo& memo = m_drapeMemo[vectorMemoHash({key[0], key[1], key[2]}) & (kDrapeMemoEntries - 1)];
    if (memo.valid && memo.key == key)
        return memo.result;
    const Vec3 world{origin.x + local[0], origin.y + local[1], origin.z + local[2]};
    memo = {true, key, drapeUncached(world, journal)};
    return memo.result;
}

Vec3 VectorDrape::drapeUncached(const Vec3& world, VectorDrapeJournal*& journal)
{
    const double length = std::sqrt(world.x * world.x + world.y * world.y + world.z * world.z);
    if (!(length > 0.0) || !std::isfinite(length)) {
        if (journal != nullptr)
            journal->invalidate();
        if (m_pageJournal != nullptr)
            m_pageJournal->invalidate();
        return world;
    }
    const double lon = std::atan2(world.y / length, world.x / length);
    const double lat = std::asin(std::clamp(world.z / length, -1.0, 1.0));
    double u = 0.0;
    double v = 0.0;
    mercator(lon, lat, u, v);

    const auto cell = [&](int z, std::int32_t& x, std::int32_t& y) {
        const double n = std::ldexp(1.0, z);
        x = std::int32_t(std::clamp(std::floor(n * u), 0.0, n - 1.0));
        y = std::int32_t(std::clamp(std::floor(n * v), 0.0, n - 1.0));
    };
    std::optional<VectorDrapeTile> tile;
    bool direct = false;
    for (int z = m_terrain.maxZoom; z >= 0 && !tile; --z) {
        TileKey key{z, 0, 0};
        cell(z, key.x, key.y);
        if (const VectorDrapeTile* found = m_terrain.cached ? m_terrain.cached(key) : nullptr)
            tile = *found;
    }
    if (!tile && m_terrain.enabled && m_terrain.direct) {
        TileKey key{m_terrain.maxZoom, 0, 0};
        cell(m_terrain.maxZoom, key.x, key.y);
        tile = m_terrain.direct(key);
        direct = tile.has_value();
    }
    if (!tile) {
        if (journal != nullptr)
            journal->invalidate();
        if (m_pageJournal != nullptr)
            m_pageJournal->invalidate();
        return world;
    }
    if (journal != nullptr && !journal->record(*tile, direct, u, v))
        journal = nullptr;
    if (m_pageJournal != nullptr)
        m_pageJournal->record(*tile, direct, u, v); // a refusal leaves it unusable

    const double width = tile->east - tile->west;
    const double height = tile->northEdge - tile->southEdge;
    const double m = width >= 0.001 ? 0.00625 : 0.0;
    const auto gridCoordinate = [&](double fraction) {
        const double g = (fraction + m) / (1.0 + 2.0 * m) * kGrid;
        return std::isfinite(g) ? std::clamp(g, 0.0, double(kGrid)) : 0.0;
    };
    const double gx = gridCoordinate((lon - tile->west) / width);
    const double gy = gridCoordinate((tile->northEdge - lat) / height);
    const int i = std::min(int(std::floor(gx)), kGrid - 1);
    const int j = std::min(int(std::floor(gy)), kGrid - 1);
    const double a = gx - i;
    const double b = gy - j;
    const auto mix = [](const Vec3& p, double wp, const Vec3& q, double wq, const Vec3& r, double wr) {
        return Vec3{p.x * wp + q.x * wq + r.x * wr, p.y * wp + q.y * wq + r.y * wr, p.z * wp + q.z * wq + r.z * wr};
    };
    if (a + b > 1.0)
        return mix(gridVertex(*tile, m, i, j + 1), 1.0 - a, gridVertex(*tile, m, i + 1, j), 1.0 - b,
            gridVertex(*tile, m, i + 1, j + 1), a + b - 1.0);
    return mix(gridVertex(*tile, m, i, j), 1.0 - a - b, gridVertex(*tile, m, i + 1, j), a, gridVertex(*tile, m, i, j + 1),
        b);
}

VectorDrape::GridAxes& VectorDrape::gridAxes(const VectorDrapeTile& tile, double margin)
{
    const std::array<double, 7> bounds{
        tile.west, tile.east, tile.south, tile.north, tile.southEdge, tile.northEdge, margin};
    if (!m_gridAxes.valid || !(m_gridAxes.key == tile.key) || m_gridAxes.bounds != bounds) {
        m_gridAxes = GridAxes{};
        m_gridAxes.valid = true;
        m_gridAxes.key = tile.key;
        m_gridAxes.bounds = bounds;
    }
    return m_gridAxes;
}

Vec3 VectorDrape::gridVertex(const VectorDrapeTile& tile, double margin, int i, int j)
{
    const std::array<std::uint32_t, 5> key{std::uint32_t(tile.key.z), std::uint32_t(tile.key.x),
        std::uint32_t(tile.key.y), std::uint32_t(i), std::uint32_t(j)};
    GridMemo& memo = m_gridMemo[vectorMemoHash({key[0], key[1], key[2], key[3], key[4]}) & (kGridMemoEntries - 1)];
    if (memo.valid && memo.key == key)
        return memo.result;

    const double s = (1.0 + 2.0 * margin) * i / kGrid - margin;
    const double t = (1.0 + 2.0 * margin) * j / kGrid - margin;
    const double lon = tile.west + s * (tile.east - tile.west);
    const double lat = tile.northEdge - t * (tile.northEdge - tile.southEdge);
    GridAxes& axes = gridAxes(tile, margin);
    GridLine& column = axes.columns[static_cast<std::size_t>(i)];
    GridLine& row = axes.rows[static_cast<std::size_t>(j)];
    if (!column.ready)
        column = {true, false, std::cos(lon), std::sin(lon), 0.0};
    if (!row.ready)
        row = {true, false, std::cos(lat), std::sin(lat), 0.0};
    double metres = 0.0;
    if (m_terrain.enabled && m_terrain.height) {
        if (!row.fractionReady) {
            // The latitude as a Web-Mercator fraction of the tile's own rows.
            const double vNorth = clampedV(tile.north);
            const double vSouth = clampedV(tile.south);
            row.fraction = vSouth != vNorth ? (clampedV(lat) - vNorth) / (vSouth - vNorth) : 0.0;
            row.fractionReady = true;
        }
        metres = m_terrain.height(tile, tile.elevOffset[0] + s * tile.elevScale,
            tile.elevOffset[1] + row.fraction * tile.elevScale);
    }
    const double scale = 1.0 + metres * m_terrain.exaggeration / kEarthRadiusMetres;
    const Vec3 g{row.cosine * column.cosine * scale, row.cosine * column.sine * scale, row.sine * scale};
    memo = {true, key, g};
    return g;
}

} // namespace Vantrel3D::GlobeRuntime
