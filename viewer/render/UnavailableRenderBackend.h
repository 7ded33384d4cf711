#pragma once

#include "viewer/render/IRenderBackend.h"

namespace Vantrel::Viewer::Rendering {

// Common ground of the back ends this build lacks: begin() always fails and
// drawing does nothing; the three state setters keep their values.
class VANTREL_VIEWER_EXPORT UnavailableRenderBackend : public IRenderBackend {
public:
    bool begin(QImage& target) override;
    void end() override;
    void cancel() override;

    void save() override;
    void restore() override;
    void setAntialiasing(bool on) override;
    void setSmoothImageTransform(bool on) override;
    // Clamped to 0..1; NaN counts as 0.
    void setOpacity(double opacity) override;
    void translate(double dx, double dy) override;
    void setClipRect(const QRect& rect) override;
    void fillRect(const QRect& rect, const QColor& colour) override;

    void drawImage(const QRectF& target, const QImage& image, const QRectF& source) override;
    void drawImage(const QRectF& target, const QImage& image) override;
    void drawPoints(const QPointF* points, int count, const QPen& pen) override;
    void drawEllipse(const QRectF& rect, const QColor& fill, const QPen& outline) override;
    void drawRect(const QRectF& rect, const QColor& fill, const QPen& outline) override;
    void drawPolylines(const QList<QPolygonF>& lines, const QPen& pen) override;
    void drawPolyline(const QPolygonF& line, const QPen& pen) override;

    void beginPolygonBatch(const QColor& fill, const QPen& outline) override;
    void addPolygonBatchPart(const QPolygonF& part) override;
    void addPolygonBatchRings(const QList<QPolygonF>& rings) override;
    void endPolygonBatch() override;
    void discardPolygonBatch() override;

    void drawPolygons(const QList<QPolygonF>& rings, const QColor& fill, const QPen& outline) override;
    void drawPolygon(const QPolygonF& ring, const QColor& fill, const QPen& outline) override;
    void drawLine(const QPointF& from, const QPointF& to, const QPen& pen) override;
    void drawPoint(const QPointF& point, const QPen& pen) override;
    void drawText(const QRectF& rect, const QString& text, const QFont& font, const QColor& colour,
        bool halo, const QColor& haloColour, double haloWidth, double rotation) override;
    bool drawTextOnPath(const QPolygonF& path, const QString& text, const QFont& font,
        const QColor& colour, bool halo, const QColor& haloColour, double haloWidth) override;
    RenderBackendPolygonBatchStats lastPolygonBatchStats() const override;

    QPainter* qtPainterBridge() override;

    // The stored state.
    bool antialiasing() const { return m_antialiasing; }
    bool smoothImageTransform() const { return m_smoothImageTransform; }
    double opacity() const { return m_opacity; }

private:
    bool m_antialiasing = false;
    bool m_smoothImageTransform = false;
    double m_opacity = 1.0;
    RenderBackendPolygonBatchStats m_lastBatchStats;
};

} // namespace Vantrel::Viewer::Rendering
