#pragma once

#include "viewer/interop/controls/ControlAnchoring.h"
#include "vantrel.viewer_export.h"

#include <QColor>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace Vantrel::Viewer {
class GisViewer;
} // namespace Vantrel::Viewer

namespace Vantrel::Viewer::Controls::ScaleBar {

enum class GisScaleBarAnchor : int { Free = 0, TopLeft = 1, TopRight = 2, BottomLeft = 3, BottomRight = 4 };

struct ScaleBarMetrics {
    bool valid = false;
    double distanceMeters = 0.0;
    double lengthPixels = 0.0;
    QString label;
};

// A bar of a round ground length (1, 2 or 5 times a power of ten metres),
// recomputed on every paint from the viewer's view. GUI thread only.
class VANTREL_VIEWER_EXPORT GisScaleBar : public AnchoredControl {
public:
    explicit GisScaleBar(QWidget* parent = nullptr);
    ~GisScaleBar() override;

    GisViewer* viewer() const { return m_viewer.data(); }
    void setViewer(GisViewer* viewer);
    GisScaleBarAnchor anchor() const { return GisScaleBarAnchor(anchorValue()); }
    void setAnchor(GisScaleBarAnchor anchor) { setAnchorValue(int(anchor)); }
    QMargins anchorMargins() const { return anchorMarginsValue(); }
    void setAnchorMargins(const QMargins& margins) { setAnchorMarginsValue(margins); }
    QColor lineColor() const { return m_lineColor; }
    void setLineColor(const QColor& color);
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor& color);
    QColor mapBackgroundColor() const { return m_mapBackgroundColor; }
    void setMapBackgroundColor(const QColor& color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Ground metres of one screen pixel at the view's middle; NaN when unknown.
    double metersPerPixel() const;
    ScaleBarMetrics calculateMetrics() const;
    static double niceDistance(double value);
    static QString formatDistance(double meters);

protected:
    void paintEvent(QPaintEvent* event) override;

private:

    QPointer<GisViewer> m_viewer;
    QColor m_mapBackgroundColor{250, 251, 250, 210};
    QColor m_lineColor{37, 50, 56, 255};
    QColor m_textColor{37, 50, 56, 255};
};

} // namespace Vantrel::Viewer::Controls::ScaleBar
