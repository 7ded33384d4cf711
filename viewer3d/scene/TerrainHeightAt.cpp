#include "viewer3d/scene/TerrainHeightAt.h"

#include "viewer3d/geometry/HorizontalTransform.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/TerrainGrid.h"
#include "viewer3d/scene/TerrainSampleCells.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr double none = std::numeric_limits<double>::quiet_NaN();

// The height under (x, y) from its whole lattice position.
double heightFromCell(const TerrainGrid& grid, double x, double y, double column, double row)
{
    // A vertex far outside the DEM can map to any finite pixel; only cells the
    // search below can reach are converted to int.
    constexpr double margin = 2.0;
    if (column < -margin || row < -margin || column > double(grid.width) - 2.0 + margin
        || row > double(grid.height) - 2.0 + margin)
        return none;
    const int c = int(column);
    const int r = int(row);
    // Local y is render z at scale 1: both point south.
    const double own = terrainHeightInCell(grid, x, y, c, r);
    if (std::isfinite(own))
        return own;
    for (int dr = -2; dr <= 2; ++dr) {
        for (int dc = -2; dc <= 2; ++dc) {
            if (dr == 0 && dc == 0)
                continue;
            const double h = terrainHeightInCell(grid, x, y, c + dc, r + dr);
            if (std::isfinite(h))
                return h;
        }
    }
    return none;
}

double heightFromPixel(const TerrainGrid& grid, double x, double y, const std::array<double, 2>& pixel)
{
    if (!std::isfinite(pixel[0]) || !std::isfinite(pixel[1]))
        return none;
    return heightFromCell(grid, x, y, std::floor(pixel[0]), std::floor(pixel[1]));
}

// Lattice positions of finite local points in one transformation run: the
// number of leading points done; the next one throws in terrainHeightAt.
std::size_t latticePixels(const TerrainGrid& grid, std::size_t count, const double* x, const double* y,
                          std::array<double, 2>* pixels)
{
    thread_local std::vector<double> longitude;
    thread_local std::vector<double> latitude;
    longitude.resize(count);
    latitude.resize(count);
    std::size_t converted = 0;
    for (; converted < count; ++converted) {
        try {
            const auto geodetic = grid.reference->longitudeLatitudeFromEnu(Vec3d{x[converted], -y[converted], 0.0});
            longitude[converted] = geodetic[0];
            latitude[converted] = geodetic[1];
        } catch (const std::runtime_error&) {
            break;
        }
    }
    const std::size_t transformed =
        grid.transform->fromWgs84Run(converted, longitude.data(), latitude.data(), longitude.data(), latitude.data());
    for (std::size_t i = 0; i < transformed; ++i) {
        try {
            pixels[i] = grid.frame.pixel(longitude[i], latitude[i]);
        } catch (const std::runtime_error&) {
            return i;
        }
    }
    return transformed;
}

} // namespace

