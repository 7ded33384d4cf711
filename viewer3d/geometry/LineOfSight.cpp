#include "viewer3d/geometry/LineOfSight.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Vantrel3D {

LineOfSight planLineOfSight(Vec3d from, Vec3d to, double sampleSpacing)
{
    if (!std::isfinite(from.x) || !std::isfinite(from.y) || !std::isfinite(from.z) || !std::isfinite(to.x)
        || !std::isfinite(to.y) || !std::isfinite(to.z) || !std::isfinite(sampleSpacing)) {
        throw std::runtime_error("Invalid line of sight input.");
    }
    if (!(sampleSpacing > 0.0)) {
        throw std::runtime_error("Sample spacing must be positive.");
    }
    LineOfSight job;
    job.from = from;
    job.to = to;
    job.distance = std::hypot(to.x - from.x, to.y - from.y);
    // Clamped as a double first: a huge ratio must not overflow the integer.
    const double intervals = std::clamp(std::ceil(job.distance / sampleSpacing), 2.0, 2047.0);
    job.sampleCount = static_cast<std::uint64_t>(intervals);
    job.step = job.distance / static_cast<double>(job.sampleCount);
    return job;
}

void advanceLineOfSight(LineOfSight& job, const SceneReference& reference, const TerrainHeightSampler& sampler,
    std::uint64_t maxSteps)
{
    if (job.nextSample >= job.sampleCount) {
        return;
    }
    const std::uint64_t end = maxSteps >= job.sampleCount - job.nextSample ? job.sampleCount
                                                                            : job.nextSample + maxSteps;
    for (std::uint64_t i = job.nextSample; i < end; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(job.sampleCount);
        const Vec3d point{job.from.x + (job.to.x - job.from.x) * t, job.from.y + (job.to.y - job.from.y) * t,
            job.from.z + (job.to.z - job.from.z) * t};
        const Vec3d render = reference.toRender(point, 1.0);
        const std::optional<float> height = sampler(static_cast<float>(render.x), static_cast<float>(render.z));
        if (height && std::isfinite(*height)) {
            const Vec3d ground = reference.fromRender({render.x, *height, render.z}, 1.0);
            const double clearance = point.z - ground.z;
            job.minimumClearance = std::min(job.minimumClearance, clearance);
            if (clearance <= 0.001 && !job.obstruction) {
                job.obstruction = t * job.distance;
            }
        } else {
            ++job.missingSamples;
        }
        job.nextSample = i + 1;
    }
}

} // namespace Vantrel3D
