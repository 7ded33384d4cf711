#pragma once

// Large vector sources for the globe's tests and benchmarks, written with the
// OGR API, and the source session an import leaves on a dataset.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace Vantrel3D::GlobeRuntime {
class VectorSourceSession;
}

namespace Vantrel3D::GlobeRuntime::GlobeVectorFixtures {

// Layer 0 "points" and layer 1 "polygons" (hexagons, 7 points per ring with
// the closing one), EPSG:4326, fields "category" (12 values) and "label".
// Features sit in clusters over 10..13 E, 45..47 N, so that busy 0.01 degree
// cells hold thousands of points. The same seed writes the same features.
constexpr int pointsLayer = 0;
constexpr int polygonsLayer = 1;
constexpr int polygonRingPoints = 7;
bool writeGeoPackage(const QString& path, int points, int polygons, std::uint32_t seed, QString* error = nullptr);

// 1,000,000 points and 200,000 polygons, written on first use into the build
// folder of the calling program and reused afterwards; empty on failure.
constexpr int largePoints = 1'000'000;
constexpr int largePolygons = 200'000;
QString largeGeoPackage(QString* error = nullptr);

// The points of the large GeoPackage copied into a Shapefile (field
// "category" only) with OGR's spatial index, whose feature source pages
// through cursors; written on first use beside the GeoPackage and reused
// afterwards; empty on failure.
QString largePointsShapefile(QString* error = nullptr);

// A session on the opened dataset alone; null when GDAL cannot open it.
std::shared_ptr<VectorSourceSession> openedSession(const QString& path);

// A session on `path` with a feature source and record table over
// `layerIndex` (its cancel query reads the session's active flag, calling
// `onCancelQuery` first when set) and a transformer from EPSG:`epsg` to
// WGS84; null when the dataset or the layer cannot be opened.
std::shared_ptr<VectorSourceSession> preparedSession(
    const QString& path, int layerIndex = 0, int epsg = 4326, std::function<void()> onCancelQuery = {});

} // namespace Vantrel3D::GlobeRuntime::GlobeVectorFixtures
