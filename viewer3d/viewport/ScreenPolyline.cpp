#include "viewer3d/viewport/ScreenPolyline.h"

#include "viewer3d/viewport/OverlayLine.h"

#include <algorithm>
#include <cmath>

namespace Vantrel3D {

namespace {

// Keeps segments and markers off the camera plane, where x / w explodes.
constexpr double nearW = 1e-7;

// The seven signed distances of a clip position to the view volume's planes;
// inside where all are at least 0. In double precision, so that a cut lands
// on the near plane rather than a float step beside it.
std::array<double, 7> planeDistances(const QVector4D& p)
{
    const double x = p.x(), y = p.y(), z = p.z(), w = p.w();
    return {w - nearW, z, w - z, w + x, w - x, w + y, w - y};
}

OverlayPushBlock pushOf(const QVector4D& a, const QVector4D& b, float mode, const ScreenPolylineView& view)
{
    OverlayPushBlock block;
    block.endpoints = {a.x() / a.w(), a.y() / a.w(), b.x() / b.w(), b.y() / b.w()};
    block.screen = {view.width, view.height, mode, view.devicePixelRatio};
    return block;
}

bool insideView(const QVector4D& p)
{
    const float w = p.w();
    return w > float(nearW) && p.z() >= 0.0f && p.z() <= w && std::abs(p.x()) <= w && std::abs(p.y()) <= w;
}

} // namespace

bool clipSegment(QVector4D& a, QVector4D& b)
{
    double t0 = 0.0;
    double t1 = 1.0;
    const std::array<double, 7> from = planeDistances(a);
    const std::array<double, 7> to = planeDistances(b);
    for (std::size_t plane = 0; plane < from.size(); ++plane) {
        const double d0 = from[plane];
        const double d1 = to[plane];
        if (!std::isfinite(d0) || !std::isfinite(d1) || (d0 < 0.0 && d1 < 0.0))
            return false;
        if (d0 < 0.0)
            t0 = std::max(t0, d0 / (d0 - d1));
        if (d1 < 0.0)
            t1 = std::min(t1, d0 / (d0 - d1));
        if (t1 < t0)
            return false;
    }
    const std::array<double, 4> start{a.x(), a.y(), a.z(), a.w()};
    const std::array<double, 4> end{b.x(), b.y(), b.z(), b.w()};
    auto at = [&](double t) {
        return QVector4D(float(start[0] + t * (end[0] - start[0])), float(start[1] + t * (end[1] - start[1])),
                         float(start[2] + t * (end[2] - start[2])), float(start[3] + t * (end[3] - start[3])));
    };
    a = at(t0);
    b = at(t1);
    return true;
}

std::vector<OverlayPushBlock> screenPolylinePushes(const float* points, std::uint32_t count, bool closed, bool markers,
                                                   const ScreenPolylineView& view)
{
    const std::size_t n = std::min<std::size_t>(count, overlayLinePointLimit);
    std::vector<QVector4D> clip(n);
    for (std::size_t i = 0; i < n; ++i)
        clip[i] = view.viewProjection
            * QVector4D(points[3 * i], points[3 * i + 1] * view.heightScale, points[3 * i + 2], 1.0f);

    std::vector<OverlayPushBlock> pushes;
    auto segment = [&](std::size_t from, std::size_t to) {
        QVector4D a = clip[from];
        QVector4D b = clip[to];
        if (clipSegment(a, b))
            pushes.push_back(pushOf(a, b, 0.0f, view));
    };
    for (std::size_t i = 1; i < n; ++i)
        segment(i - 1, i);
    if (closed && n >= 3)
        segment(n - 1, 0);
    if (markers) {
        for (std::size_t i = 0; i < n; ++i) {
            if (!insideView(clip[i]))
                continue;
            const float mode = i == 0 ? 1.0f : (i == n - 1 ? 2.0f : 3.0f);
            pushes.push_back(pushOf(clip[i], clip[i], mode, view));
        }
    }
    return pushes;
}

} // namespace Vantrel3D
