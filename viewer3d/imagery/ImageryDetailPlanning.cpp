#include "viewer3d/imagery/ImageryDetailPlanning.h"

#include "viewer3d/imagery/ImageryGeometry.h"
#include "viewer3d/scene/VisibilityIndex.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Vantrel3D {

namespace {

constexpr double kSmallestDetailScale = 1.52587890625e-5; // 2^-16

// The smallest power of two (not below 2^-16) at least the demand, 1 at most.
double detailScaleForDemand(double demand)
{
    double scale = 1.0;
    if (demand <= 0.5) {
        while (scale > kSmallestDetailScale && scale * 0.5 >= demand)
            scale *= 0.5;
    }
    return scale;
}

} // namespace

ImageryDetailPlan planDetailImagery(const VisibilityIndex* index, QRect baseSource, QSize baseImageSize,
                                    const QMatrix4x4& viewProjection, float heightScale, int maximumSide,
                                    QSize swapChain, bool capPixels)
{
    if (!index || baseSource.isEmpty() || baseImageSize.isEmpty())
        return {};
    const double baseScale = std::min(static_cast<double>(baseImageSize.height()) / baseSource.height(),
                                      static_cast<double>(baseImageSize.width()) / baseSource.width());
    if (baseScale >= 1.0)
        return {};

    const FrustumPlanes planes = frustumPlanes(viewProjection, heightScale);
    QRectF visible;
    double demand = 0.0;
    const VertexRangeBounds noBox; // a cell without a box counts as visible
    for (std::size_t i = 0; i < index->terrainTexcoordRects.size(); ++i) {
        const VertexRangeBounds& box = i < index->terrainChunks.size() ? index->terrainChunks[i] : noBox;
        if (!frustumIntersectsBox(planes, box))
            continue;
        const QRectF& cell = index->terrainTexcoordRects[i];
        visible = visible.united(cell);
        if (!swapChain.isEmpty())
            demand = std::max(demand,
                              imagerySamplingDemand(box, cell, baseSource, viewProjection, heightScale, swapChain));
    }
    visible = visible.intersected(QRectF(0.0, 0.0, 1.0, 1.0));
    if (visible.isEmpty())
        return {};

    const double sx = baseSource.x();
    const double sy = baseSource.y();
    const double sw = baseSource.width();
    const double sh = baseSource.height();
    const double x0 = std::max(sx, std::floor((sx + sw * visible.left() - 32.0) / 128.0) * 128.0);
    const double y0 = std::max(sy, std::floor((sy + sh * visible.top() - 32.0) / 128.0) * 128.0);
    const double x1 = std::min(std::ceil((sx + sw * visible.right() + 32.0) / 128.0) * 128.0, sx + sw);
    const double y1 = std::min(std::ceil((sy + sh * visible.bottom() + 32.0) / 128.0) * 128.0, sy + sh);
    const QRect region(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1) - static_cast<int>(x0),
                       static_cast<int>(y1) - static_cast<int>(y0));
    if (region.isEmpty())
        return {};

    const double regionWidth = region.width();
    const double regionHeight = region.height();
    double cap = 1.0;
    if (capPixels) {
        const int side = std::clamp(maximumSide, 1, 8192);
        cap = std::min(side / std::max(regionWidth, regionHeight), 1.0);
        cap = std::min(cap, std::sqrt(16777216.0 / (regionWidth * regionHeight)));
    }
    const double scale = swapChain.isEmpty() ? cap : std::min(detailScaleForDemand(demand), cap);
    if (baseScale * 1.1 >= scale)
        return {};

    ImageryDetailPlan plan;
    plan.source = region;
    plan.output = QSize(std::max(static_cast<int>(regionWidth * scale), 1),
                        std::max(static_cast<int>(regionHeight * scale), 1));
    return plan;
}

double imagerySamplingDemand(const VertexRangeBounds& box, const QRectF& cellRect, QRect baseSource,
                             const QMatrix4x4& viewProjection, float heightScale, QSize swapChain)
{
    if (!box.valid || !(cellRect.width() > 0.0) || !(cellRect.height() > 0.0))
        return 1.0;
    double m[4][4];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            m[r][c] = viewProjection(r, c);
    }
    double minX = std::numeric_limits<double>::infinity();
    double maxX = -minX;
    double minY = minX;
    double maxY = -minX;
    for (int corner = 0; corner < 8; ++corner) {
        const double p[4] = {(corner & 1) ? box.max[0] : box.min[0],
                             heightScale * static_cast<double>((corner & 2) ? box.max[1] : box.min[1]),
                             (corner & 4) ? box.max[2] : box.min[2], 1.0};
        double clip[4];
        for (int r = 0; r < 4; ++r)
            clip[r] = m[r][0] * p[0] + m[r][1] * p[1] + m[r][2] * p[2] + m[r][3] * p[3];
        for (double v : clip) {
            if (!std::isfinite(v))
                return 1.0;
        }
        if (clip[3] <= 1e-6 || clip[2] <= 0.0)
            return 1.0;
        const double nx = clip[0] / clip[3];
        const double ny = clip[1] / clip[3];
        minX = std::min(minX, nx);
        maxX = std::max(maxX, nx);
        minY = std::min(minY, ny);
        maxY = std::max(maxY, ny);
    }
    const double diagonal = std::hypot(swapChain.width() * (maxX - minX) * 0.5,
                                       swapChain.height() * (maxY - minY) * 0.5);
    if (!(diagonal > 1e-6))
        return 1.0;
    return diagonal * 1.5
        / std::min(baseSource.height() * cellRect.height(), baseSource.width() * cellRect.width());
}

