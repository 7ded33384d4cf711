#include "viewer/widget/GisViewer.h"

#include "core/layers/layers/GisLayerRaster.h"
#include "core/layers/layers/GisLayerVector.h"
#include "formats/gdal/raster/GisLayerGdalRaster.h"
#include "viewer/render/RenderWorkerPool.h"
#include "viewer/render/RenderGenerationState.h"
#include "formats/web/wfs/GisLayerWFS.h"
#include "formats/web/wms/GisLayerWMS.h"
#include "formats/web/wmts/GisLayerWMTS.h"
#include "formats/web/xyz/GisLayerXYZ.h"
#include "formats/web/xyz/GisLayerXyzPresets.h"
#include "formats/gdal/vector/csv/GisLayerCSV.h"
#include "formats/gdal/vector/dxf/GisLayerDXF.h"
#include "formats/gdal/vector/esrijson/GisLayerESRIJSON.h"
#include "formats/gdal/vector/flatgeobuf/GisLayerFlatGeobuf.h"
#include "formats/gdal/vector/geojson/GisLayerGeoJSON.h"
#include "formats/gdal/vector/geopackage/GisLayerGPKG.h"
#include "formats/gdal/vector/georss/GisLayerGeoRSS.h"
#include "formats/gdal/vector/gml/GisLayerGML.h"
#include "formats/gdal/vector/gpx/GisLayerGPX.h"
#include "formats/gdal/vector/gtfs/GisLayerGTFS.h"
#include "formats/gdal/vector/kml/GisLayerKML.h"
#include "formats/gdal/vector/mif/GisLayerMIF.h"
#include "formats/gdal/vector/openfilegdb/GisLayerOpenFileGDB.h"
#include "formats/gdal/vector/shapefile/GisLayerSHP.h"
#include "formats/gdal/vector/spreadsheet/GisLayerSpreadsheet.h"
#include "formats/gdal/vector/sqlite/GisLayerSQLite.h"
#include "formats/gdal/vector/tab/GisLayerTAB.h"
#include "formats/gdal/vector/topojson/GisLayerTopoJSON.h"
#include "viewer/data/GdalShapefileFeatureSource.h"
#include "viewer/data/GisFeatureSource.h"
#include "viewer/data/loading/LayerLoadOptions.h"
#include "viewer/data/loading/LayerLoadPipeline.h"
#include "viewer/data/loading/LayerLoadResult.h"

#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <stdexcept>

