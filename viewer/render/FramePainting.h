#pragma once

#include "viewer/render/RenderSnapshot.h"
#include "viewer/render/RenderTile.h"
#include "vantrel.viewer_export.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>

class QPainter;

namespace Vantrel::Viewer::Rendering {

struct RenderContext;

// Helpers of the frame snapshots and of painting them; GUI thread only (they
// keep no state, the images they touch belong to the widget).

// The most pixels one frame may hold: 8192 x 8192, 256 MiB per ARGB image.
// A frame is held up to three times (tiles, snapshot, preview); a larger one
// is refused before anything is allocated.
inline constexpr qint64 kRenderFramePixelBudget = 8192LL * 8192LL;

// Whether a frame of `size` fits the budget; when not, `error` (if given)
// names the size and the budget.
VANTREL_VIEWER_EXPORT bool frameFitsRenderBudget(const QSize& size, QString* error = nullptr);

// A frame image: premultiplied ARGB of `size`, filled with the background;
// null when the size is over the budget or the memory cannot be had.
VANTREL_VIEWER_EXPORT QImage createFrameImage(const QSize& size, const QColor& background);

// The snapshot of `image` drawn for `context`.
VANTREL_VIEWER_EXPORT RenderSnapshot renderSnapshotForContext(QImage image, const RenderContext& context);

// Paints, unscaled at their top-left corners and in list order, the tiles of
// `generation` that hold an image and are not previews.
VANTREL_VIEWER_EXPORT void drawFrameTiles(QPainter& painter, const QList<RenderTile>& tiles, int generation);

// Replaces the tile covering exactly the same rectangle, else appends.
VANTREL_VIEWER_EXPORT void storeTileByRect(QList<RenderTile>& tiles, RenderTile tile);

// The committed snapshot is shown unscaled when it was drawn for this
// generation at the widget's size.
VANTREL_VIEWER_EXPORT bool snapshotMatchesFrame(const RenderSnapshot& snapshot, int generation,
                                                const QSize& widgetSize);

// max(r, 1/r) with r = context scale / snapshot scale; 1e30 when either
// side cannot be compared.
VANTREL_VIEWER_EXPORT double snapshotScaleDrift(const RenderSnapshot& snapshot, const RenderContext& context);

// Whether a frame shows the interaction preview rather than the committed
// snapshot: a newer preview of the same layers and size that does not lag
// more than three generations, or lags more but fits the scale better.
VANTREL_VIEWER_EXPORT bool useInteractionPreview(const RenderSnapshot& preview, const RenderSnapshot& committed,
                                                 const RenderContext& context);

// A preview is seeded anew for another generation, size or set of layers; a
// pan within one generation keeps it.
VANTREL_VIEWER_EXPORT bool interactionPreviewNeedsSeed(const RenderSnapshot& preview, const RenderContext& context);

// The dragged zoom or selection rectangle between two corner points.
VANTREL_VIEWER_EXPORT void drawInteractionBox(QPainter& painter, const QPoint& from, const QPoint& to,
                                              const QColor& fill, const QColor& outline);

} // namespace Vantrel::Viewer::Rendering
