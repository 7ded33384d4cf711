#include "viewer3d/geometry/TerrainProfile.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t maximumSamples = 4096;
constexpr std::size_t maximumPoints = 64;

} // namespace

TerrainProfile planTerrainProfile(const SceneReference& scene, const std::vector<MeasurementPoint>& points,
    double sampleSpacing, std::uint64_t maxSamples)
{
    TerrainProfile profile;
    const std::size_t n = points.size();
    if (n < 2) {
        return profile;
    }
    if (n > maximumPoints || maxSamples < n || maxSamples > maximumSamples || !std::isfinite(sampleSpacing)
        || !(sampleSpacing > 0.0)) {
        throw std::runtime_error("Invalid profile sampling limits.");
    }
    std::vector<Vec3d> enu;
    enu.reserve(n);
    for (const MeasurementPoint& point : points) {
        enu.push_back(scene.toEnu(point.position));
    }
    std::vector<double> lengths(n - 1);
    for (std::size_t k = 0; k + 1 < n; ++k) {
        lengths[k] = std::hypot(enu[k + 1].x - enu[k].x, enu[k + 1].y - enu[k].y);
        profile.horizontalLength += lengths[k];
        profile.lineLength += std::hypot(lengths[k], enu[k + 1].z - enu[k].z);
    }
    const double effectiveStep = std::max(
        profile.horizontalLength / static_cast<double>(std::max<std::uint64_t>(maxSamples - n, 1)), sampleSpacing);

    // The count is checked while planning, so a bad length never allocates
    // beyond the limit.
    auto addSample = [&](double distance, const Vec3d& position) {
        if (profile.samples.size() >= maxSamples) {
            throw std::runtime_error("Profile sample limit exceeded.");
        }
        profile.samples.push_back({distance, scene.toRender(position, 1.0), std::nullopt});
    };
    profile.samples.reserve(static_cast<std::size_t>(maxSamples));
    addSample(0.0, enu[0]);
    double before = 0.0;
    for (std::size_t k = 0; k + 1 < n; ++k) {
        const double length = lengths[k];
        double intervals = 1.0;
        if (maxSamples != n) {
            intervals = std::max(std::ceil(length / effectiveStep), 1.0);
        }
        if (!(intervals <= static_cast<double>(maxSamples))) {
            throw std::runtime_error("Profile sample limit exceeded.");
        }
        const auto count = static_cast<std::uint64_t>(intervals);
        profile.maxSpacing = std::max(profile.maxSpacing, length / intervals);
        const Vec3d& a = enu[k];
        const Vec3d& b = enu[k + 1];
        for (std::uint64_t i = 1; i <= count; ++i) {
            const double u = static_cast<double>(i) / intervals;
            addSample(before + u * length, {a.x + (b.x - a.x) * u, a.y + (b.y - a.y) * u, a.z + (b.z - a.z) * u});
        }
        before += length;
    }
    return profile;
}

void advanceTerrainProfile(TerrainProfile& job, const SceneReference& scene, const TerrainHeightSampler& sampler,
    std::uint64_t maxSteps)
{
    const std::uint64_t count = job.samples.size();
    if (job.nextSample >= count) {
        return;
    }
    const std::uint64_t end = maxSteps >= count - job.nextSample ? count : job.nextSample + maxSteps;
    for (std::uint64_t i = job.nextSample; i < end; ++i) {
        TerrainProfileSample& sample = job.samples[i];
        const std::optional<float> h =
            sampler(static_cast<float>(sample.render.x), static_cast<float>(sample.render.z));
        if (h) {
            const Geodetic ground = scene.fromEnu(scene.fromRender({sample.render.x, *h, sample.render.z}, 1.0));
            const double height = scene.terrainHeight.sourceMetres(ground.height, ground.longitude, ground.latitude);
            if (std::isfinite(height)) {
                sample.height = height;
            }
        }
        if (!sample.height) {
            ++job.missingSamples;
        }
        if (i > 0 && sample.height && job.samples[i - 1].height) {
            const double d = *sample.height - *job.samples[i - 1].height;
            job.ascent += std::max(d, 0.0);
            job.descent += std::max(-d, 0.0);
        }
        job.nextSample = i + 1;
    }
}

} // namespace Vantrel3D
