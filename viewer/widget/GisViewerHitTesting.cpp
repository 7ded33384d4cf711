// Feature hit testing: which features lie under a point, inside a box or near a vertex.
#include "viewer/widget/GisViewer.h"

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/layers/layers/GisLayerVector.h"
#include "core/spatial/topology/GisTopology.h"
#include "formats/gdal/common/GdalErrorWatch.h"
#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"
#include "viewer/data/GdalShapefileFeatureSource.h"
#include "viewer/data/GisFeatureGeometry.h"
#include "viewer/data/GisFeatureRequest.h"
#include "viewer/render/DrawingCallbacks.h"

#include <QElapsedTimer>
#include <QSet>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace Vantrel::Viewer {

using Core::Shapes::GisShape;
using Core::Shapes::GisShapePolyline;
using FeatureSources::FeatureHitTestResult;
using Core::Layers::GisLayerVector;
using Core::Shapes::GisShapePolygon;
using Formats::Common::Gdal::GisLayerGdalVector;
using FeatureSources::GdalShapefileFeatureSource;
using FeatureSources::GisFeatureGeometry;
using FeatureSources::GisFeatureRequest;

namespace {

QString number17(double value)
{
    return QString::number(value, 'g', 17);
}

// Pixel tolerances below 2 count as one pixel.
int effectivePixels(int pixels)
{
    return pixels < 2 ? 1 : pixels;
}

// A shape for one decoded record, or null for an unknown type or no usable part.
std::unique_ptr<Core::Shapes::GisShape> shapeFromRecord(const GisFeatureGeometry& geometry)
{
    const int type = static_cast<int>(geometry.shapeType);
    if (type == 1 || type == 8)
        return std::make_unique<GisShapePoint>(geometry.points.front().x(), geometry.points.front().y());
    const bool line = type == 3 || type == 13;
    const bool area = type == 5 || type == 15;
    if (!line && !area)
        return nullptr;
    const int partCount = std::max<int>(static_cast<int>(geometry.partStarts.size()), 1);
    const int minimum = line ? 2 : 3;
    QList<QList<GisShapePoint>> parts;
    for (int i = 0; i < partCount; ++i) {
        QList<GisShapePoint> part = FeatureSources::featureGeometryPart(geometry, i);
        if (part.size() >= minimum)
            parts.append(std::move(part));
    }
    if (parts.isEmpty())
        return nullptr;
    if (line) {
        auto polyline = std::make_unique<GisShapePolyline>();
        polyline->parts() = std::move(parts);
        return polyline;
    }
    auto polygon = std::make_unique<GisShapePolygon>();
    polygon->parts() = std::move(parts);
    return polygon;
}

// Where a hit's fields come from. Edited attribute values win while the
// layer has provider edits. The layer addresses its features by row, the
// source by record. A row read with the window's geometries is the record's
// fields as the source reads them, kept in key order.
struct ProviderRow {
    GisLayerVector* layer = nullptr;
    std::shared_ptr<FeatureSources::GisFeatureSource> source;
    int record = -1;
    int row = -1;
    std::optional<QMap<QString, QVariant>> read;

    const GisLayerGdalVector* editedLayer() const
    {
        const auto* gdalLayer = dynamic_cast<const GisLayerGdalVector*>(layer);
        return gdalLayer && gdalLayer->hasProviderEditChanges() ? gdalLayer : nullptr;
    }

    // The fields when no row was read or edits win over it.
    QHash<QString, QVariant> load() const
    {
        if (const GisLayerGdalVector* edited = editedLayer())
            return edited->attributesForRow(row);
        if (const auto* gdalSource = dynamic_cast<const GdalShapefileFeatureSource*>(source.get()))
            return gdalSource->attributes(record);
        if (layer)
            return layer->attributesForRow(row);
        return {};
    }
};

void setProviderAttributes(FeatureHitTestResult& hit, ProviderRow&& from)
{
    const auto row = std::make_shared<const ProviderRow>(std::move(from));
    hit.attributeProvider = [row]() -> QHash<QString, QVariant> {
        if (!row->read || row->editedLayer())
            return row->load();
        QHash<QString, QVariant> fields;
        fields.reserve(row->read->size());
        for (auto it = row->read->cbegin(); it != row->read->cend(); ++it)
            fields.insert(it.key(), it.value());
        return fields;
    };
    // A JSON answer takes the read row as it is, with no hash built per hit.
    if (row->read) {
        hit.orderedAttributeProvider = [row]() -> std::optional<QMap<QString, QVariant>> {
            if (row->editedLayer())
                return std::nullopt;
            return *row->read;
        };
    }
}

// A record's geometry and, where the window's read gave it, its fields.
struct CandidateRead {
    GisFeatureGeometry geometry;
    std::optional<QMap<QString, QVariant>> fields;
};

// What one pass read: the window's own read hands records over in the order
// of the answer, so they are taken in turn; a batch read is looked up by record.
struct CandidateReads {
    std::vector<std::pair<int, CandidateRead>> inOrder;
    std::size_t next = 0;
    QHash<int, CandidateRead> byRecord;

