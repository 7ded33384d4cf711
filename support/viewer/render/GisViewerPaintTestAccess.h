#pragma once

#include "viewer/render/RenderContext.h"
#include "viewer/widget/GisViewer.h"
#include "viewer/render/RenderGenerationState.h"

#include <QPainter>

namespace Vantrel::Viewer {

// Reaches the widget's private frame painting and snapshot members.
struct GisViewerPaintTestAccess {
    using RenderContext = Rendering::RenderContext;
    using RenderSnapshot = Rendering::RenderSnapshot;
    using RenderTile = Rendering::RenderTile;

    // One frame painted onto an image of the widget's size.
    static QImage paint(GisViewer& viewer)
    {
        QImage image(viewer.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintOn(viewer, painter);
        painter.end();
        return image;
    }
    static void paintOn(GisViewer& viewer, QPainter& painter) { viewer.paintBufferedFrame(painter); }
    static RenderContext context(const GisViewer& viewer)
    {
        RenderContext context = viewer.createRenderContext(viewer.renderGeneration());
        context.preview = false;
        return context;
    }
    static RenderSnapshot& committed(GisViewer& viewer) { return viewer.m_renderSnapshot; }
    static RenderSnapshot& preview(GisViewer& viewer) { return viewer.m_interactionPreviewSnapshot; }
    static QList<RenderTile>& tiles(GisViewer& viewer) { return viewer.m_renderTiles; }
    static void storeRenderTile(GisViewer& viewer, const RenderTile& tile) { viewer.storeRenderTile(tile); }
    static void updatePreview(GisViewer& viewer, const RenderContext& context, const RenderTile& tile)
    {
        viewer.updateInteractionPreviewSnapshot(context, tile);
    }
    static void storeProgressive(GisViewer& viewer, const RenderContext& context, const RenderTile& tile)
    {
        viewer.storeProgressiveRenderTile(context, tile);
    }
    static void commit(GisViewer& viewer, const RenderContext& context) { viewer.updateRenderSnapshot(context); }
    static void advanceGeneration(GisViewer& viewer) { viewer.m_generationState->generation.fetch_add(1); }
    static void setSuppressed(GisViewer& viewer, bool on) { viewer.m_renderSuppressed = on; }
    static void setInteracting(GisViewer& viewer, bool on) { viewer.m_interactionActive = on; }
    static void setWaitingExternalTiles(GisViewer& viewer, bool on) { viewer.m_waitingExternalTiles = on; }
    static void setRenderInProgress(GisViewer& viewer, bool on) { viewer.m_renderInProgress = on; }
    static bool renderInProgress(const GisViewer& viewer) { return viewer.m_renderInProgress; }
    static void setZoomBox(GisViewer& viewer, const QPoint& from, const QPoint& to)
    {
        viewer.m_zoomBoxActive = true;
        viewer.m_zoomBoxStart = from;
        viewer.m_zoomBoxCurrent = to;
    }
    static void setSelectionBox(GisViewer& viewer, const QPoint& from, const QPoint& to)
    {
        viewer.m_selectionBoxActive = true;
        viewer.m_selectionBoxStart = from;
        viewer.m_selectionBoxCurrent = to;
    }
};

} // namespace Vantrel::Viewer