TerrainCellTable::TerrainCellTable(const TerrainGrid& grid)
{
    const std::size_t samples = std::size_t(std::max(grid.width, 0)) * std::size_t(std::max(grid.height, 0));
    if (!grid.reference || !grid.transform || grid.width < 2 || grid.height < 2 || grid.positions.size() < samples)
        return;
    double minEast = std::numeric_limits<double>::infinity();
    double minNorth = minEast;
    double maxEast = -minEast;
    double maxNorth = -minEast;
    for (std::size_t i = 0; i < samples; ++i) {
        const Vec3d& p = grid.positions[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return;
        minEast = std::min(minEast, p.x);
        maxEast = std::max(maxEast, p.x);
        minNorth = std::min(minNorth, p.y);
        maxNorth = std::max(maxNorth, p.y);
    }
    // A square of 32 x 32 steps around the lattice and a margin of it.
    constexpr int steps = 32;
    const double extent = std::max(maxEast - minEast, maxNorth - minNorth);
    const double step = extent * 1.1 / steps;
    if (!std::isfinite(step) || !(step > 0.0))
        return;
    const double east = 0.5 * (minEast + maxEast) - 0.5 * steps * step;
    const double north = 0.5 * (minNorth + maxNorth) - 0.5 * steps * step;
    const int nodes = steps + 1;
    // Nodes, then the middle of every step, where a bilinear fit errs most.
    std::vector<double> xs;
    std::vector<double> ys;
    for (int pass = 0; pass < 2; ++pass) {
        const int count = pass == 0 ? nodes : steps;
        const double shift = pass == 0 ? 0.0 : 0.5;
        for (int j = 0; j < count; ++j) {
            for (int i = 0; i < count; ++i) {
                xs.push_back(east + (i + shift) * step);
                ys.push_back(-(north + (j + shift) * step));
            }
        }
    }
    std::vector<std::array<double, 2>> pixels(xs.size());
    if (latticePixels(grid, xs.size(), xs.data(), ys.data(), pixels.data()) != xs.size())
        return;
    m_east = east;
    m_north = north;
    m_step = step;
    m_nodes = nodes;
    m_pixels.assign(pixels.begin(), pixels.begin() + std::ptrdiff_t(nodes) * nodes);
    double error = 0.0;
    for (int j = 0; j < steps; ++j) {
        for (int i = 0; i < steps; ++i) {
            const std::size_t middle = std::size_t(nodes) * nodes + std::size_t(j) * steps + std::size_t(i);
            const auto& a = m_pixels[std::size_t(j) * nodes + std::size_t(i)];
            const auto& b = m_pixels[std::size_t(j) * nodes + std::size_t(i) + 1];
            const auto& c = m_pixels[std::size_t(j + 1) * nodes + std::size_t(i)];
            const auto& d = m_pixels[std::size_t(j + 1) * nodes + std::size_t(i) + 1];
            for (int k = 0; k < 2; ++k) {
                const double fitted = 0.25 * (a[k] + b[k] + c[k] + d[k]);
                error = std::max(error, std::abs(fitted - pixels[middle][k]));
            }
        }
    }
    // Far more room than the worst error seen; a conversion that bends more
    // than a hundredth of a cell between nodes is not tabled.
    const double tolerance = 16.0 * error + 1e-7;
    if (!std::isfinite(tolerance) || tolerance > 0.01) {
        m_pixels.clear();
        m_nodes = 0;
        return;
    }
    m_tolerance = tolerance;
}

std::optional<std::array<double, 2>> TerrainCellTable::cell(double x, double y) const
{
    if (m_nodes == 0)
        return std::nullopt;
    const double u = (x - m_east) / m_step;
    const double v = (-y - m_north) / m_step;
    const double last = double(m_nodes - 1);
    if (!(u >= 0.0 && u < last && v >= 0.0 && v < last))
        return std::nullopt;
    const int i = int(u);
    const int j = int(v);
    const double fu = u - i;
    const double fv = v - j;
    const std::size_t at = std::size_t(j) * std::size_t(m_nodes) + std::size_t(i);
    const auto& a = m_pixels[at];
    const auto& b = m_pixels[at + 1];
    const auto& c = m_pixels[at + std::size_t(m_nodes)];
    const auto& d = m_pixels[at + std::size_t(m_nodes) + 1];
    std::array<double, 2> whole{};
    for (int k = 0; k < 2; ++k) {
        const double fitted = (1.0 - fv) * ((1.0 - fu) * a[k] + fu * b[k]) + fv * ((1.0 - fu) * c[k] + fu * d[k]);
        whole[k] = std::floor(fitted);
        if (fitted - whole[k] < m_tolerance || whole[k] + 1.0 - fitted < m_tolerance)
            return std::nullopt;
    }
    return whole;
}

double terrainHeightAt(const TerrainGrid& grid, double x, double y)
{
    if (!grid.reference || !grid.transform || !std::isfinite(x) || !std::isfinite(y))
        return none;
    const auto geodetic = grid.reference->longitudeLatitudeFromEnu(Vec3d{x, -y, 0.0});
    const auto source = grid.transform->fromWgs84(geodetic[0], geodetic[1]);
    return heightFromPixel(grid, x, y, grid.frame.pixel(source[0], source[1]));
}

std::size_t terrainHeightsAt(const TerrainGrid& grid, std::size_t count, const double* x, const double* y,
                             double* heights, const TerrainCellTable* cells)
{
    if (!grid.reference || !grid.transform) {
        std::fill(heights, heights + count, none);
        return count;
    }
    // The points the table leaves in doubt, converted together afterwards.
    thread_local std::vector<std::size_t> pending;
    thread_local std::vector<double> pendingX;
    thread_local std::vector<double> pendingY;
    thread_local std::vector<std::array<double, 2>> pixels;
    pending.clear();
    pendingX.clear();
    pendingY.clear();
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(x[i]) || !std::isfinite(y[i])) {
            heights[i] = none;
            continue;
        }
        const auto cell = cells ? cells->cell(x[i], y[i]) : std::nullopt;
        if (cell) {
            heights[i] = heightFromCell(grid, x[i], y[i], (*cell)[0], (*cell)[1]);
            continue;
        }
        pending.push_back(i);
        pendingX.push_back(x[i]);
        pendingY.push_back(y[i]);
    }
    pixels.resize(pending.size());
    const std::size_t done = latticePixels(grid, pending.size(), pendingX.data(), pendingY.data(), pixels.data());
    for (std::size_t k = 0; k < done; ++k)
        heights[pending[k]] = heightFromPixel(grid, x[pending[k]], y[pending[k]], pixels[k]);
    return done < pending.size() ? pending[done] : count;
}

} // namespace Vantrel3D
