#pragma once

#include "formats/gdal/raster/GdalRasterWindowRequest.h"
#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/Geodetic.h"
#include "viewer3d/geometry/HeightReference.h"
#include "viewer3d/geometry/RasterFrame.h"

#include <QList>
#include <QRect>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Vantrel3D {

class HorizontalTransform;
class SceneReference;
struct LoadControl;

// The scene loader's georeferencing steps: the sampling grid's frame and the
// scene origin, the height reference with its optional "scene-reference.json"
// override, sample heights as ellipsoidal metres, and where the terrain lies
// in the orthophoto. Every failure is a std::runtime_error that ends the load.

// The DEM frame scaled to a columns x rows lattice: each grid sample sits at
// the centre of the sx x sy block of source pixels it stands for.
VANTREL_VIEWER3D_EXPORT RasterFrame sceneGridFrame(const RasterFrame& demFrame, std::int32_t demWidth,
                                                   std::int32_t demHeight, std::int32_t columns,
                                                   std::int32_t rows);

// The scene reference at the WGS84 position of the grid centre, height 0,
// with the DEM CRS text and `height`. A singular grid frame fails first.
VANTREL_VIEWER3D_EXPORT std::shared_ptr<SceneReference>
createSceneOrigin(const RasterFrame& gridFrame, std::int32_t columns, std::int32_t rows,
                  const HorizontalTransform& demTransform, const QString& demCrs, const HeightReference& height);

// Applies "scene-reference.json" at `path` to `height`; relative geoid grid
// paths are resolved against `projectFolder`.
VANTREL_VIEWER3D_EXPORT void readSceneReferenceFile(const QString& path, const QString& projectFolder,
                                                    HeightReference& height);

// The file step of a load: reads "scene-reference.json" of `projectFolder`
// when it exists and `skipFile` is false; then validates `height` and
// installs its geoid sampler.
VANTREL_VIEWER3D_EXPORT void prepareSceneHeightReference(const QString& projectFolder, bool skipFile,
                                                         HeightReference& height);

// Checks unit and sample scaling, clears the geoid sampler and, for
// orthometric heights, opens the geoid grid and installs its sampler.
VANTREL_VIEWER3D_EXPORT void validateSceneHeightReference(const QString& projectFolder, HeightReference& height);

// WGS84 degrees of points of one grid row, transformed in one call: equal to
// toWgs84 point by point for the first `done` points; toWgs84 of the point at
// `done` throws. Reused from row to row.
struct VANTREL_VIEWER3D_EXPORT GridRowDegrees {
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> longitude;
    std::vector<double> latitude;
    std::size_t done = 0;

    void clear();
    void add(const std::array<double, 2>& world);
    void transform(const HorizontalTransform& demTransform);
    // toWgs84(x[i], y[i], 0.0), taken from the run where it was done.
    Geodetic at(std::size_t i, const HorizontalTransform& demTransform) const;
};

// Raw row-major grid samples to ellipsoidal metres at their own positions;
// non-finite and no-data samples become NaN. tick (may be empty) runs before
// sample 0 and every 256 samples and may throw to cancel. `degrees` (may be
// null) receives the WGS84 longitude and latitude of every sample converted,
// NaN for the others.
VANTREL_VIEWER3D_EXPORT void convertSampleHeights(QList<float>& samples, std::int32_t columns,
                                                  std::optional<double> noData, const RasterFrame& gridFrame,
                                                  const HorizontalTransform& demTransform,
                                                  const HeightReference& height,
                                                  const std::function<void()>& tick = {},
                                                  std::vector<std::array<double, 2>>* degrees = nullptr);

// Orthophoto coordinates of every grid point: u, v in source pixels with 0 at
// the raster's upper-left corner, and the window of the raster to read.
struct ImageryLocation {
    // (u, v) per grid point, row-major.
    std::vector<std::array<double, 2>> coordinates;
    double minU = 0.0;
    double minV = 0.0;
    double maxU = 0.0;
    double maxV = 0.0;
    // Empty when the terrain misses the raster: nothing is read.
    QRect window;
};

// Locates the grid in the orthophoto. `scratchBudget` is the temporary grid
// budget the coordinate list is checked against; `control` reports progress.
// `degrees` (may be null) holds the WGS84 longitude and latitude of every grid
// point, row-major, as toWgs84 gave them: they are not transformed again.
VANTREL_VIEWER3D_EXPORT ImageryLocation locateImagery(const RasterFrame& gridFrame, std::int32_t columns,
                                                      std::int32_t rows, const HorizontalTransform& demTransform,
                                                      const RasterFrame& imageryFrame,
                                                      const HorizontalTransform& imageryTransform,
                                                      std::int32_t imageryWidth, std::int32_t imageryHeight,
                                                      std::uint64_t scratchBudget, const LoadControl& control,
                                                      const std::vector<std::array<double, 2>>* degrees = nullptr);

// The window of source pixels covering [minU, maxU] x [minV, maxV] with one
// pixel of margin, clamped to the raster; empty when they miss it.
VANTREL_VIEWER3D_EXPORT QRect imageryWindow(double minU, double minV, double maxU, double maxV,
                                            std::int32_t imageryWidth, std::int32_t imageryHeight);

// The read of `window`, at most 4096 pixels on its longer side, overview
// chosen by the reader.
VANTREL_VIEWER3D_EXPORT Vantrel::Formats::Common::Gdal::GdalRasterWindowRequest
imageryRequest(const QRect& window);

} // namespace Vantrel3D
