#include "viewer3d/geometry/Viewshed.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Vantrel3D {

namespace {

std::uint8_t stateByte(ViewshedCellState state)
{
    return static_cast<std::uint8_t>(state);
}

// Centre of a cell: column 0 on the west edge, row 0 on the north edge.
Vec3d cellCentre(const Viewshed& job, std::uint64_t cell)
{
    const auto column = static_cast<double>(cell % job.cellsPerSide);
    const auto row = static_cast<double>(cell / job.cellsPerSide);
    return {job.observer.x - job.radius + column * job.cellSize, job.observer.y + job.radius - row * job.cellSize,
        0.0};
}

} // namespace

Viewshed planViewshed(Vec3d observer, double radius, std::uint32_t cellsPerSide, double targetHeight,
    double sampleSpacing)
{
    const bool validCells = cellsPerSide >= 9 && cellsPerSide <= 65 && cellsPerSide % 2 == 1;
    const bool validRadius = std::isfinite(radius) && radius > 0.0 && radius <= 10000.0;
    const bool validTarget = std::isfinite(targetHeight) && targetHeight >= 0.0 && targetHeight <= 10000.0;
    const bool validSpacing = std::isfinite(sampleSpacing) && sampleSpacing > 0.0;
    if (!validCells || !validRadius || !validTarget || !validSpacing) {
        throw std::runtime_error("Invalid viewshed extent or sampling options.");
    }
    if (!std::isfinite(observer.x) || !std::isfinite(observer.y) || !std::isfinite(observer.z)) {
        throw std::runtime_error("Invalid observer.");
    }
    Viewshed job;
    job.observer = observer;
    job.radius = radius;
    job.targetHeight = targetHeight;
    job.sampleSpacing = sampleSpacing;
    job.cellsPerSide = cellsPerSide;
    job.cellSize = 2.0 * radius / static_cast<double>(cellsPerSide - 1);
    const std::uint64_t cellCount = std::uint64_t{cellsPerSide} * cellsPerSide;
    job.cells.assign(cellCount, stateByte(ViewshedCellState::Pending));
    for (std::uint64_t cell = 0; cell < cellCount; ++cell) {
        const Vec3d centre = cellCentre(job, cell);
        if (std::hypot(centre.x - observer.x, centre.y - observer.y) > radius + 1e-8) {
            job.cells[cell] = stateByte(ViewshedCellState::Outside);
        }
    }
    return job;
}

void advanceViewshed(Viewshed& job, const SceneReference& reference, const TerrainHeightSampler& sampler,
    std::uint64_t maxSteps)
{
    const std::uint64_t cellCount = job.cells.size();
    for (std::uint64_t steps = 0; steps < maxSteps && job.nextCell < cellCount; ++steps) {
        std::uint8_t& cell = job.cells[job.nextCell];
        if (cell == stateByte(ViewshedCellState::Outside)) {
            ++job.nextCell;
        } else if (job.rayActive) {
            const std::uint64_t before = job.ray.nextSample;
            advanceLineOfSight(job.ray, reference, sampler, 1);
            job.samplesTaken += job.ray.nextSample - before;
            if (job.ray.nextSample >= job.ray.sampleCount) {
                if (job.ray.obstruction) {
                    cell = stateByte(ViewshedCellState::Hidden);
                } else if (job.ray.missingSamples > 0) {
                    cell = stateByte(ViewshedCellState::Unknown);
                } else {
                    cell = stateByte(ViewshedCellState::Visible);
                }
                ++job.nextCell;
                job.rayActive = false;
            }
        } else {
            const Vec3d centre = cellCentre(job, job.nextCell);
            const Vec3d render = reference.toRender(centre, 1.0);
            const std::optional<float> height =
                sampler(static_cast<float>(render.x), static_cast<float>(render.z));
            ++job.samplesTaken;
            if (height && std::isfinite(*height)) {
                const Vec3d ground = reference.fromRender({render.x, *height, render.z}, 1.0);
                const Vec3d target{centre.x, centre.y, ground.z + job.targetHeight};
                job.ray = planLineOfSight(job.observer, target, job.sampleSpacing);
                job.rayActive = true;
                job.maxRayStep = std::max(job.maxRayStep, job.ray.step);
            } else {
                cell = stateByte(ViewshedCellState::Unknown);
                ++job.nextCell;
            }
        }
    }
}

} // namespace Vantrel3D