    // The read of `record`, moved out; null when the pass has none.
    CandidateRead* take(int record)
    {
        if (next < inOrder.size() && inOrder[next].first == record)
            return &inOrder[next++].second;
        const auto found = byRecord.find(record);
        return found != byRecord.end() ? &found.value() : nullptr;
    }
};

// The records of `request`, with the geometries of one pass over the layer:
// the query's own read of the window where the records are FIDs (with their
// fields, so that no hit is read again by id), else, where a read by id may
// read the whole layer, one batch over the records. A record the pass leaves
// out is read by id.
QList<int> readCandidatesInOnePass(const GdalShapefileFeatureSource& source, const GisFeatureRequest& request,
                                   CandidateReads& read)
{
    if (!source.usesFeatureLocatorTable()) {
        GdalShapefileFeatureSource::QueryReads reads;
        reads.request = request;
        // A table's fields come with the walk; a view's pass stays as lean as
        // its counts need (its rows are read as before when asked for).
        reads.withAttributes = !source.readsByIdThroughLayer();
        // Every record is kept: asking for its layer row here would read the
        // layer under the walk the query is making of it.
        reads.wanted = [](int) { return true; };
        reads.keep = [&read, withFields = reads.withAttributes](int record, GisFeatureGeometry&& geometry,
                                                                 QMap<QString, QVariant>&& fields) {
            read.inOrder.emplace_back(record, CandidateRead{std::move(geometry), std::nullopt});
            if (withFields)
                read.inOrder.back().second.fields = std::move(fields);
        };
        return source.query(request, reads);
    }
    const QList<int> records = source.query(request);
    if (!source.readsByIdThroughLayer())
        return records;
    source.readFeatureBatch(records, request, false,
                            [&read](int record, const GisFeatureGeometry& geometry, const QHash<QString, QVariant>&) {
                                read.byRecord.insert(record, CandidateRead{geometry, std::nullopt});
                                return true;
                            });
    return records;
}

// A shape meets a box when it touches or overlaps it, not merely its own
// bounding box: an L or a thin diagonal must not be found in the empty corner
// of its box. GDAL's filter, which answers sources read without an index,
// decides the same way, so both load modes give the same features.
bool shapeMeetsBox(const GisShape& shape, const GisExtent& box)
{
    // A point's box is padded and the topology's edge test is inexact: on
    // the window's edge a point is in, as OGR's spatial filter takes it.
    if (const auto* point = dynamic_cast<const GisShapePoint*>(&shape))
        return box.contains(*point);
    const GisExtent extent = shape.extent();
    if (!extent.intersects(box))
        return false;
    if (box.xMin() <= extent.xMin() && box.yMin() <= extent.yMin() && extent.xMax() <= box.xMax()
        && extent.yMax() <= box.yMax())
        return true;
    GisShapePolygon rectangle;
    rectangle.parts().append({GisShapePoint(box.xMin(), box.yMin()), GisShapePoint(box.xMax(), box.yMin()),
                              GisShapePoint(box.xMax(), box.yMax()), GisShapePoint(box.xMin(), box.yMax()),
                              GisShapePoint(box.xMin(), box.yMin())});
    Core::Topology::GisTopology topology;
    topology.SetTolerance(0.0);
    return topology.Intersect(shape, rectangle);
}

} // namespace

GisViewer::GisLayerVector* GisViewer::searchableVectorLayer(int index) const
{
    if (index < 0 || index >= m_layers.size())
        return nullptr;
    auto* layer = dynamic_cast<GisLayerVector*>(m_layers.at(index).layer);
    return layer && layer->isVisibleAtScale(scale()) ? layer : nullptr;
}

