#include "formats/web/xyz/GisLayerXYZ.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"

#include <limits>

namespace Vantrel::Formats::Raster::Xyz {

using Vantrel::Core::Layers::Providers::GisLayerProvider;

namespace {

constexpr double HalfWorld = 20037508.342789244;

int clampZoom(int zoom)
{
    return qBound(0, zoom, GisLayerXYZ::MaximumZoom);
}

} // namespace

GisLayerXYZ::GisLayerXYZ(QString name, QString urlTemplate, int minZoom, int maxZoom, int tileSize,
                         QString attribution)
    : m_provider(std::move(urlTemplate)),
      m_minZoom(clampZoom(minZoom)),
      m_maxZoom(clampZoom(maxZoom)),
      m_tileSize(qMax(tileSize, 1))
{
    if (m_minZoom > m_maxZoom)
        std::swap(m_minZoom, m_maxZoom);
    const QString layerName = name.isEmpty() ? QStringLiteral("XYZ Layer") : name;
    setName(layerName);
    m_provider.setDefaultCacheFolderName(layerName);
    m_provider.setAttribution(attribution);
    m_provider.setTileSize(m_tileSize);
    setCoordinateSystem(Vantrel::Core::CoordinateSystems::CoordinateSystemFactory::fromEpsg(3857));
    updateRasterMetadata();
}

GisLayerXYZ::~GisLayerXYZ() = default;

void GisLayerXYZ::open()
{
    updateRasterMetadata();
    setIsOpen(true);
}

void GisLayerXYZ::close()
{
    setIsOpen(false);
}

GisLayerProvider* GisLayerXYZ::layerProvider()
{
    return &m_provider;
}

const GisLayerProvider* GisLayerXYZ::layerProvider() const
{
    return &m_provider;
}

const QImage& GisLayerXYZ::image() const
{
    return m_image;
}

const QString& GisLayerXYZ::urlTemplate() const
{
    return m_provider.urlTemplate();
}

void GisLayerXYZ::setUrlTemplate(const QString& urlTemplate)
{
    m_provider.setUrlTemplate(urlTemplate);
}

QString GisLayerXYZ::attribution() const
{
    return m_provider.attribution();
}

void GisLayerXYZ::setAttribution(const QString& attribution)
{
    m_provider.setAttribution(attribution);
}

void GisLayerXYZ::setMinZoom(int zoom)
{
    m_minZoom = clampZoom(zoom);
    if (m_minZoom > m_maxZoom)
        m_maxZoom = m_minZoom;
    updateRasterMetadata();
}

void GisLayerXYZ::setMaxZoom(int zoom)
{
    m_maxZoom = clampZoom(zoom);
    if (m_maxZoom < m_minZoom)
        m_minZoom = m_maxZoom;
    updateRasterMetadata();
}

void GisLayerXYZ::setTileSize(int tileSize)
{
    m_tileSize = qMax(tileSize, 1);
    m_provider.setTileSize(m_tileSize);
    updateRasterMetadata();
}

QString GisLayerXYZ::cacheDirectory() const
{
    return m_provider.cacheDirectory();
}

QString GisLayerXYZ::configuredCacheDirectory() const
{
    return m_provider.configuredCacheDirectory();
}

void GisLayerXYZ::setCacheDirectory(const QString& directory)
{
    m_provider.setCacheDirectory(directory);
}

bool GisLayerXYZ::localCacheEnabled() const
{
    return m_provider.localCacheEnabled();
}

void GisLayerXYZ::setLocalCacheEnabled(bool enabled)
{
    m_provider.setLocalCacheEnabled(enabled);
}

void GisLayerXYZ::updateRasterMetadata()
{
    const int z = qMin(m_maxZoom, MaximumZoom);
    // In 64 bits: a 32-bit shift would wrap into a wrong positive size. A size
    // past the int range is stored as 0, as the raster base does below 1.
    const qint64 size = qint64(m_tileSize) << z;
    const int stored = size > std::numeric_limits<int>::max() ? 0 : int(size);
    setRasterSize(stored, stored);
    setRasterExtent(Vantrel::Core::Shapes::GisExtent(-HalfWorld, -HalfWorld, HalfWorld, HalfWorld));
}

} // namespace Vantrel::Formats::Raster::Xyz
