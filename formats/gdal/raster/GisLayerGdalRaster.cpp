#include "formats/gdal/raster/GisLayerGdalRaster.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "formats/gdal/common/GdalConfiguration.h"
#include "formats/gdal/common/GdalCoordinateSystem.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Vantrel::Formats::Common::Gdal {

using Core::CoordinateSystems::CoordinateSystemFactory;

GisLayerGdalRaster::GisLayerGdalRaster(const QString& path)
    : m_path(path)
{
    setName(QFileInfo(path).completeBaseName());
    setCoordinateSystem(CoordinateSystemFactory::fromEpsg(4326));
}

GisLayerGdalRaster::~GisLayerGdalRaster() = default;

void GisLayerGdalRaster::open()
{
    open(std::function<void(int)>());
}

void GisLayerGdalRaster::open(const std::function<void(int)>& progress)
{
    if (progress)
        progress(0);
    configureGdalDriverPath();
    configureGdalData();
    registerGdalDrivers();
    QString error;
    if (!m_provider.open(m_path, &error)) {
        const QString reason = error.isEmpty() ? m_path : error;
        throw std::runtime_error(QStringLiteral("Cannot open raster with GDAL: %1").arg(reason).toUtf8().toStdString());
    }
    const GdalRasterMetadata& info = m_provider.metadata();
    // Placed by its own coordinate system, code or none (with the datum shift
    // it may carry, which its code alone would lose); EPSG:4326 stays for a
    // raster without one and for WGS 84. A text that cannot be taken falls
    // back to its code.
    bool refused = false;
    auto system = coordinateSystemOfWkt(info.projectionWkt, refused);
    if (!system && refused && info.epsgCode > 0)
        system = CoordinateSystemFactory::fromEpsg(info.epsgCode);
    if (system)
        setCoordinateSystem(std::move(system));
    setRasterSize(info.width, info.height);
    if (!info.hasWorldTransform)
        setRasterExtent(Core::Shapes::GisExtent(0.0, -static_cast<double>(info.height), info.width, 0.0));
    else
        setWorldTransform(info.worldTransform);
    if (progress)
        progress(90);
    m_previewImage = QImage();
    afterOpen();
    setIsOpen(true);
    if (progress)
        progress(100);
}

void GisLayerGdalRaster::close()
{
    m_previewImage = QImage();
    m_provider.close();
    setIsOpen(false);
}

Core::Layers::Providers::GisLayerProvider* GisLayerGdalRaster::layerProvider()
{
    return &m_provider;
}

const Core::Layers::Providers::GisLayerProvider* GisLayerGdalRaster::layerProvider() const
{
    return &m_provider;
}

const QImage& GisLayerGdalRaster::image() const
{
    return m_previewImage;
}

void GisLayerGdalRaster::afterOpen() {}

int GisLayerGdalRaster::previewMaximumDimension() const
{
    return 4096;
}

QImage GisLayerGdalRaster::readPreviewImage(const GdalRasterMetadata& metadata, QString* error) const
{
    if (metadata.width < 1 || metadata.height < 1)
        return {};
    const double scale = std::min(1.0, static_cast<double>(std::max(1, previewMaximumDimension()))
                                           / std::max(metadata.width, metadata.height));
    GdalRasterWindowRequest request;
    request.width = metadata.width;
    request.height = metadata.height;
    request.outputWidth = std::max(1, static_cast<int>(std::lround(metadata.width * scale)));
    request.outputHeight = std::max(1, static_cast<int>(std::lround(metadata.height * scale)));
    request.overviewLevel = -2;
    return m_provider.readWindow(request, error);
}

} // namespace Vantrel::Formats::Common::Gdal