FeatureHitTestResult GisViewer::createHitTestResult(GisLayerVector* layer, GisShape* shape, int layerIndex,
                                                    const GisShapePoint& worldPoint) const
{
    FeatureHitTestResult result;
    result.layer = layer;
    result.shape = shape;
    result.layerIndex = layerIndex;
    result.point = worldPoint;
    if (shape) {
        result.featureId = shape->id();
        result.attributeProvider = [shape] { return shape->attributes(); };
    }
    return result;
}

FeatureHitTestResult GisViewer::createHitTestResult(GisLayerVector* layer, std::unique_ptr<GisShape> shape,
                                                    int layerIndex, const GisShapePoint& worldPoint) const
{
    FeatureHitTestResult result = createHitTestResult(layer, shape.get(), layerIndex, worldPoint);
    result.ownedShape = std::shared_ptr<GisShape>(std::move(shape));
    result.shape = result.ownedShape.get();
    result.featureId = result.shape ? result.shape->id() : -1;
    return result;
}

void GisViewer::collectLayerHits(int index, const GisShapePoint& layerPoint, double layerTolerance,
                                 const GisExtent& searchBox, const GisShapePoint& worldPoint, bool firstOnly,
                                 QList<FeatureHitTestResult>& hits, HitTestCounts& counts) const
{
    const LayerEntry& entry = m_layers.at(index);
    auto* layer = dynamic_cast<GisLayerVector*>(entry.layer);
    if (!layer)
        return;
    const bool pointTest = !layerPoint.isEmpty();
    const auto isHit = [&](const GisShape& shape) {
        if (!pointTest)
            return shapeMeetsBox(shape, searchBox);
        return shape.extent().intersects(searchBox) && shape.contains(layerPoint, layerTolerance);
    };

    const std::shared_ptr<FeatureSources::GisFeatureSource>& source = entry.featureSource;
    if (source && source->isOpen()) {
        const Formats::Common::Gdal::GdalErrorWatch messages(source->path());
        GisFeatureRequest request;
        request.extent = searchBox;
        const auto* gdalSource = dynamic_cast<const GdalShapefileFeatureSource*>(source.get());
        const auto* gdalLayer = dynamic_cast<const GisLayerGdalVector*>(layer);
        // The candidates' geometries (and fields) come from the window's own
        // pass where the source has one, rather than from a read by id each.
        CandidateReads read;
        QList<int> records;
        if (gdalSource != nullptr) {
            records = readCandidatesInOnePass(*gdalSource, request, read);
        } else {
            records = source->query(request);
        }
        counts.candidates += static_cast<int>(records.size());
        // Most candidates of a window are hits: room for them at once rather
        // than moving every hit again as the list grows.
        if (!firstOnly)
            hits.reserve(hits.size() + records.size());
        if (gdalSource != nullptr) {
            const auto addHit = [&](std::unique_ptr<GisShape> shape, int record, int row, bool tested,
                                    std::optional<QMap<QString, QVariant>> fields) {
                shape->setId(row + 1);
                if (!tested && !isHit(*shape))
                    return false;
                FeatureHitTestResult hit = createHitTestResult(layer, std::move(shape), index, worldPoint);
                hit.fromFeatureSource = true;
                setProviderAttributes(hit, ProviderRow{layer, source, record, row, std::move(fields)});
                hits.append(std::move(hit));
                return true;
            };
            // Rows whose edited geometry was tested with their record.
            QSet<int> editedRowsTested;
            for (const int record : records) {
                // Ids and edits name the layer's row, which is not the record
                // when the source is addressed by FID (a GeoPackage's start at 1).
                const int row = gdalSource->layerRowForRecord(record);
                if (row < 0 || (gdalLayer && gdalLayer->isProviderRowDeleted(row)))
                    continue;
                std::unique_ptr<GisShape> shape;
                std::optional<QMap<QString, QVariant>> fields;
                bool tested = false;
                if (const GisShape* edited = gdalLayer ? gdalLayer->providerRowGeometryEdit(row) : nullptr) {
                    shape = edited->clone();
                    editedRowsTested.insert(row);
                } else {
                    GisFeatureGeometry geometry;
                    if (CandidateRead* found = read.take(record)) {
                        geometry = std::move(found->geometry);
                        fields = std::move(found->fields);
                    } else if (!gdalSource->readGeometry(record, request, geometry))
                        continue;
                    if (geometry.points.isEmpty())
                        continue;
                    ++counts.decoded;
                    shape = shapeFromRecord(geometry);
                    // A multipoint is drawn at every point, so any of them is a hit.
                    if (static_cast<int>(geometry.shapeType) == 8) {
                        if (!std::any_of(geometry.points.cbegin(), geometry.points.cend(),
                                         [&](const GisShapePoint& p) { return isHit(p); }))
                            continue;
                        tested = true;
                    }
                }
                if (!shape || shape->isEmpty())
                    continue;
                if (addHit(std::move(shape), record, row, tested, std::move(fields)) && firstOnly)
                    return;
            }
            // The source only knows stored places: a feature moved by a
            // pending edit is found at its new place here.
            const QList<int> editedRows = gdalLayer ? gdalLayer->providerGeometryEditRows() : QList<int>();
            for (const int row : editedRows) {
                if (editedRowsTested.contains(row) || gdalLayer->isProviderRowDeleted(row))
                    continue;
                const GisShape* edited = gdalLayer->providerRowGeometryEdit(row);
                std::unique_ptr<GisShape> shape = edited ? edited->clone() : nullptr;
                if (!shape || shape->isEmpty())
                    continue;
                if (addHit(std::move(shape), gdalSource->recordForLayerRow(row), row, false, std::nullopt) && firstOnly)
                    return;
            }
        }
    }

    const QList<GisShape*> shapes = layer->query(searchBox);
    counts.candidates += static_cast<int>(shapes.size());
    for (GisShape* shape : shapes) {
        if (!shape || shape->isEmpty() || !isHit(*shape))
            continue;
        hits.append(createHitTestResult(layer, shape, index, worldPoint));
        if (firstOnly)
            return;
    }
}

