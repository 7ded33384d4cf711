#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "core/layers/layers/GisLayerStyle.h"
#include "viewer/data/GdalShapefileFeatureSource.h"
#include "viewer/data/GisFeatureGeometry.h"
#include "viewer/data/GisFeatureRequest.h"
#include "viewer/draw/FeatureSourceChunkPlan.h"
#include "viewer/draw/LabelCollectStats.h"
#include "viewer/draw/LabelSettings.h"
#include "viewer/render/DrawingCallbacks.h"

#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPen>
#include <QPointF>
#include <QPolygonF>
#include <QRect>
#include <QRectF>

#include <cstdint>
#include <memory>
#include <optional>

namespace Vantrel::Core::CoordinateSystems {
class CoordinateTransformer;
} // namespace Vantrel::Core::CoordinateSystems
namespace Vantrel::Core::Layers {
class GisLayerVector;
} // namespace Vantrel::Core::Layers
namespace Vantrel::Formats::Common::Gdal {
class GisLayerGdalVector;
} // namespace Vantrel::Formats::Common::Gdal
namespace Vantrel::Viewer::Rendering {
class IRenderBackend;
struct RenderContext;
} // namespace Vantrel::Viewer::Rendering
namespace Vantrel::Viewer::Labeling {
class LabelEngine;
} // namespace Vantrel::Viewer::Labeling

namespace Vantrel::Viewer {

class GisViewer;
struct LayerEntry;

// Tiny records drawn as points in one pen (one group per feature style).
struct FeatureSourcePointGroup {
    QPen pen;
    QList<QPointF> points;
};

// All state of one feature-source layer pass. Created and destroyed by the
// pass on its own thread; the chunk worker updates it without locks.
struct FeatureSourceLayerPass {
    // Inputs.
    const GisViewer* viewer = nullptr;
    Rendering::IRenderBackend* backend = nullptr;
    const Rendering::RenderContext* context = nullptr;
    const LayerEntry* entry = nullptr;
    const Core::Layers::GisLayerVector* layer = nullptr;
    const Formats::Common::Gdal::GisLayerGdalVector* gdalLayer = nullptr;
    // The layer has pending provider edits, keyed by its rows (not records).
    bool providerEdits = false;
    const FeatureSources::GdalShapefileFeatureSource* source = nullptr;
    FeatureSources::GisFeatureRequest request;
    QList<int> recordIds;
    int records = 0;
    int layerIndex = -1;
    Core::Shapes::GisExtent queryExtent;
    std::optional<FeatureSourceChunkPlan> plan;

    // Layer.
    QElapsedTimer layerTimer;
    // Progress steps of ".gpx" and OSM layers (diagnosticLayer).
    std::optional<Rendering::LayerStepLogger> steps;
    std::unique_ptr<Core::CoordinateSystems::CoordinateTransformer> transformer;
    bool canTransform = false;
    Core::Layers::GisLayerStyle style;
    bool featureDependentSymbology = false;
    double screenTolerance = 0.75;

    // Drawing style.
    QPen linePen;
    QColor fillColor;
    int maxBatchParts = 512;
    int maxBatchVertices = 65536;
    QRect targetRect;
    QRectF clipRect;
    int clipPadding = 0;

    // Labels.
    bool labelsOn = false;
    Labeling::LabelSettings labelSettings;
    Labeling::LabelEngine* labelEngine = nullptr;
    Labeling::LabelCollectStats labelStats;
    int labelLimit = 0;
    int obstacleLimit = 0;
    bool distributed = false;

    // Flags.
    bool providerSimplification = false;
    bool directPoints = false;
    bool statsOn = false;
    bool screenClip = false;
    bool denseStroke = false;
    bool continuityTracking = false;
    bool continuityOverflow = false;
    bool diagnosticLayer = false;

    // Record counters.
    int candidates = 0;
    int drawn = 0;
    int skipped = 0;
    int bboxSkipped = 0;
    int providerSimplified = 0;
    int providerDrawPoints = 0;
    int bboxAreaCulled = 0;
    int areaCulled = 0;

    // Timings (ns), measured only when statsOn.
    std::int64_t recordLookupNs = 0;
    std::int64_t geometryReadNs = 0;
    std::int64_t providerQueryNs = 0;
    std::int64_t labelPrefetchNs = 0;

    // Polygon batch with its line and point fallbacks and flush accounting.
    Rendering::PolygonBatchState polygonBatch;

    // Backend batch statistics the shared flush does not count.
    int fillAntialiasFlushes = 0;
    int strokeAntialiasFlushes = 0;
    int semiTransparentSourceFillFlushes = 0;
    int denseFillAaDisabledFlushes = 0;

    // Rectangle fast path.
    int rectangleDraws = 0;
    int rectangleVertices = 0;
    std::int64_t rectangleNs = 0;
    std::int64_t rectangleMaxNs = 0;

    // Screen clip.
    int clipParts = 0;
    int clipCulled = 0;
    std::int64_t clipInputVertices = 0;
    std::int64_t clipOutputVertices = 0;
    std::int64_t clipNs = 0;
    std::int64_t clipMaxNs = 0;

    // Dense fill (minimum area 0: nothing is culled).
    double denseFillMinimumArea = 0.0;
    int denseFillCulledParts = 0;
    std::int64_t denseFillCulledVertices = 0;
    int denseFillBoundingBoxCulled = 0;

    // Polyline and point batches.
    Rendering::PolylineBatchState polylineBatch;
    int polylineFeatures = 0;
    int polylineParts = 0;
    int polylineVertices = 0;
    Rendering::PointBatchState pointBatch;
    int pointFeatures = 0;
    int pointVertices = 0;

    // Screen geometry.
    int screenCalls = 0;
    int screenEmptyParts = 0;
    std::int64_t screenInputVertices = 0;
    std::int64_t screenOutputVertices = 0;
    std::int64_t screenNs = 0;
    std::int64_t screenMaxNs = 0;
    int screenCacheHits = 0;
    int screenCacheMisses = 0;
    int screenCacheStores = 0;
    std::int64_t screenCacheHitVertices = 0;
    std::int64_t screenCacheStoreVertices = 0;

    // Provider points: tiny records drawn as points.
    QList<QPointF> providerPoints;
    QList<FeatureSourcePointGroup> styledProviderPoints;

    // Feature continuity: record id to record extent.
    QHash<int, Core::Shapes::GisExtent> featureSet;

    // Geometry cache counters at the start of the pass.
    FeatureSources::GdalShapefileFeatureSource::GeometryCacheSnapshot geometryCacheStart;

    // Chunk loop.
    int attemptedChunks = 0;
    int completedChunks = 0;
    std::int64_t plannedRecords = 0;
    std::int64_t chunkTotalMs = 0;
    std::int64_t cancelledChunkMs = 0;
    std::int64_t chunkMaxMs = 0;
    int chunkMaxRecords = 0;

    // Reused from record to record.
    FeatureSources::GisFeatureGeometry geometry;
};

} // namespace Vantrel::Viewer
