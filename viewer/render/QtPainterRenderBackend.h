#pragma once

#include "viewer/render/IRenderBackend.h"

#include <memory>

namespace Vantrel::Viewer::Rendering {

// The working back end: every operation maps onto a QPainter, either the
// caller's (kept for the back end's life, never ended) or one it opens on a
// QImage in begin(). Operations without a painter do nothing.
class VANTREL_VIEWER_EXPORT QtPainterRenderBackend final : public IRenderBackend {
public:
    QtPainterRenderBackend();
    // Draws on the caller's painter, which must outlive this object or the next begin().
    explicit QtPainterRenderBackend(QPainter& painter);
    ~QtPainterRenderBackend() override;

    QtPainterRenderBackend(const QtPainterRenderBackend&) = delete;
    QtPainterRenderBackend& operator=(const QtPainterRenderBackend&) = delete;

    RenderBackendKind kind() const override;
    RenderBackendCapabilities capabilities() const override;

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
    // Fills the rings as one odd-even path, so holes stay empty and a
    // semi-transparent fill is applied once, then strokes each ring.
    void addPolygonBatchRings(const QList<QPolygonF>& rings) override;
    void endPolygonBatch() override;
    void discardPolygonBatch() override;

    void drawPolygons(const QList<QPolygonF>& rings, const QColor& fill, const QPen& outline) override;
    void drawPolygon(const QPolygonF& ring, const QColor& fill, const QPen& outline) override;
    void drawLine(const QPointF& from, const QPointF& to, const QPen& pen) override;
    void drawPoint(const QPointF& point, const QPen& pen) override;
    void drawText(const QRectF& rect, const QString& text, const QFont& font, const QColor& colour,
        bool halo, const QColor& haloColour, double haloWidth, double rotation) override;

    QPainter* qtPainterBridge() override;

private:
    QPainter* activePainter() const;
    void closeBatch();
    void finish();

    std::unique_ptr<QPainter> m_ownedPainter;
    QPainter* m_externalPainter = nullptr;
    QColor m_batchFill;
    QPen m_batchPen;
    bool m_batchActive = false;
};

} // namespace Vantrel::Viewer::Rendering
