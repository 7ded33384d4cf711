#include "globe/renderer/MarkerPlacement.h"

#include <algorithm>
#include <cmath>

namespace Vantrel3D::GlobeRuntime {

MarkerPlacement::MarkerPlacement(double width, double height)
    : m_window(0.0, 0.0, width, height)
{
}

std::optional<QPointF> MarkerPlacement::anchorPoint(const QMatrix4x4& mvp, const Vec3& position, const Vec3& origin,
    const Vec3& eye, double width, double height)
{
    const Vec3 world{origin.x + position.x, origin.y + position.y, origin.z + position.z};
    const double length = std::sqrt(world.x * world.x + world.y * world.y + world.z * world.z);
    if (!(length > 0.0) || (world.x * eye.x + world.y * eye.y + world.z * eye.z) / length < 1.0) {
        return std::nullopt; // beyond the horizon
    }
    const QVector4D clip = mvp * QVector4D(float(position.x), float(position.y), float(position.z), 1.0f);
    if (!(clip.w() > 0.0f) || clip.z() < 0.0f || clip.z() > clip.w()) {
        return std::nullopt;
    }
    return QPointF((double(clip.x()) / double(clip.w()) * 0.5 + 0.5) * width,
        (double(clip.y()) / double(clip.w()) * 0.5 + 0.5) * height);
}

bool MarkerPlacement::place(QPointF anchor, const QRectF& footprint, double devicePixelRatio)
{
    if (full()) {
        return false;
    }
    const QRectF rect = QRectF(anchor.x() + footprint.x() * devicePixelRatio,
        anchor.y() + footprint.y() * devicePixelRatio, footprint.width() * devicePixelRatio,
        footprint.height() * devicePixelRatio)
                            .adjusted(-2.0, -2.0, 2.0, 2.0);
    if (!m_window.contains(rect)) {
        return false;
    }
    if (std::any_of(m_placed.begin(), m_placed.end(), [&](const QRectF& other) { return other.intersects(rect); })) {
        return false;
    }
    m_placed.push_back(rect);
    return true;
}

} // namespace Vantrel3D::GlobeRuntime
