#include "viewer/widget/GisViewer.h"
#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/layers/layers/GisLayerVector.h"
#include "core/layers/symbology/GisSymbolRenderer.h"
#include "formats/gdal/raster/GisLayerGdalRaster.h"
#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"
#include "formats/web/wfs/GisLayerWFS.h"
#include "formats/web/wms/GisLayerWMS.h"
#include "formats/web/wmts/GisLayerWMTS.h"
#include "formats/web/xyz/GisLayerXYZ.h"
#include "viewer/data/loading/LayerLoadPipeline.h"
#include "core/foundation/serialization/SavedFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamWriter>

namespace Vantrel::Viewer {

namespace {

QString real(double value)
{
    return QString::number(value, 'g', 17);
}

} // namespace

void GisViewer::writeProjectLayer(QXmlStreamWriter& writer, const GisLayer& layer, const QString& projectPath,
                                  int order) const
{
    using Formats::Raster::Wfs::GisLayerWFS;
    using Formats::Raster::Wms::GisLayerWMS;
    using Formats::Raster::Wmts::GisLayerWMTS;
    using Formats::Raster::Xyz::GisLayerXYZ;
    const QString path = layerPath(layer);
    writer.writeStartElement(QStringLiteral("Layer"));
    writer.writeAttribute(QStringLiteral("order"), QString::number(order));
    writer.writeAttribute(QStringLiteral("name"), layer.name());
    writer.writeAttribute(QStringLiteral("type"), layerTypeForLayer(layer, path));

    const auto writeTileSettings = [&](const GisLayerXYZ& xyz) {
        writer.writeAttribute(QStringLiteral("minZoom"), QString::number(xyz.minZoom()));
        writer.writeAttribute(QStringLiteral("maxZoom"), QString::number(xyz.maxZoom()));
        writer.writeAttribute(QStringLiteral("tileSize"), QString::number(xyz.tileSize()));
        writer.writeAttribute(QStringLiteral("localCacheEnabled"), boolText(xyz.localCacheEnabled()));
        if (!xyz.attribution().isEmpty())
            writer.writeAttribute(QStringLiteral("attribution"), xyz.attribution());
        const QString cache = xyz.configuredCacheDirectory();
        if (!cache.isEmpty()) {
            writer.writeAttribute(QStringLiteral("cacheDirectory"), QDir::toNativeSeparators(cache));
            writer.writeAttribute(QStringLiteral("relativeCacheDirectory"),
                                  QDir::toNativeSeparators(relativeProjectPath(projectPath, cache)));
        }
    };

    if (const auto* wms = dynamic_cast<const GisLayerWMS*>(&layer)) {
        writer.writeAttribute(QStringLiteral("provider"), QStringLiteral("wms"));
        writer.writeAttribute(QStringLiteral("path"), wms->getMapUrlTemplate());
        writer.writeAttribute(QStringLiteral("urlTemplate"), wms->getMapUrlTemplate());
        writer.writeAttribute(QStringLiteral("serviceUrl"), wms->serviceUrl());
        writer.writeAttribute(QStringLiteral("layers"), wms->layers());
        writer.writeAttribute(QStringLiteral("styles"), wms->styles());
        writer.writeAttribute(QStringLiteral("version"), wms->version());
        writer.writeAttribute(QStringLiteral("crs"), wms->crs());
        writer.writeAttribute(QStringLiteral("format"), wms->format());
        writer.writeAttribute(QStringLiteral("transparent"), boolText(wms->transparent()));
        writeTileSettings(*wms);
    } else if (const auto* wmts = dynamic_cast<const GisLayerWMTS*>(&layer)) {
        writer.writeAttribute(QStringLiteral("provider"), QStringLiteral("wmts"));
        writer.writeAttribute(QStringLiteral("path"), wmts->getTileUrlTemplate());
        writer.writeAttribute(QStringLiteral("urlTemplate"), wmts->getTileUrlTemplate());
        writer.writeAttribute(QStringLiteral("serviceUrl"), wmts->serviceUrl());
        writer.writeAttribute(QStringLiteral("layer"), wmts->layer());
        writer.writeAttribute(QStringLiteral("style"), wmts->style());
        writer.writeAttribute(QStringLiteral("format"), wmts->format());
        writer.writeAttribute(QStringLiteral("tileMatrixSet"), wmts->tileMatrixSet());
        writeTileSettings(*wmts);
    } else if (const auto* wfs = dynamic_cast<const GisLayerWFS*>(&layer)) {
        writer.writeAttribute(QStringLiteral("provider"), QStringLiteral("wfs"));
        writer.writeAttribute(QStringLiteral("path"), wfs->featureUrl());
        writer.writeAttribute(QStringLiteral("serviceUrl"), wfs->serviceUrl());
        writer.writeAttribute(QStringLiteral("typeName"), wfs->typeName());
        writer.writeAttribute(QStringLiteral("version"), wfs->version());
        writer.writeAttribute(QStringLiteral("srsName"), wfs->srsName());
        writer.writeAttribute(QStringLiteral("outputFormat"), wfs->outputFormat());
        writer.writeAttribute(QStringLiteral("maxFeatures"), QString::number(wfs->maxFeatures()));
    } else if (const auto* xyz = dynamic_cast<const GisLayerXYZ*>(&layer)) {
        writer.writeAttribute(QStringLiteral("provider"), QStringLiteral("xyz"));
        writer.writeAttribute(QStringLiteral("path"), xyz->urlTemplate());
        writer.writeAttribute(QStringLiteral("urlTemplate"), xyz->urlTemplate());
        writeTileSettings(*xyz);
    } else {
        writer.writeAttribute(QStringLiteral("provider"), QStringLiteral("gdal"));
        writer.writeAttribute(QStringLiteral("path"), QDir::toNativeSeparators(path));
        writer.writeAttribute(QStringLiteral("relativePath"),
                              QDir::toNativeSeparators(relativeProjectPath(projectPath, path)));
        writer.writeAttribute(QStringLiteral("format"), Loading::LayerLoadPipeline::formatNameForPath(path));
    }

    writer.writeAttribute(QStringLiteral("visible"), boolText(layer.visible()));
    writer.writeAttribute(QStringLiteral("minVisibleScale"), real(layer.minVisibleScale()));
    writer.writeAttribute(QStringLiteral("maxVisibleScale"), real(layer.maxVisibleScale()));
    if (const auto* vector = dynamic_cast<const GisLayerVector*>(&layer)) {
        writer.writeAttribute(QStringLiteral("useSpatialIndex"), boolText(vector->useSpatialIndex()));
        writer.writeAttribute(QStringLiteral("spatialIndexType"), spatialIndexTypeText(vector->spatialIndexType()));
    }
    if (const auto* gdalVector = dynamic_cast<const Formats::Common::Gdal::GisLayerGdalVector*>(&layer)) {
        if (gdalVector->sourceLayerIndex() >= 0)
            writer.writeAttribute(QStringLiteral("sourceLayerIndex"), QString::number(gdalVector->sourceLayerIndex()));
    }
    if (const auto* raster = dynamic_cast<const Formats::Common::Gdal::GisLayerGdalRaster*>(&layer)) {
        const auto stats = raster->provider().memoryTileCacheStats();
        writer.writeAttribute(QStringLiteral("prepareRasterOverviews"), QStringLiteral("true"));
        writer.writeAttribute(QStringLiteral("rasterOverviewResampling"), QStringLiteral("AVERAGE"));
        writer.writeAttribute(QStringLiteral("rasterOverviewMinimumPixels"), QStringLiteral("4194304"));
        writer.writeAttribute(QStringLiteral("rasterTileCacheEnabled"), boolText(stats.enabled));
        writer.writeAttribute(QStringLiteral("rasterTileCachePixelBudget"), QString::number(stats.maxPixelCost));
        writer.writeAttribute(QStringLiteral("rasterTileCacheMaximumItemPixels"),
                              QString::number(stats.maxItemPixelCost));
    }
    writeStyleXml(writer, layer.style());
    if (const Core::Symbology::GisSymbolRenderer* renderer = layer.symbolRenderer())
        writeSymbologyXml(writer, *renderer);
    writer.writeEndElement();
}

bool GisViewer::saveProject(const QString& path) const
{
    QElapsedTimer clock;
    clock.start();
    const QDir directory = QFileInfo(path).absoluteDir();
    if (!directory.exists() && !QDir().mkpath(directory.absolutePath())) {
        writeProjectSerializationLog(QStringLiteral("save"), QStringLiteral("error"), path, clock.elapsed(), 0,
                                     QStringLiteral("Project directory could not be created."));
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        writeProjectSerializationLog(QStringLiteral("save"), QStringLiteral("error"), path, clock.elapsed(), 0,
                                     file.errorString());
        return false;
    }

    QList<const GisLayer*> layers;
    for (const LayerEntry& entry : m_layers) {
        if (entry.layer && !layerPath(*entry.layer).isEmpty())
            layers.append(entry.layer);
    }

    QXmlStreamWriter writer(&file);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("VantrelProject"));
    writer.writeAttribute(QStringLiteral("version"), QStringLiteral("2"));
    writer.writeAttribute(QStringLiteral("layerCount"), QString::number(layers.size()));