QList<FeatureHitTestResult> GisViewer::hitTestFeatures(const GisShapePoint& point, double tolerance)
{
    QElapsedTimer timer;
    timer.start();
    QList<FeatureHitTestResult> hits;
    if (point.isEmpty() || !(tolerance >= 0.0))
        return hits;
    HitTestCounts counts;
    int layers = 0;
    for (int i = 0; i < m_layers.size(); ++i) {
        GisLayerVector* layer = searchableVectorLayer(i);
        if (!layer)
            continue;
        const GisShapePoint layerPoint = mapPointToLayerCrs(point, layer);
        if (layerPoint.isEmpty())
            continue;
        ++layers;
        const double layerTolerance = mapToleranceToLayerCrs(point, tolerance, layer);
        collectLayerHits(i, layerPoint, layerTolerance, pointToleranceExtent(layerPoint, layerTolerance), point,
                         false, hits, counts);
    }
    writeRenderStepLog(renderGeneration(), QStringLiteral("hitTest.point.end"), timer.elapsed(),
                       QStringLiteral("layers=%1 candidates=%2 decoded=%3 hits=%4 tolerance=%5 point=%6,%7")
                           .arg(layers)
                           .arg(counts.candidates)
                           .arg(counts.decoded)
                           .arg(hits.size())
                           .arg(number17(tolerance), number17(point.x()), number17(point.y())));
    return hits;
}

QList<FeatureHitTestResult> GisViewer::hitTestFeaturesAt(const QPointF& widgetPoint, int tolerancePixels)
{
    const double s = scale();
    if (!(s > 0.0))
        return {};
    return hitTestFeatures(screenToWorld(widgetPoint), effectivePixels(tolerancePixels) / s);
}

QList<FeatureHitTestResult> GisViewer::hitTestFeaturesInExtent(const GisExtent& extent)
{
    QElapsedTimer timer;
    timer.start();
    QList<FeatureHitTestResult> hits;
    if (extent.isEmpty())
        return hits;
    const GisShapePoint centre((extent.xMin() + extent.xMax()) / 2.0, (extent.yMin() + extent.yMax()) / 2.0);
    HitTestCounts counts;
    int layers = 0;
    for (int i = 0; i < m_layers.size(); ++i) {
        GisLayerVector* layer = searchableVectorLayer(i);
        if (!layer)
            continue;
        GisExtent box = extent;
        if (m_coordinateSystem && needsTransform(layer, m_coordinateSystem.get())) {
            try {
                CoordinateTransformer transformer(*m_coordinateSystem, *layer->coordinateSystem());
                box = transformExtent(extent, transformer, 4);
            } catch (...) {
                box = GisExtent::empty();
            }
        }
        if (box.isEmpty())
            continue;
        ++layers;
        collectLayerHits(i, GisShapePoint(), 0.0, box, centre, false, hits, counts);
    }
    writeRenderStepLog(renderGeneration(), QStringLiteral("hitTest.extent.end"), timer.elapsed(),
                       QStringLiteral("layers=%1 candidates=%2 decoded=%3 hits=%4 extent=%5")
                           .arg(layers)
                           .arg(counts.candidates)
                           .arg(counts.decoded)
                           .arg(hits.size())
                           .arg(diagnosticExtent(extent)));
    return hits;
}

