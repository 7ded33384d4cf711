#pragma once

#include "core/layers/layers/GisLayerRaster.h"
#include "viewer/draw/LabelCollectStats.h"
#include "viewer/draw/LabelEngine.h"
#include "viewer/draw/LabelSettings.h"
#include "viewer/render/RasterTilePreviewStats.h"
#include "viewer/render/IRenderBackend.h"
#include "viewer/render/RenderContext.h"
#include "viewer/render/RenderMetrics.h"
#include "viewer/widget/GisViewer.h"
#include "viewer/render/RenderGenerationState.h"

#include <QPainter>
#include <QTimer>

namespace Vantrel::Viewer {

// Reaches the widget's private drawing and labeling members.
struct GisViewerDrawTestAccess {
    using Backend = Rendering::IRenderBackend;
    using Context = Rendering::RenderContext;

    static void drawLayer(const GisViewer& viewer, Backend& backend, const LayerEntry& entry, int layerIndex,
                          const Context& context, Labeling::LabelEngine* labels = nullptr)
    {
        viewer.drawLayer(backend, entry, layerIndex, context, labels);
    }
    static bool drawInMemory(const GisViewer& viewer, Backend& backend, const Core::Layers::GisLayerVector& layer,
                             const Context& context)
    {
        return viewer.drawInMemoryVectorLayerShapes(backend, layer, context);
    }
    static bool drawShapeIfVisible(const GisViewer& viewer, Backend& backend, const Core::Shapes::GisShape& shape,
                                   const Core::Layers::GisLayerStyle& style, const GisLayer* layer,
                                   const Context& context)
    {
        return viewer.drawShapeIfVisible(backend, shape, style, layer, context, nullptr, true);
    }
    static void drawShapeEntry(GisViewer& viewer, Backend& backend, const ShapeEntry& entry)
    {
        viewer.drawShape(backend, entry);
    }
    static void drawPoint(const GisViewer& viewer, Backend& backend, const GisShapePoint& point,
                          const Core::Layers::GisLayerStyle& style, const GisLayer* layer, const Context& context,
                          const GisViewer::CoordinateTransformer* transformer)
    {
        viewer.drawPoint(backend, point, style, layer, context, transformer);
    }
    static void drawPolygon(const GisViewer& viewer, Backend& backend, const Core::Shapes::GisShapePolygon& polygon,
                            const Core::Layers::GisLayerStyle& style, const Context& context, bool drawOutline)
    {
        viewer.drawPolygon(backend, polygon, style, nullptr, context, nullptr, drawOutline);
    }
    static QPen makeLinePen(const Core::Layers::GisLayerStyle& style) { return GisViewer::makeLinePen(style); }
    static Core::Layers::GisLayerStyle symbolStyle(const GisViewer& viewer, const Core::Layers::GisLayerVector& layer,
                                                   const Core::Shapes::GisShape& shape, const Context& context)
    {
        return viewer.symbolStyleForFeature(layer, shape, context);
    }
    static bool drawFeatureSourceLayer(const GisViewer& viewer, Backend& backend, const LayerEntry& entry,
                                       int layerIndex, const Context& context,
                                       Labeling::LabelEngine* labels = nullptr)
    {
        return viewer.drawFeatureSourceLayer(backend, entry, layerIndex, context, labels);
    }
    static void advanceGeneration(GisViewer& viewer) { viewer.m_generationState->generation.fetch_add(1); }
    static int labelPriority(const GisViewer& viewer, const LayerEntry& entry, int index,
                             const Labeling::LabelSettings& settings)
    {
        return viewer.labelPriorityForFeature(entry, index, settings);
    }
    static QString labelText(const GisViewer& viewer, const LayerEntry& entry, int index,
                             const Labeling::LabelSettings& settings)
    {
        return viewer.labelTextForFeature(entry, index, settings);
    }
    static void collect(const GisViewer& viewer, Labeling::LabelEngine& engine, const LayerEntry& entry,
                        const FeatureSources::GisFeatureGeometry& geometry, int index, const Context& context,
                        const Labeling::LabelSettings& settings, Labeling::LabelCollectStats& stats)
    {
        viewer.collectFeatureLabelCandidate(engine, entry, geometry, index, context, nullptr, settings, stats);
    }
    static void drawLabels(const GisViewer& viewer, Backend& backend, const Labeling::LabelEngine& engine,
                           const Context& context)
    {
        viewer.drawLabels(backend, engine, context);
    }
    static void renderMap(const GisViewer& viewer, Backend& backend, const Context& context)
    {
        viewer.renderMap(backend, context);
    }
    static void startRenderJob(GisViewer& viewer, const Context& context) { viewer.startRenderJob(context); }
    static void completeInteraction(GisViewer& viewer) { viewer.completeInteraction(); }
    static bool& renderRequested(GisViewer& viewer) { return viewer.m_renderRequested; }
    static bool& fullRenderPending(GisViewer& viewer) { return viewer.m_fullRenderPending; }
    static bool& interacting(GisViewer& viewer) { return viewer.m_interactionActive; }
    static bool& suppressed(GisViewer& viewer) { return viewer.m_renderSuppressed; }
    static bool& requestedWhileSuppressed(GisViewer& viewer) { return viewer.m_suppressedRenderRequested; }
    static void setRenderInProgress(GisViewer& viewer, bool value) { viewer.m_renderInProgress = value; }
    static bool timerActive(const GisViewer& viewer)
    {
        return viewer.m_interactionTimer && viewer.m_interactionTimer->isActive();
    }
    static const Rendering::RenderSnapshot& snapshot(const GisViewer& viewer) { return viewer.m_renderSnapshot; }
    static void drawFps(const GisViewer& viewer, QPainter& painter) { viewer.drawFpsOverlay(painter); }
    static void drawMetrics(const GisViewer& viewer, QPainter& painter) { viewer.drawMetricsOverlay(painter); }
    static void drawExtraInfo(const GisViewer& viewer, QPainter& painter) { viewer.drawExtraInfoOverlay(painter); }
    static QString boolText(bool value) { return GisViewer::boolText(value); }
    static std::shared_ptr<FeatureSources::GisFeatureSource> featureSource(const GisViewer& viewer, int index)
    {
        return viewer.m_layers.at(index).featureSource;
    }
    static void setMeasuredFps(GisViewer& viewer, double fps) { viewer.m_framesPerSecond = fps; }
    static void setLastRenderMetrics(GisViewer& viewer, std::shared_ptr<Rendering::RenderMetrics> metrics)
    {
        viewer.m_lastRenderMetrics = std::move(metrics);
    }
    static std::shared_ptr<Rendering::RenderMetrics> lastRenderMetrics(const GisViewer& viewer)
    {
        return viewer.m_lastRenderMetrics;
    }
    static Labeling::LabelSettings labelSettings(const GisViewer& viewer, const Core::Layers::GisLayerStyle& style)
    {
        return viewer.labelSettingsFromStyle(style);
    }
    static void drawRasterLayer(const GisViewer& viewer, Backend& backend, const Core::Layers::GisLayerRaster& layer,
                                int layerIndex, const Context& context,
                                Rendering::RasterTilePreviewStats* stats = nullptr, bool draw = true)
    {
        viewer.drawRasterLayer(backend, layer, layerIndex, context, stats, draw);
    }
    static Rendering::RasterTilePreviewStats drawPreview(const GisViewer& viewer, QPainter& painter,
                                                         const Context& context, bool draw)
    {
        return viewer.drawFileRasterTilePreview(painter, context, draw);
    }
    static Rendering::RasterTilePreviewStats collectPreview(const GisViewer& viewer, const Context& context)
    {
        return viewer.collectFileRasterTilePreviewStats(context);
    }
};

} // namespace Vantrel::Viewer