    const GisExtent extent = m_hasViewExtent ? m_viewExtent : calculateFullExtent();
    writer.writeStartElement(QStringLiteral("View"));
    writer.writeAttribute(QStringLiteral("hasViewExtent"), boolText(!extent.isEmpty()));
    writer.writeAttribute(QStringLiteral("spatialIndexType"), spatialIndexTypeText(m_spatialIndexType));
    writer.writeAttribute(QStringLiteral("useHardwareAcceleration"), boolText(m_useHardwareAcceleration));
    writer.writeAttribute(QStringLiteral("renderBackendPreference"),
                          renderBackendPreferenceText(m_renderBackendPreference));
    writer.writeAttribute(QStringLiteral("viewportWidth"), QString::number(width()));
    writer.writeAttribute(QStringLiteral("viewportHeight"), QString::number(height()));
    writer.writeAttribute(QStringLiteral("xMin"), real(extent.xMin()));
    writer.writeAttribute(QStringLiteral("yMin"), real(extent.yMin()));
    writer.writeAttribute(QStringLiteral("xMax"), real(extent.xMax()));
    writer.writeAttribute(QStringLiteral("yMax"), real(extent.yMax()));
    const double extentWidth = extent.width();
    writer.writeAttribute(QStringLiteral("zoomScale"), real(extentWidth == 0.0 ? 0.0 : width() / extentWidth));
    if (m_coordinateSystem) {
        writer.writeAttribute(QStringLiteral("crsEpsg"), QString::number(m_coordinateSystem->epsgCode()));
        writer.writeAttribute(QStringLiteral("crsName"), m_coordinateSystem->name());
        writer.writeAttribute(QStringLiteral("crsType"), m_coordinateSystem->isProjected() ? QStringLiteral("projected")
                                                                                           : QStringLiteral("geographic"));
    }
    writer.writeEndElement();

    writer.writeStartElement(QStringLiteral("Layers"));
    int order = 0;
    for (const GisLayer* layer : layers)
        writeProjectLayer(writer, *layer, path, order++);
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndDocument();

    if (writer.hasError() || !Core::Serialization::SavedFile::commit(file)) {
        const QString error = file.errorString().isEmpty() ? QStringLiteral("Project file could not be written.")
                                                            : file.errorString();
        if (file.isOpen())
            file.cancelWriting();
        writeProjectSerializationLog(QStringLiteral("save"), QStringLiteral("error"), path, clock.elapsed(),
                                     static_cast<int>(layers.size()), error);
        return false;
    }
    writeProjectSerializationLog(QStringLiteral("save"), QStringLiteral("ok"), path, clock.elapsed(),
                                 static_cast<int>(layers.size()), QString());
    return true;
}

} // namespace Vantrel::Viewer