QList<FeatureHitTestResult> GisViewer::hitTestFeaturesInScreenRect(const QRect& rect)
{
    if (rect.isEmpty())
        return {};
    const QRect normalised = rect.normalized();
    const GisShapePoint a = screenToWorld(QPointF(normalised.topLeft()));
    const GisShapePoint b = screenToWorld(QPointF(normalised.bottomRight()));
    if (a.isEmpty() || b.isEmpty())
        return {};
    return hitTestFeaturesInExtent(GisExtent(std::min(a.x(), b.x()), std::min(a.y(), b.y()),
                                             std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

FeatureHitTestResult GisViewer::hitTestFirstFeatureInLayer(int index, const GisShapePoint& point, double tolerance)
{
    if (index < 0 || index >= m_layers.size() || point.isEmpty() || !(tolerance >= 0.0))
        return {};
    GisLayerVector* layer = searchableVectorLayer(index);
    if (!layer)
        return {};
    const GisShapePoint layerPoint = mapPointToLayerCrs(point, layer);
    if (layerPoint.isEmpty())
        return {};
    const double layerTolerance = mapToleranceToLayerCrs(point, tolerance, layer);
    QList<FeatureHitTestResult> hits;
    HitTestCounts counts;
    collectLayerHits(index, layerPoint, layerTolerance, pointToleranceExtent(layerPoint, layerTolerance), point, true,
                     hits, counts);
    return hits.isEmpty() ? FeatureHitTestResult() : hits.front();
}

FeatureHitTestResult GisViewer::hitTestTopFeatureAt(const QPointF& widgetPoint, int tolerancePixels)
{
    QElapsedTimer timer;
    timer.start();
    const double s = scale();
    if (!(s > 0.0))
        return {};
    const double tolerance = effectivePixels(tolerancePixels) / s;
    const GisShapePoint point = screenToWorld(widgetPoint);
    if (point.isEmpty())
        return {};

    bool editing = activeEditLayerIndex() >= 0;
    for (const LayerEntry& entry : m_layers) {
        const auto* vector = dynamic_cast<const GisLayerVector*>(entry.layer);
        editing = editing || (vector && vector->isEditing());
    }
    if (editing)
        return Rendering::chooseTopFeatureHit(hitTestFeatures(point, tolerance), activeEditLayerIndex(), m_layers);

    FeatureHitTestResult result;
    for (int i = 0; i < m_layers.size() && !result.isValid(); ++i)
        result = hitTestFirstFeatureInLayer(i, point, tolerance);
    const QString detail =
        result.isValid()
            ? QStringLiteral("layer=%1 feature=%2 tolerance=%3 point=%4,%5")
                  .arg(result.layerIndex)
                  .arg(result.featureId)
                  .arg(number17(tolerance), number17(point.x()), number17(point.y()))
            : QStringLiteral("layer=-1 feature=-1 tolerance=%1 point=%2,%3")
                  .arg(number17(tolerance), number17(point.x()), number17(point.y()));
    writeRenderStepLog(renderGeneration(), QStringLiteral("hitTest.top.end"), timer.elapsed(), detail);
    return result.isValid() ? result : FeatureHitTestResult();
}

double GisViewer::distancePointToSegmentSquared(const QPointF& point, const QPointF& start, const QPointF& end)
{
    const QPointF d = end - start;
    if (d.x() == 0.0 && d.y() == 0.0) {
        const QPointF e = point - start;
        return QPointF::dotProduct(e, e);
    }
    const double t = std::clamp(QPointF::dotProduct(point - start, d) / QPointF::dotProduct(d, d), 0.0, 1.0);
    const QPointF e = point - (start + t * d);
    return QPointF::dotProduct(e, e);
}

} // namespace Vantrel::Viewer
