#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "viewer/interop/controls/ControlAnchoring.h"
#include "vantrel.viewer_export.h"

#include <QColor>
#include <QImage>
#include <QMargins>
#include <QPointer>
#include <QWidget>

namespace Vantrel::Viewer {
class GisViewer;
} // namespace Vantrel::Viewer

namespace Vantrel::Viewer::Controls::Minimap {

enum class GisMiniMapAnchor : int { Free = 0, TopLeft = 1, TopRight = 2, BottomLeft = 3, BottomRight = 4 };

// A small overview of all visible layers with the viewer's view as an orange
// rectangle; a click or a drag recentres the viewer. The layers are drawn into
// a cached image at device resolution, redrawn only when layers, the overview
// extent, the size or the pixel ratio change. GUI thread only.
class VANTREL_VIEWER_EXPORT GisMiniMap : public AnchoredControl {
public:
    using GisExtent = Core::Shapes::GisExtent;

    explicit GisMiniMap(QWidget* parent = nullptr);
    ~GisMiniMap() override;

    GisViewer* viewer() const { return m_viewer.data(); }
    void setViewer(GisViewer* viewer);
    GisMiniMapAnchor anchor() const { return GisMiniMapAnchor(anchorValue()); }
    void setAnchor(GisMiniMapAnchor anchor) { setAnchorValue(int(anchor)); }
    QMargins anchorMargins() const { return anchorMarginsValue(); }
    void setAnchorMargins(const QMargins& margins) { setAnchorMarginsValue(margins); }
    QColor mapBackgroundColor() const { return m_mapBackgroundColor; }
    void setMapBackgroundColor(const QColor& color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Union of the visible layers' extents in view coordinates, else the view.
    GisExtent overviewExtent() const;
    // The overview extent widened to the rectangle's aspect ratio.
    GisExtent adjustedOverviewExtent(const QRectF& rect) const;
    static bool sameExtent(const GisExtent& a, const GisExtent& b);
    // Times the cached overview image was drawn (for tests and diagnostics).
    int overviewRenderCount() const { return m_overviewRenderCount; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void markDirty();
    void ensureOverviewCache(const QRectF& rect, const GisExtent& extent);
    void recenterViewerAt(const QPointF& point);

    QPointer<GisViewer> m_viewer;
    QImage m_overviewImage;
    GisExtent m_cachedExtent;
    QSize m_cachedSize;
    double m_cachedPixelRatio = 1.0;
    QColor m_mapBackgroundColor{250, 251, 250, 238};
    bool m_cacheDirty = true;
    int m_overviewRenderCount = 0;
};

} // namespace Vantrel::Viewer::Controls::Minimap
