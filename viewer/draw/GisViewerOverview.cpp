// The overview image: every visible layer, capped and simplified, drawn with
// QPainter into a rectangle for a world extent (GUI thread).
#include "viewer/widget/GisViewer.h"

#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "core/layers/layers/GisLayerVector.h"
#include "formats/gdal/common/GdalErrorWatch.h"
#include "viewer/data/GdalShapefileFeatureSource.h"
#include "viewer/data/GisFeatureRequest.h"
#include "viewer/draw/LayerDrawingSupport.h"
#include "viewer/draw/OverviewGeometry.h"

#include <QPainter>

#include <algorithm>

namespace Vantrel::Viewer {

void GisViewer::drawOverview(QPainter& painter, const QRectF& rect, const GisExtent& extent) const
{
    if (rect.isEmpty() || extent.isEmpty())
        return;
    painter.save();
    painter.setClipRect(rect, Qt::ReplaceClip);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const double viewScale = scale();
    const OverviewGeometry::OverviewMapping mapping{rect, extent};

    // The first entry is drawn first and so lies at the bottom.
    for (const LayerEntry& entry : m_layers) {
        GisLayer* layer = entry.layer;
        if (!layer || !layer->isVisibleAtScale(viewScale))
            continue;

        std::unique_ptr<CoordinateTransformer> toView;
        std::unique_ptr<CoordinateTransformer> toLayer;
        if (needsTransform(layer, m_coordinateSystem.get())) {
            try {
                toView = std::make_unique<CoordinateTransformer>(*layer->coordinateSystem(), *m_coordinateSystem);
                toLayer = std::make_unique<CoordinateTransformer>(*m_coordinateSystem, *layer->coordinateSystem());
            } catch (...) {
                // Drawn untransformed rather than not at all.
                toView.reset();
                toLayer.reset();
            }
        }
        const GisExtent layerExtent = toLayer ? transformExtent(extent, *toLayer, 8) : extent;
        const GisLayerStyle style = layer->style();

        if (auto* vector = dynamic_cast<GisLayerVector*>(layer)) {
            vector->setRequestedAttributeFields(requiredAttributeFieldNames(*vector));
            const int generation = renderGeneration();
            const ViewportQueryCallbacks callbacks = viewportQueryCallbacks(generation);
            vector->configureViewportQuery(generation, 8, callbacks.isCancelled, callbacks.batchReady);
            int drawn = 0;
            for (const GisShape* shape : vector->query(layerExtent)) {
                if (drawn >= OverviewGeometry::MaxShapesPerLayer)
                    break;
                if (!shape || shape->isEmpty())
                    continue;
                OverviewGeometry::drawGeometry(painter, featureGeometryFromShape(*shape), style, mapping,
                                               toView.get());
                ++drawn;
            }
        }

        if (const auto* source = dynamic_cast<const FeatureSources::GdalShapefileFeatureSource*>(
                entry.featureSource.get())) {
            const Formats::Common::Gdal::GdalErrorWatch messages(source->path());
            FeatureSources::GisFeatureRequest request;
            request.extent = layerExtent;
            request.detailMode = 1;
            request.unitsPerPixel = std::max(layerExtent.height() / std::max(1.0, rect.height()),
                                             layerExtent.width() / std::max(1.0, rect.width()));
            request.minimumPixelSize = 1.5;
            const QList<int> ids = source->query(request);
            const int count = std::min(int(ids.size()), OverviewGeometry::MaxRecordsPerSource);
            for (int i = 0; i < count; ++i) {
                FeatureSources::GisFeatureGeometry geometry;
                if (source->readGeometry(ids.at(i), request, geometry))
                    OverviewGeometry::drawGeometry(painter, geometry, style, mapping, toView.get());
            }
        }
    }
    painter.restore();
}

} // namespace Vantrel::Viewer
