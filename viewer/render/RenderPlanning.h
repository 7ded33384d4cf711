#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "viewer/render/RenderComposeResult.h"
#include "viewer/render/RenderLayerTilePlan.h"
#include "viewer/render/RenderLayerPlanEntry.h"
#include "vantrel.viewer_export.h"

#include <QList>
#include <QRect>
#include <QRectF>

namespace Vantrel::Viewer::Rendering {

// A tile of an XYZ layer's current zoom level that meets the viewport.
struct XyzVisibleTile {
    int column = 0;
    int row = 0;
    Core::Shapes::GisExtent extent;
    QRectF screenRect;
    double distance = 0.0;
};

// A tile of the ring fetched ahead of need around the visible tiles.
struct XyzPrefetchCandidate {
    int column = 0;
    int row = 0;
    double squaredDistance = 0.0;
};
using XyzPrefetchTile = XyzPrefetchCandidate;

// Keeps the tiles whose normalised screen rectangle meets the viewport, each
// with its distance to the viewport centre, nearest first.
VANTREL_VIEWER_EXPORT QList<XyzVisibleTile> orderVisibleXyzTiles(QList<XyzVisibleTile> tiles,
                                                                 const QRectF& viewport);

// The one-tile ring around columns c0..c1 and rows r0..r1 of an n x n grid,
// nearest to the centre of the visible range first.
VANTREL_VIEWER_EXPORT QList<XyzPrefetchCandidate> buildXyzPrefetchRing(int c0, int c1, int r0, int r1, int n);

VANTREL_VIEWER_EXPORT RenderLayerTilePlan buildRenderLayerTilePlan(const QList<RenderLayerPlanEntry>& entries,
                                                                   const QList<QRect>& tiles, bool overlays);
VANTREL_VIEWER_EXPORT QList<RenderComposeResult> createComposeResultSlots(const RenderLayerTilePlan& plan);
VANTREL_VIEWER_EXPORT int countVisibleRasterLayers(const QList<RenderLayerPlanEntry>& entries);

} // namespace Vantrel::Viewer::Rendering
