#pragma once

// Lengths, areas and terrain profiles of a measured path on the 6,378,137 m
// sphere, and the profile document hosts read.

#include "globe/tiles/Vec3.h"
#include "globe/interop/GlobeTerrainAnalysis.h"

#include "vantrel.globe_export.h"

#include <QJsonObject>

#include <cstdint>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

struct ProfileSample {
    double distanceMetres = 0.0;
    double heightMetres = 0.0;
    double slopePercent = 0.0;
    bool available = false;
    bool hasSlope = false;
};

struct TerrainProfile {
    std::vector<ProfileSample> samples;
    double lengthMetres = 0.0;
    double ascentMetres = 0.0;
    double descentMetres = 0.0;
    double minimumMetres = 0.0;
    double maximumMetres = 0.0;
    double spacingMetres = 100.0;
    std::uint64_t validSamples = 0;
};

// The smaller of the two regions a ring of directions bounds, in square
// metres, whatever its orientation; 0 below three points.
VANTREL_GLOBE_EXPORT double sphericalPolygonArea(const std::vector<Vec3>& directions);

// Samples heights along the great circles of the path, about every
// max(length / 2048, 100) metres and on every vertex.
VANTREL_GLOBE_EXPORT TerrainProfile sampleTerrainProfile(const std::vector<Vec3>& path,
                                                         const GlobeTerrainAnalysis::HeightFunction& heights);

// Asks for the height at `direction` and appends the sample at `distanceMetres`,
// with its slope to the previous one when both have heights.
VANTREL_GLOBE_EXPORT void appendProfileSample(TerrainProfile& profile, const Vec3& direction, double distanceMetres,
                                              const GlobeTerrainAnalysis::HeightFunction& heights);

// The "profile" object of a measurement result.
VANTREL_GLOBE_EXPORT QJsonObject profileJson(const TerrainProfile& profile);

} // namespace Vantrel3D::GlobeRuntime