namespace {

struct AdaptivePiece {
    QRect rect;
    double demand = 0.0;
};

double clampedDemand(const std::function<double(const QRect&)>& demand, const QRect& rect)
{
    return std::clamp(demand(rect), 0.0, 1.0);
}

long long ceilDivide(long long value, long long divisor)
{
    return (value + divisor - 1) / divisor;
}

} // namespace

std::vector<ImageryDetailPlan> planAdaptiveImagery(QRect region, const std::function<double(const QRect&)>& demand,
                                                   int maximumTiles, const std::vector<ImageryDetailPlan>& previous)
{
    if (region.isEmpty() || maximumTiles < 1 || maximumTiles > 64 || !demand)
        return {};
    std::vector<AdaptivePiece> pieces{{region, clampedDemand(demand, region)}};
    while (pieces.size() < static_cast<std::size_t>(maximumTiles)) {
        std::size_t best = pieces.size();
        double bestPriority = 1.0;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const QRect& rect = pieces[i].rect;
            // Splitting is a little more eager where finer tiles are resident.
            const bool holdsFiner = std::any_of(previous.begin(), previous.end(), [&rect](const ImageryDetailPlan& p) {
                return rect.contains(p.source) && p.source != rect;
            });
            const double priority =
                std::max(rect.width(), rect.height()) * pieces[i].demand / (holdsFiner ? 819.2 : 1024.0);
            if (priority > bestPriority) {
                best = i;
                bestPriority = priority;
            }
        }
        if (best == pieces.size())
            break;
        const QRect rect = pieces[best].rect;
        QRect first;
        QRect second;
        if (rect.width() < rect.height()) {
            const int half = rect.height() / 2;
            first = QRect(rect.x(), rect.y(), rect.width(), half);
            second = QRect(rect.x(), rect.y() + half, rect.width(), rect.height() - half);
        } else {
            const int half = rect.width() / 2;
            first = QRect(rect.x(), rect.y(), half, rect.height());
            second = QRect(rect.x() + half, rect.y(), rect.width() - half, rect.height());
        }
        pieces[best] = {first, clampedDemand(demand, first)};
        pieces.push_back({second, clampedDemand(demand, second)});
    }

    std::vector<ImageryDetailPlan> plans;
    for (const AdaptivePiece& piece : pieces) {
        if (!(piece.demand > 0.0))
            continue;
        const long long width = piece.rect.width();
        const long long height = piece.rect.height();
        long long step = 1;
        while (step < (1ll << 30) && 1.0 / (2.0 * static_cast<double>(step)) >= piece.demand)
            step *= 2;
        while (ceilDivide(width, step) > 1024 || ceilDivide(height, step) > 1024)
            step *= 2;
        const auto reused = std::find_if(previous.begin(), previous.end(), [&piece](const ImageryDetailPlan& p) {
            if (p.source != piece.rect)
                return false;
            const double scale = std::min(static_cast<double>(p.output.height()) / piece.rect.height(),
                                          static_cast<double>(p.output.width()) / piece.rect.width());
            return scale >= piece.demand && piece.demand >= scale * 0.4;
        });
        if (reused != previous.end()) {
            plans.push_back(*reused);
            continue;
        }
        ImageryDetailPlan plan;
        plan.source = piece.rect;
        plan.output = QSize(static_cast<int>(ceilDivide(width, step)), static_cast<int>(ceilDivide(height, step)));
        plan.exactSource = QRectF(piece.rect);
        plans.push_back(plan);
    }
    return plans;
}

std::vector<int> imageryPlanSignature(const std::vector<ImageryDetailPlan>& plans)
{
    std::vector<int> signature;
    signature.reserve(plans.size() * 6);
    for (const ImageryDetailPlan& plan : plans) {
        signature.insert(signature.end(), {plan.source.x(), plan.source.y(), plan.source.width(),
                                           plan.source.height(), plan.output.width(), plan.output.height()});
    }
    return signature;
}

} // namespace Vantrel3D