namespace Vantrel::Viewer {

namespace {

namespace V = Formats::Vector;

// The file-backed vector formats whose path is the source file.
template <typename... Layers>
const Core::Layers::GisLayerVector* asFileVectorLayer(const GisLayer& layer)
{
    const Core::Layers::GisLayerVector* found = nullptr;
    ((found = found ? found : dynamic_cast<const Layers*>(&layer)), ...);
    return found;
}

const Core::Layers::GisLayerVector* fileVectorLayer(const GisLayer& layer)
{
    return asFileVectorLayer<V::Shapefile::GisLayerSHP, V::Kml::GisLayerKML, V::Mif::GisLayerMIF,
                             V::Tab::GisLayerTAB, V::Csv::GisLayerCSV, V::EsriJson::GisLayerESRIJSON,
                             V::FlatGeobuf::GisLayerFlatGeobuf, V::GeoJson::GisLayerGeoJSON,
                             V::GeoPackage::GisLayerGPKG, V::GeoRss::GisLayerGeoRSS, V::Sqlite::GisLayerSQLite,
                             V::Spreadsheet::GisLayerSpreadsheet, V::Gml::GisLayerGML, V::Gpx::GisLayerGPX,
                             V::Gtfs::GisLayerGTFS, V::OpenFileGDB::GisLayerOpenFileGDB,
                             V::TopoJson::GisLayerTopoJSON, V::Dxf::GisLayerDXF>(layer);
}

using FeatureSourceFactory =
    std::function<std::shared_ptr<FeatureSources::GisFeatureSource>(const GisLayer&)>;

// The list takes only layers it can place on the map; a vector layer without
// shapes gets its feature source here, which the caller then keeps.
bool layerAcceptedForList(const GisLayer& layer, std::shared_ptr<FeatureSources::GisFeatureSource>& featureSource,
                          const FeatureSourceFactory& create)
{
    if (const auto* vector = dynamic_cast<const Core::Layers::GisLayerVector*>(&layer)) {
        if (vector->count() > 0)
            return true;
        if (!featureSource)
            featureSource = create(layer);
        const bool sourceUnusable =
            !featureSource || featureSource->featureCount() <= 0 || featureSource->extent().isEmpty();
        return !(sourceUnusable && layer.extent().isEmpty());
    }
    if (layer.extent().isEmpty())
        return false;
    // An in-memory image layer needs its image.
    const auto* raster = dynamic_cast<const Core::Layers::GisLayerRaster*>(&layer);
    if (raster && !dynamic_cast<const Formats::Common::Gdal::GisLayerGdalRaster*>(&layer)
        && !dynamic_cast<const Formats::Raster::Xyz::GisLayerXYZ*>(&layer) && raster->image().isNull())
        return false;
    return true;
}

} // namespace

// ---- Adding ----------------------------------------------------------------

void GisViewer::addLayer(const GisLayer& layer, std::shared_ptr<GisFeatureSource> featureSource)
{
    addLayerEntry(const_cast<GisLayer*>(&layer), std::move(featureSource));
}

void GisViewer::addLayer(const GisLayer& layer)
{
    addLayer(layer, nullptr);
}

void GisViewer::addLayer(std::unique_ptr<GisLayer>&& layer, std::shared_ptr<GisFeatureSource> featureSource)
{
    if (!layer)
        return;
    const int before = layerCount();
    addLayerEntry(layer.get(), std::move(featureSource));
    if (layerCount() > before && m_layers.front().layer == layer.get())
        m_ownedLayers.push_back(std::move(layer));
}

void GisViewer::addLayer(std::unique_ptr<GisLayer>&& layer)
{
    addLayer(std::move(layer), nullptr);
}

void GisViewer::addLayerEntry(GisLayer* layer, std::shared_ptr<GisFeatureSource> featureSource)
{
    if (!layer)
        return;
    const auto create = [this](const GisLayer& l) {
        return createFeatureSourceForLayer(l, m_spatialIndexType, {}, {});
    };
    if (!layerAcceptedForList(*layer, featureSource, create))
        return;

    emit layerAdding(layerDisplayName(*layer));
    const bool wasEmpty = m_layers.isEmpty();
    if (auto* vector = dynamic_cast<GisLayerVector*>(layer)) {
        vector->setSpatialIndexType(m_spatialIndexType);
        if (!featureSource)
            featureSource = create(*layer);
    }
    m_layers.insert(0, LayerEntry{layer, std::move(featureSource)});
    renumberLayerIndexes([](int i) { return i + 1; });
    if (wasEmpty)
        adoptFirstLayerCoordinateSystem();
    invalidateRenderCache(true, true);
    if (m_hasViewExtent)
        scheduleRender();
    else
        fullExtent();
    emit layersChanged();
    emit layerAdded(layer);
}

bool GisViewer::addLayerFromPath(const QString& path, const Loading::LayerLoadOptions& options,
                                 QString* errorMessage)
{
    Loading::LayerLoadResult result = Loading::LayerLoadPipeline::loadFromPath(path, options);
    if (!result.cancelled && result.layer && result.errorMessage.isEmpty()) {
        GisLayer* layer = result.layer.get();
        addLayer(std::move(result.layer), std::move(result.featureSource));
        if (mapLayerIndex(layer) == 0)
            return true;
        // Rejected by the list: the load produced nothing that can be shown.
        if (errorMessage)
            *errorMessage = QStringLiteral("Layer has no usable extent.");
        return false;
    }
    if (errorMessage)
        *errorMessage = result.cancelled ? QStringLiteral("Layer load cancelled.") : result.errorMessage;
    return false;
}

bool GisViewer::addLayerFromPath(const QString& path, QString* errorMessage)
{
    return addLayerFromPath(path, Loading::LayerLoadOptions(), errorMessage);
}

std::shared_ptr<FeatureSources::GisFeatureSource>
GisViewer::createFeatureSourceForLayer(const GisLayer& layer, SpatialIndexType indexType,
                                       const std::function<void(int)>& progress,
                                       const std::function<void(SpatialIndexPreparationState)>& indexState)
{
    try {
        Loading::LayerLoadOptions options;
        options.spatialIndexType = indexType;
        options.progressCallback = progress;
        options.spatialIndexStateCallback = indexState;
        return Loading::LayerLoadPipeline::createFeatureSourceForLayer(layer, options);
    } catch (...) {
        return nullptr;
    }
}

std::unique_ptr<GisLayer> GisViewer::createProjectLayerForPath(const QString& path)
{
    std::unique_ptr<GisLayer> layer = Loading::LayerLoadPipeline::createLayerForPath(path);
    if (!layer)
        throw std::runtime_error("Unsupported Vantrel project layer format.");
    return layer;
}

void GisViewer::adoptFirstLayerCoordinateSystem()
{
    for (const LayerEntry& entry : std::as_const(m_layers)) {
        if (entry.layer && entry.layer->coordinateSystem()) {
            m_coordinateSystem = cloneCoordinateSystem(entry.layer->coordinateSystem());
            return;
        }
    }
    m_coordinateSystem.reset();
}

// Every index that names a layer by its list position moves with it, so an
// edit or a route never lands on a neighbouring layer.
void GisViewer::renumberLayerIndexes(const std::function<int(int)>& map)
{
    const auto apply = [&map](int& index) {
        if (index >= 0)
            index = map(index);
    };
    apply(m_routingLayerIndex);
    apply(m_activeEditLayerIndex);
    for (FeatureHitTestResult& hit : m_selectedFeatures)
        apply(hit.layerIndex);
    apply(m_activeEditVertexHit.layerIndex);
    apply(m_dragVertexHit.layerIndex);
    for (FeatureHitTestResult& hit : m_movedFeatures)
        apply(hit.layerIndex);
}

// ---- Removing, reordering, visibility --------------------------------------

void GisViewer::retireOrDestroyOwnedLayer(GisLayer* layer)
{
    const auto it = std::find_if(m_ownedLayers.begin(), m_ownedLayers.end(),
                                 [layer](const std::unique_ptr<GisLayer>& owned) { return owned.get() == layer; });
    if (it == m_ownedLayers.end())
        return;
    std::unique_ptr<GisLayer> owned = std::move(*it);
    m_ownedLayers.erase(it);
    // A running render may still read the layer.
    if (renderMayReadObjects())
        m_retiredLayers.push_back(std::move(owned));
}

bool GisViewer::renderMayReadObjects()
{
    if (m_renderInProgress)
        return true;
    {
        std::lock_guard<std::mutex> lock(m_generationState->mutex);
        if (m_generationState->liveJobs > 0)
            return true;
    }
    return m_renderWorkerPool && !m_renderWorkerPool->waitUntilIdleFor(std::chrono::milliseconds(0));
}

void GisViewer::retireOrDestroyAllOwnedLayers()
{
    if (renderMayReadObjects()) {
        for (std::unique_ptr<GisLayer>& owned : m_ownedLayers)
            m_retiredLayers.push_back(std::move(owned));
    }
    m_ownedLayers.clear();
}

void GisViewer::retireOrDestroyOwnedShapes()
{
    if (renderMayReadObjects()) {
        for (std::unique_ptr<GisShape>& owned : m_ownedShapes)
            m_retiredShapes.push_back(std::move(owned));
    }
    m_ownedShapes.clear();
}

void GisViewer::emitEmptyView()
{
    emit visibleExtentChanged(GisExtent::empty());
    emit zoomChanged(0.0);
    emit viewChanged();
}

bool GisViewer::removeLayer(int index)
{
    if (index < 0 || index >= layerCount())
        return false;
    clearSelectedFeatures();
    endEditDrags();
    GisLayer* layer = m_layers.at(index).layer;
    const QString name = layer ? layerDisplayName(*layer) : QStringLiteral("Layer");
    emit layerRemoving(layer);
    m_layers.removeAt(index);

    if (m_routingLayerIndex == index)
        clearRoutingGraph();
    if (m_activeEditLayerIndex == index) {
        clearEditSketch();
        m_activeEditLayerIndex = -1;
    }
    renumberLayerIndexes([index](int i) { return i == index ? -1 : (i > index ? i - 1 : i); });

    if (layer)
        retireOrDestroyOwnedLayer(layer);
    adoptFirstLayerCoordinateSystem();
    if (m_layers.isEmpty()) {
        m_viewExtent = GisExtent::empty();
        m_hasViewExtent = false;
        emitEmptyView();
    }
    invalidateRenderCache(true, true);
    updateRenderSnapshotImmediately();
    update();
    emit layersChanged();
    emit layerRemoved(name);
    return true;
}

bool GisViewer::removeLayerByName(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (int i = 0; i < m_layers.size(); ++i) {
        const GisLayer* layer = m_layers.at(i).layer;
        if (layer && layer->name() == name)
            return removeLayer(i);
    }
    return false;
}

bool GisViewer::moveLayer(int from, int to)
{
    const int count = layerCount();
    if (from < 0 || from >= count || to < 0 || to >= count)
        return false;
    if (from == to)
        return true;
    m_layers.move(from, to);
    renumberLayerIndexes([from, to](int i) {
        if (i == from)
            return to;
        if (from > to && i >= to && i < from)
            return i + 1;
        if (from < to && i > from && i <= to)
            return i - 1;
        return i;
    });
    invalidateRenderCache(true, true);
    update();
    emit layersChanged();
    emit layerOrderChanged();
    return true;
}

// Announces and drops every entry with what points into the list: the
// routing graph, the sketch, the drags, the edit layer and the owned layers.
void GisViewer::removeAllLayerEntries()
{
    for (const LayerEntry& entry : std::as_const(m_layers)) {
        if (!entry.layer)
            continue;
        emit layerRemoving(entry.layer);
        emit layerRemoved(layerDisplayName(*entry.layer));
    }
    m_layers.clear();
    endEditDrags();
    clearRoutingGraph();
    clearEditSketch();
    m_activeEditLayerIndex = -1;
    retireOrDestroyAllOwnedLayers();
}

void GisViewer::resetView()
{
    m_coordinateSystem.reset();
    m_viewExtent = GisExtent::empty();
    m_hasViewExtent = false;
}

void GisViewer::clearLayers()
{
    clearSelectedFeatures();
    removeAllLayerEntries();
    resetView();
    m_renderSnapshot = Rendering::RenderSnapshot();
    m_interactionPreviewSnapshot = Rendering::RenderSnapshot();
    invalidateRenderCache(true, true);
    update();
    emit layersChanged();
    emitEmptyView();
}

void GisViewer::clearAll()
{
    // The selection, the sketch and the edit layer point into the layers
    // about to go: they are cleared as clearLayers() clears them.
    clearSelectedFeatures();
    removeAllLayerEntries();
    m_shapes.clear();
    retireOrDestroyOwnedShapes();
    resetView();
    invalidateRenderCache(true, true);
    update();
    emit layersChanged();
    emitEmptyView();
}

bool GisViewer::setLayerVisible(int index, bool visible)
{
    if (index < 0 || index >= layerCount() || !m_layers.at(index).layer)
        return false;
    GisLayer* layer = m_layers.at(index).layer;
    if (layer->visible() == visible)
        return true;
    layer->setVisible(visible);
    invalidateRenderCache(true, true);
    if (!visible)
        updateRenderSnapshotImmediately();
    scheduleRender();
    emit layerVisibilityChanged(layer, visible);
    emit layersChanged();
    return true;
}

void GisViewer::refreshLayers()
{
    invalidateRenderCache(true, true);
    update();
}

void GisViewer::releaseRetiredRenderObjectsIfIdle()
{
    if (renderMayReadObjects())
        return;
    m_retiredLayers.clear();
    m_retiredShapes.clear();
}

void GisViewer::clearEditSketch()
{
    m_sketchPoints.clear();
    m_sketchHoverPoint = GisShapePoint();
    m_sketchHoverValid = false;
}

void GisViewer::clearActiveEditVertex()
{
    m_activeEditVertexHit = FeatureHitTestResult();
    m_activeEditVertexPart = -1;
    m_activeEditVertexIndex = -1;
    update();
}

// ---- Queries ---------------------------------------------------------------

int GisViewer::layerCount() const
{
    return static_cast<int>(m_layers.size());
}

GisLayer* GisViewer::mapLayerAt(int index) const
{
    return index >= 0 && index < layerCount() ? m_layers.at(index).layer : nullptr;
}

Core::Layers::GisLayerVector* GisViewer::layerAt(int index) const
{
    return dynamic_cast<GisLayerVector*>(mapLayerAt(index));
}

GisLayer* GisViewer::mapLayerByName(const QString& name) const
{
    if (name.isEmpty())
        return nullptr;
    for (const LayerEntry& entry : m_layers) {
        if (entry.layer && entry.layer->name() == name)
            return entry.layer;
    }
    return nullptr;
}

int GisViewer::mapLayerIndex(const GisLayer* layer) const
{
    if (!layer)
        return -1;
    for (int i = 0; i < m_layers.size(); ++i) {
        if (m_layers.at(i).layer == layer)
            return i;
    }
    return -1;
}

bool GisViewer::isLayerEditing(int index) const
{
    const GisLayer* layer = mapLayerAt(index);
    return layer && layer->isEditing();
}

bool GisViewer::isLayerDirty(int index) const
{
    const GisLayer* layer = mapLayerAt(index);
    return layer && layer->isDirty();
}

QString GisViewer::layerDisplayName(const GisLayer& layer)
{
    if (!layer.name().isEmpty())
        return layer.name();
    const QString path = layerPath(layer);
    if (!path.isEmpty()) {
        const QString fileName = QFileInfo(path).fileName();
        if (!fileName.isEmpty())
            return fileName;
    }
    return QStringLiteral("Layer");
}

QString GisViewer::layerDisplayText(int index) const
{
    const GisLayer* layer = mapLayerAt(index);
    if (!layer)
        return QString();
    if (layer->isEditing())
        return (layer->isDirty() ? QStringLiteral("%1 * [editing]") : QStringLiteral("%1 [editing]"))
            .arg(layer->name());
    return layer->name();
}

QString GisViewer::layerPath(const GisLayer& layer)
{
    // The service subclasses of the XYZ layer come first: their path is the request template.
    if (const auto* wms = dynamic_cast<const Formats::Raster::Wms::GisLayerWMS*>(&layer))
        return wms->getMapUrlTemplate();
    if (const auto* wmts = dynamic_cast<const Formats::Raster::Wmts::GisLayerWMTS*>(&layer))
        return wmts->getTileUrlTemplate();
    if (const auto* wfs = dynamic_cast<const Formats::Raster::Wfs::GisLayerWFS*>(&layer))
        return wfs->featureUrl();
    if (const Core::Layers::GisLayerVector* vector = fileVectorLayer(layer))
        return vector->path();
    if (const auto* raster = dynamic_cast<const Formats::Common::Gdal::GisLayerGdalRaster*>(&layer))
        return raster->path();
    if (const auto* xyz = dynamic_cast<const Formats::Raster::Xyz::GisLayerXYZ*>(&layer))
        return xyz->urlTemplate();
    return QString();
}

QString GisViewer::layerTypeForLayer(const GisLayer& layer, const QString& path)
{
    if (dynamic_cast<const Formats::Raster::Wms::GisLayerWMS*>(&layer))
        return QStringLiteral("wms");
    if (dynamic_cast<const Formats::Raster::Wmts::GisLayerWMTS*>(&layer))
        return QStringLiteral("wmts");
    if (dynamic_cast<const Formats::Raster::Wfs::GisLayerWFS*>(&layer))
        return QStringLiteral("wfs");
    if (dynamic_cast<const Formats::Raster::Xyz::GisLayerXYZ*>(&layer))
        return QStringLiteral("xyz");
    return layerTypeForPath(path);
}

int GisViewer::addOpenStreetMapLayer(bool useLocalCache)
{
    auto layer = std::make_unique<Formats::Raster::Xyz::GisLayerXyzOpenStreetMap>();
    layer->setLocalCacheEnabled(useLocalCache);
    layer->open();
    const int before = layerCount();
    addLayer(std::unique_ptr<GisLayer>(std::move(layer)));
    return layerCount() > before ? 0 : -1;
}

QString GisViewer::layerTypeForPath(const QString& path)
{
    return QFileInfo(path).suffix().toLower();
}

Core::Shapes::GisShapeType GisViewer::layerShapeType(int index) const
{
    if (index < 0 || index >= layerCount())
        return GisShapeType::None;
    const LayerEntry& entry = m_layers.at(index);
    if (entry.featureSource && entry.featureSource->shapeType() != GisShapeType::None)
        return entry.featureSource->shapeType();
    if (const auto* vector = dynamic_cast<const GisLayerVector*>(entry.layer)) {
        if (vector->shapeType() != GisShapeType::None)
            return vector->shapeType();
        for (const GisShape* shape : vector->items()) {
            if (shape && shape->shapeType() != GisShapeType::None)
                return shape->shapeType();
        }
    }
    return GisShapeType::None;
}

QString GisViewer::layerReadError(int index) const
{
    if (index < 0 || index >= layerCount())
        return QString();
    // A damaged raster draws the blocks that read; its provider keeps why.
    if (const auto* raster = dynamic_cast<const Formats::Common::Gdal::GisLayerGdalRaster*>(m_layers.at(index).layer))
        return raster->provider().readDamage();
    const auto* source = dynamic_cast<const FeatureSources::GdalShapefileFeatureSource*>(
        m_layers.at(index).featureSource.get());
    return source != nullptr ? source->readFailure().message : QString();
}

qint64 GisViewer::layerRecordsWithoutGeometry(int index) const
{
    if (index < 0 || index >= layerCount())
        return 0;
    const auto* source = dynamic_cast<const FeatureSources::GdalShapefileFeatureSource*>(
        m_layers.at(index).featureSource.get());
    return source != nullptr ? source->featuresWithoutGeometry() + source->recordsWithoutUsableGeometry() : 0;
}

GisExtent GisViewer::layerProjectedExtent(int index) const
{
    if (index < 0 || index >= layerCount())
        return GisExtent::empty();
    return projectedExtent(m_layers.at(index));
}

} // namespace Vantrel::Viewer
