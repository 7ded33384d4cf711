#pragma once

#include "vantrel.viewer3d_export.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace Vantrel3D {

struct LoadControl;
class SceneReference;
struct TerrainMesh;

// One building of a globe page: WGS84 rings whose coordinates are (longitude,
// latitude, base height in metres above the ellipsoid), and its height above
// the base.
struct BuildingPageFeature {
    QString id;
    std::vector<std::vector<std::array<double, 3>>> rings;
    double height = 0.0;
};

// Extrudes a page of at most 256 buildings into a fresh mesh in the local
// frame of `reference`, with one "building-page" draw range per building.
// The whole page is validated before any geometry is made. On success `output`
// is replaced, `error` cleared and the result is true; on failure `output` is
// untouched, `error` holds the message and the result is false. Progress and
// cancellation go through `control`.
VANTREL_VIEWER3D_EXPORT bool extrudeBuildingPage(const std::vector<BuildingPageFeature>& page,
                                                 const SceneReference& reference, TerrainMesh& output,
                                                 QString& error, std::uint64_t cpuBudgetBytes,
                                                 const LoadControl& control);

} // namespace Vantrel3D
