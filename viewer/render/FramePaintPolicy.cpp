#include "viewer/render/FramePaintPolicy.h"

#include <algorithm>
#include <cmath>

namespace Vantrel::Viewer::Rendering {

QString framePreviewPolicyText(bool snapshotMatches, bool tileGridPreview)
{
    if (snapshotMatches)
        return QStringLiteral("matched");
    if (tileGridPreview)
        return QStringLiteral("file_raster_tilegrid");
    return QStringLiteral("transformed");
}

bool useFileRasterTileGridPreview(bool fileRasterVisible, bool otherLayerVisible, int visibleGdalRasterEntries)
{
    return fileRasterVisible && !otherLayerVisible && visibleGdalRasterEntries == 1;
}

bool drawSnapshotBeneathRasterPreview(const RasterTilePreviewStats& stats, bool renderInProgress)
{
    return stats.layers < 1 || stats.drawnTiles < 1 || stats.cacheMisses > 0 || renderInProgress;
}

bool frameRequestsRender(bool snapshotMatches, const FrameRenderBlockers& blockers)
{
    return !snapshotMatches && !blockers.suppressed && !blockers.interacting && !blockers.waitingExternalTiles
        && !blockers.renderInProgress;
}

SnapshotDrawClassification classifySnapshotDraw(const SnapshotDrawInput& input)
{
    SnapshotDrawClassification result;
    const double ratio = input.contextScale / input.snapshotScale;
    result.scaleRatio = ratio;
    result.scaleDrift = ratio >= 1.0 ? ratio : (ratio > 0.0 ? 1.0 / ratio : 0.0);
    result.mode = QStringLiteral("transformed");
    if (!input.fileRasterVisible) {
        if (std::isfinite(result.scaleDrift) && result.scaleDrift > snapshotMaxScaleDrift)
            result.mode = QStringLiteral("transformed_unclamped");
        return result;
    }
    if (input.contextTarget.isEmpty() || !input.idle || !input.sameGeneration)
        return result;
    const double w = std::max(1, input.contextTarget.width());
    const double h = std::max(1, input.contextTarget.height());
    if (ratio < 0.98 || ratio > 1.02) {
        result.mode = QStringLiteral("transformed_scale_placeholder");
        return result;
    }
    const double wr = input.target.width() / w;
    const double hr = input.target.height() / h;
    if (wr < 0.15 || hr < 0.15 || wr > snapshotHoldScaleDrift || hr > snapshotHoldScaleDrift)
        result.mode = QStringLiteral("transformed_ratio_out_of_range");
    return result;
}

bool countFpsFrame(int& frameCount, double& framesPerSecond, qint64 elapsedMs)
{
    ++frameCount;
    if (elapsedMs < 500)
        return false;
    framesPerSecond = static_cast<double>(frameCount) * 1000.0 / static_cast<double>(elapsedMs);
    frameCount = 0;
    return true;
}

} // namespace Vantrel::Viewer::Rendering
