#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/MeasurementPoint.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/geometry/TerrainHeightSampler.h"
#include "viewer3d/geometry/TerrainProfileSample.h"

#include <cstdint>
#include <vector>

namespace Vantrel3D {

// Job record of a terrain profile along a polyline of measurement points.
// Complete when nextSample equals the number of samples.
struct TerrainProfile {
    std::vector<TerrainProfileSample> samples;
    double horizontalLength = 0.0;
    double lineLength = 0.0;
    double maxSpacing = 0.0;
    double ascent = 0.0;
    double descent = 0.0;
    std::uint64_t nextSample = 0;
    std::uint64_t missingSamples = 0;
};

// Every measurement point becomes a sample; fewer than two points give an
// empty profile.
VANTREL_VIEWER3D_EXPORT TerrainProfile planTerrainProfile(const SceneReference& scene,
    const std::vector<MeasurementPoint>& points, double sampleSpacing, std::uint64_t maxSamples);
VANTREL_VIEWER3D_EXPORT void advanceTerrainProfile(TerrainProfile& job, const SceneReference& scene,
    const TerrainHeightSampler& sampler, std::uint64_t maxSteps);

} // namespace Vantrel3D
