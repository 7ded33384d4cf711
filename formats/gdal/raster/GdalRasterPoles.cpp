#include "formats/gdal/raster/GdalRasterPoles.h"

#include "formats/gdal/common/GdalErrorWatch.h"

#include <ogr_spatialref.h>

#include <cmath>
#include <memory>

namespace Vantrel::Formats::Common::Gdal {

GdalRasterPoles GdalRasterPoles::of(const QString& projectionWkt,
                                    const Core::Layers::Defs::GisRasterWorldTransform& t, int width, int height)
{
    GdalRasterPoles poles;
    const double det = t.pixelSizeX * t.pixelSizeY - t.rotationY * t.rotationX;
    if (width < 1 || height < 1 || !(std::abs(det) > 0.0) || !std::isfinite(det))
        return poles;
    // A projection that cannot hold a pole (Mercator, UTM) says so through
    // PROJ: not on the console.
    const GdalErrorWatch quiet;
    OGRSpatialReference crs;
    const QByteArray wkt = projectionWkt.toUtf8();
    if (crs.importFromWkt(wkt.constData()) != OGRERR_NONE || crs.IsGeographic() || !crs.IsProjected())
        return poles;
    crs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    const std::unique_ptr<OGRSpatialReference> geographic(crs.CloneGeogCS());
    if (!geographic)
        return poles;
    geographic->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    const std::unique_ptr<OGRCoordinateTransformation> toRaster(
        OGRCreateCoordinateTransformation(geographic.get(), &crs));
    if (!toRaster)
        return poles;
    const auto inside = [&](double latitude) {
        double x = 0.0;
        double y = latitude;
        if (!toRaster->Transform(1, &x, &y) || !std::isfinite(x) || !std::isfinite(y))
            return false;
        const double dx = x - t.upperLeftCenterX;
        const double dy = y - t.upperLeftCenterY;
        const double col = (t.pixelSizeY * dx - t.rotationY * dy) / det;
        const double row = (t.pixelSizeX * dy - t.rotationX * dx) / det;
        return col > -0.5 && col < width - 0.5 && row > -0.5 && row < height - 0.5;
    };
    poles.south = inside(-90.0);
    poles.north = inside(90.0);
    return poles;
}

} // namespace Vantrel::Formats::Common::Gdal
