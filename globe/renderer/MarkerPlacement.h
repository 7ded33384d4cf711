#pragma once

// Screen placement of overlay markers (labels and symbols) within one frame:
// at most 200 rectangles, none overlapping, earlier records first.

#include "globe/tiles/Vec3.h"

#include "vantrel.globe_export.h"

#include <QMatrix4x4>
#include <QPointF>
#include <QRectF>

#include <optional>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

class VANTREL_GLOBE_EXPORT MarkerPlacement {
public:
    static constexpr int kMaxMarkers = 200;

    MarkerPlacement(double width, double height);

    // The anchor's pixel position: none behind the horizon seen from `eye`,
    // behind the camera or outside the depth range.
    static std::optional<QPointF> anchorPoint(const QMatrix4x4& mvp, const Vec3& position, const Vec3& origin,
        const Vec3& eye, double width, double height);

    bool full() const { return int(m_placed.size()) >= kMaxMarkers; }
    // Places the footprint (device-independent pixels around the anchor)
    // grown by 2 pixels when it lies wholly in the window and meets no
    // placed rectangle.
    bool place(QPointF anchor, const QRectF& footprint, double devicePixelRatio);
    const std::vector<QRectF>& placed() const { return m_placed; }

private:
    QRectF m_window;
    std::vector<QRectF> m_placed;
};

} // namespace Vantrel3D::GlobeRuntime
