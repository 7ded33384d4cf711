#pragma once

#include "viewer/render/RenderBackendCapabilities.h"
#include "viewer/render/RenderBackendKind.h"
#include "viewer/render/RenderBackendPolygonBatchStats.h"

#include "vantrel.viewer_export.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPen>
#include <QPointF>
#include <QPolygonF>
#include <QRect>
#include <QRectF>
#include <QString>

class QPainter;

namespace Vantrel::Viewer::Rendering {

// The drawing interface of the 2D viewer. One object draws into one target at
// a time: begin(image), state and drawing calls, then end() or cancel(). A
// polygon batch is beginPolygonBatch, parts, then endPolygonBatch (or
// discardPolygonBatch). Used by one thread at a time.
class VANTREL_VIEWER_EXPORT IRenderBackend {
public:
    IRenderBackend() = default;
    IRenderBackend(const IRenderBackend&) = default;
    IRenderBackend& operator=(const IRenderBackend&) = default;
    virtual ~IRenderBackend();

    virtual RenderBackendKind kind() const = 0;
    virtual RenderBackendCapabilities capabilities() const = 0;

    // False when nothing may be drawn on the image.
    virtual bool begin(QImage& target) = 0;
    virtual void end() = 0;
    // Abandons an open batch, then ends; what the pipeline calls when it stops early.
    virtual void cancel();

    virtual void save() = 0;
    virtual void restore() = 0;
    virtual void setAntialiasing(bool on) = 0;
    virtual void setSmoothImageTransform(bool on) = 0;
    virtual void setOpacity(double opacity) = 0;
    virtual void translate(double dx, double dy) = 0;
    virtual void setClipRect(const QRect& rect) = 0;
    virtual void fillRect(const QRect& rect, const QColor& colour) = 0;

    // Default: copies the part of the image under the source rectangle (clipped
    // to the image) and draws the copy through the two-argument form.
    virtual void drawImage(const QRectF& target, const QImage& image, const QRectF& source);
    virtual void drawImage(const QRectF& target, const QImage& image) = 0;
    virtual void drawPoints(const QPointF* points, int count, const QPen& pen) = 0;
    virtual void drawEllipse(const QRectF& rect, const QColor& fill, const QPen& outline) = 0;
    virtual void drawRect(const QRectF& rect, const QColor& fill, const QPen& outline) = 0;
    virtual void drawPolylines(const QList<QPolygonF>& lines, const QPen& pen);
    virtual void drawPolyline(const QPolygonF& line, const QPen& pen) = 0;

    // Batch defaults draw nothing.
    virtual void beginPolygonBatch(const QColor& fill, const QPen& outline);
    virtual void addPolygonBatchPart(const QPolygonF& part);
    // One polygon given as its rings (outer ring and holes). Default: each ring
    // as a part of its own, for back ends that cannot fill rings together.
    virtual void addPolygonBatchRings(const QList<QPolygonF>& rings);
    virtual void endPolygonBatch();
    virtual void discardPolygonBatch();

    virtual void drawPolygons(const QList<QPolygonF>& rings, const QColor& fill, const QPen& outline);
    virtual void drawPolygon(const QPolygonF& ring, const QColor& fill, const QPen& outline) = 0;
    virtual void drawLine(const QPointF& from, const QPointF& to, const QPen& pen) = 0;
    virtual void drawPoint(const QPointF& point, const QPen& pen) = 0;
    // The text centred on the rectangle's centre, rotated by rotation degrees.
    virtual void drawText(const QRectF& rect, const QString& text, const QFont& font,
        const QColor& colour, bool halo, const QColor& haloColour, double haloWidth,
        double rotation)
        = 0;
    // Default: draws nothing and returns false.
    virtual bool drawTextOnPath(const QPolygonF& path, const QString& text, const QFont& font,
        const QColor& colour, bool halo, const QColor& haloColour, double haloWidth);
    // Default: the all-zero record.
    virtual RenderBackendPolygonBatchStats lastPolygonBatchStats() const;

    // The back end's own painter for code that must draw with QPainter; null
    // when it has none.
    virtual QPainter* qtPainterBridge() = 0;
};

} // namespace Vantrel::Viewer::Rendering
