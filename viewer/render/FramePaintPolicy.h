#pragma once

#include "viewer/render/RasterTilePreviewStats.h"
#include "vantrel.viewer_export.h"

#include <QRect>
#include <QRectF>
#include <QString>

namespace Vantrel::Viewer::Rendering {

// The decisions one painted frame takes, as plain functions of the widget's
// state so that each rule reads (and is tested) on its own. No state.

// How the map of a frame is drawn: "matched" (the committed snapshot as it
// is), "file_raster_tilegrid" (the cached raster tiles) or "transformed".
VANTREL_VIEWER_EXPORT QString framePreviewPolicyText(bool snapshotMatches, bool tileGridPreview);

// The cached raster tile preview stands alone only for a single file raster
// layer with nothing else visible.
VANTREL_VIEWER_EXPORT bool useFileRasterTileGridPreview(bool fileRasterVisible, bool otherLayerVisible,
                                                        int visibleGdalRasterEntries);

// The snapshot goes beneath the raster preview while the preview is not
// complete (no layer, no tile, a cache miss) or a render runs.
VANTREL_VIEWER_EXPORT bool drawSnapshotBeneathRasterPreview(const RasterTilePreviewStats& stats,
                                                            bool renderInProgress);

// The viewer flags that hold back the render a stale frame asks for.
struct FrameRenderBlockers {
    bool suppressed = false;
    bool interacting = false;
    bool waitingExternalTiles = false;
    bool renderInProgress = false;
};

// A frame whose snapshot does not fit asks for a render unless held back.
VANTREL_VIEWER_EXPORT bool frameRequestsRender(bool snapshotMatches, const FrameRenderBlockers& blockers);

// The log classification of drawing a snapshot into the current view (it
// does not change what is drawn).
struct SnapshotDrawClassification {
    double scaleRatio = 0.0;
    double scaleDrift = 0.0;
    QString mode;
};

// Largest scale drift drawn as a plain transform without a file raster
// layer, and the largest target/context size ratio with one.
inline constexpr double snapshotMaxScaleDrift = 4.5;
inline constexpr double snapshotHoldScaleDrift = 8.0;

struct SnapshotDrawInput {
    double contextScale = 0.0;
    double snapshotScale = 0.0;
    QRectF target;
    QRect contextTarget;
    bool fileRasterVisible = false;
    // interacting, renderInProgress, fullRenderPending and deferredRender all clear
    bool idle = false;
    bool sameGeneration = false;
};

VANTREL_VIEWER_EXPORT SnapshotDrawClassification classifySnapshotDraw(const SnapshotDrawInput& input);

// Frame rate bookkeeping for one counted frame, `elapsedMs` after the last
// rate update. Returns true when the rate was updated and the timer must
// restart.
VANTREL_VIEWER_EXPORT bool countFpsFrame(int& frameCount, double& framesPerSecond, qint64 elapsedMs);

} // namespace Vantrel::Viewer::Rendering
