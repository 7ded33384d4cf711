#pragma once

// Quantized-mesh terrain tiles turned into prototype globe triangles, and a
// local orthophoto draped per tile.

#include "globe/tiles/GlobeVectorMesh.h"
#include "vantrel.globe_export.h"
#include "viewer3d/tiles/QuantizedMesh.h"
#include "viewer3d/tiles/QuantizedMeshGeodeticTile.h"

#include <QImage>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

namespace Vantrel3D {

class HeightReference;

inline constexpr double kDisplaySphereRadius = 6378137.0;

// WGS84 degrees and metres onto the display sphere; throws for positions
// outside WGS84 or at or below the sphere centre.
VANTREL_GLOBE_EXPORT std::array<double, 3> displaySpherePoint(double longitude, double latitude, double height);

// Appends the tile's triangles and, when skirtDepth > 0, a skirt hanging
// skirtDepth metres below each border. The vertex budget is checked before
// anything is produced; on a later failure the vertices appended so far stay.
VANTREL_GLOBE_EXPORT void appendQuantizedGlobe(GlobeVectorMesh& mesh, const QuantizedMesh& tileMesh,
                                               QuantizedMeshGeodeticTile tile, const HeightReference& reference,
                                               const std::atomic<bool>& cancelled, std::uint64_t vertexBudget,
                                               double skirtDepth);

using QuantizedImageryFunction = std::function<QImage(QuantizedMeshGeodeticTile, const std::atomic<bool>&)>;

// One 256 px RGBA8888 image per tile, sampled from the raster at `path` over
// the tile's geodetic bounds. Each call opens its own raster.
VANTREL_GLOBE_EXPORT QuantizedImageryFunction quantizedRasterImagery(const QString& path);

} // namespace Vantrel3D
