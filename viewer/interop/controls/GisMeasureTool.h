#pragma once

#include "core/foundation/shapes/GisShapePoint.h"
#include "vantrel.viewer_export.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QPolygonF>
#include <QString>
#include <QWidget>

class QPainter;

namespace Vantrel::Viewer {
class GisViewer;
} // namespace Vantrel::Viewer

namespace Vantrel::Viewer::Controls::Measure {

enum class GisMeasureMode : int { Distance = 0, Area = 1 };

// A transparent overlay over a viewer that measures a path or an area from
// clicks: metres for projected systems with a known unit and for geographic
// systems, map units otherwise. GUI thread only.
class VANTREL_VIEWER_EXPORT GisMeasureTool : public QWidget {
public:
    using GisShapePoint = Core::Shapes::GisShapePoint;

    explicit GisMeasureTool(QWidget* parent = nullptr);
    ~GisMeasureTool() override;

    GisViewer* viewer() const { return m_viewer.data(); }
    void setViewer(GisViewer* viewer);
    bool active() const { return m_active; }
    void setActive(bool active);
    GisMeasureMode mode() const { return m_mode; }
    void setMode(GisMeasureMode mode);
    void startDistance();
    void startArea();
    void clear();
    void finish();
    QList<GisShapePoint> points() const { return m_points; }
    double totalDistance() const;
    double area() const;
    QString resultText() const;

    QColor lineColor() const { return m_lineColor; }
    void setLineColor(const QColor& color);
    QColor fillColor() const { return m_fillColor; }
    void setFillColor(const QColor& color);
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor& color);
    QColor labelBackgroundColor() const { return m_labelBackgroundColor; }
    void setLabelBackgroundColor(const QColor& color);

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void addPoint(const QPointF& screenPoint);
    void updatePreviewPoint(const QPointF& screenPoint);
    void updateOverlayGeometry();
    void closeMeasurement();
    QList<GisShapePoint> displayPoints() const;
    QPolygonF screenPoints(const QList<GisShapePoint>& points) const;
    double segmentDistance(const GisShapePoint& a, const GisShapePoint& b, bool* metric) const;
    static double projectedDistance(const GisShapePoint& a, const GisShapePoint& b, double factor);
    static double geographicDistance(const GisShapePoint& a, const GisShapePoint& b);
    double pathDistance(const QList<GisShapePoint>& points) const;
    static double rawArea(const QList<GisShapePoint>& points);
    static double projectedArea(const QList<GisShapePoint>& points, double factor);
    static double geographicArea(const QList<GisShapePoint>& points);
    double polygonArea(const QList<GisShapePoint>& points) const;
    bool usesMetricDistance() const;
    bool usesMetricArea() const;
    QString formatDistance(double value) const;
    QString formatArea(double value) const;
    QPointF labelAnchor(const QPolygonF& screenPoints) const;
    void drawArea(QPainter& painter, const QPolygonF& points) const;
    void drawDistance(QPainter& painter, const QPolygonF& points) const;
    void drawVertices(QPainter& painter, const QPolygonF& points) const;
    void drawLabel(QPainter& painter, const QPointF& anchor, const QString& text) const;
    // Metres per unit of a projected viewer system, or 0 when there is none.
    double projectedMetersPerUnit() const;
    bool viewerIsGeographic() const;

    QPointer<GisViewer> m_viewer;
    QList<GisShapePoint> m_points;
    GisShapePoint m_previewPoint;
    bool m_hasPreview = false;
    bool m_active = false;
    bool m_finished = false;
    GisMeasureMode m_mode = GisMeasureMode::Distance;
    QColor m_lineColor{14, 116, 144, 255};
    QColor m_fillColor{14, 116, 144, 38};
    QColor m_vertexFillColor{255, 255, 255, 255};
    QColor m_textColor{37, 50, 56, 255};
    QColor m_labelBackgroundColor{250, 251, 250, 230};
};

} // namespace Vantrel::Viewer::Controls::Measure
