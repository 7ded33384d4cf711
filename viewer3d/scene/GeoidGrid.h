#pragma once

#include "formats/gdal/raster/GdalElevationProvider.h"
#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/HorizontalTransform.h"
#include "viewer3d/geometry/RasterFrame.h"

#include <QList>
#include <QMutex>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

namespace Vantrel3D {

// One cached block of geoid samples, row by row.
struct GeoidGridBlock {
    std::int32_t rowStride = 0;
    QList<float> samples;
};

// A geoid undulation raster opened once for a load: band 1 of the file named
// by the terrain's height reference, checked to be georeferenced with at
// least 2 x 2 samples. Sampling takes `mutex`, so one grid may be shared by
// the threads of a load; construction runs on the loading thread.
class VANTREL_VIEWER3D_EXPORT GeoidGrid {
public:
    // Throws std::runtime_error "Cannot open geoid grid: " and the reader's
    // text, "Geoid grid must be georeferenced with at least 2 x 2 samples."
    // or the frame's "Raster geotransform is singular.".
    explicit GeoidGrid(const QString& path);
    // Bilinear undulation at WGS84 (longitude, latitude) in the raster's unit,
    // from 129 x 129-sample tiles at multiples of 128 (at most 64 kept, all
    // dropped when another is needed). Throws std::runtime_error "Geoid grid
    // does not cover longitude %1, latitude %2.", "Cannot read geoid grid: "
    // with the reader's text, or "Geoid grid contains NoData at this
    // location." when any of the four neighbours has none, even at weight 0.
    double undulationAt(double longitude, double latitude);

    GeoidGrid(const GeoidGrid&) = delete;
    GeoidGrid& operator=(const GeoidGrid&) = delete;
    ~GeoidGrid();

    std::unique_ptr<Vantrel::Formats::Common::Gdal::GdalElevationProvider> provider;
    // WGS84 to the raster's CRS.
    std::unique_ptr<HorizontalTransform> transform;
    RasterFrame frame;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Guards `blocks` and the reader while sampling.
    QMutex mutex;
    // Keyed by block origin (column, row), ordered by column, then row.
    std::map<std::pair<std::int32_t, std::int32_t>, GeoidGridBlock> blocks;
};

} // namespace Vantrel3D
