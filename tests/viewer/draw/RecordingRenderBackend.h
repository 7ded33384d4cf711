#pragma once

#include "viewer/render/IRenderBackend.h"

#include <QList>
#include <QStringList>

#include <functional>

namespace Vantrel::Viewer::Tests {

// A back end that draws nothing and records every call in order as
// "name" or "name:detail", for tests of call order, batch splitting and
// state balance. The kind and the batch limits are settable; `onCall` runs
// after each record (a test uses it to cancel the render mid-way).
class RecordingRenderBackend : public Rendering::IRenderBackend {
public:
    Rendering::RenderBackendKind backendKind = Rendering::RenderBackendKind::QtPainter;
    int maxParts = 512;
    int maxVertices = 65536;
    QStringList calls;
    // Payloads of the drawing calls, in call order.
    QList<QList<QPolygonF>> polygonBatches; // the parts of each ended batch
    QList<QPolygonF> polylines;
    QList<QPointF> points;
    QList<QRectF> ellipses;
    QList<QPen> batchPens;
    QList<QString> texts;
    QList<QRectF> textRects;
    QList<double> textRotations;
    std::function<void(const QString&)> onCall;
    int saveDepth = 0;
    int maxSaveDepth = 0;

    Rendering::RenderBackendKind kind() const override { return backendKind; }
    Rendering::RenderBackendCapabilities capabilities() const override
    {
        Rendering::RenderBackendCapabilities caps;
        caps.name = QStringLiteral("Recording");
        caps.maxPolygonBatchParts = maxParts;
        caps.maxPolygonBatchVertices = maxVertices;
        return caps;
    }
    bool begin(QImage&) override { return record(QStringLiteral("begin")), true; }
    void end() override { record(QStringLiteral("end")); }
    void save() override
    {
        ++saveDepth;
        maxSaveDepth = std::max(maxSaveDepth, saveDepth);
        record(QStringLiteral("save"));
    }
    void restore() override
    {
        --saveDepth;
        record(QStringLiteral("restore"));
    }
    void setAntialiasing(bool) override { record(QStringLiteral("setAntialiasing")); }
    void setSmoothImageTransform(bool) override { record(QStringLiteral("setSmoothImageTransform")); }
    void setOpacity(double value) override { record(QStringLiteral("setOpacity:%1").arg(value)); }
    void translate(double, double) override { record(QStringLiteral("translate")); }
    void setClipRect(const QRect&) override { record(QStringLiteral("setClipRect")); }
    void fillRect(const QRect&, const QColor& colour) override
    {
        record(QStringLiteral("fillRect:%1").arg(colour.name(QColor::HexArgb)));
    }
    using IRenderBackend::drawImage;
    void drawImage(const QRectF&, const QImage&) override { record(QStringLiteral("drawImage")); }
    void drawPoints(const QPointF* list, int count, const QPen&) override
    {
        for (int i = 0; i < count; ++i)
            points.append(list[i]);
        record(QStringLiteral("drawPoints:%1").arg(count));
    }
    void drawEllipse(const QRectF& rect, const QColor&, const QPen&) override
    {
        ellipses.append(rect);
        record(QStringLiteral("drawEllipse"));
    }
    void drawRect(const QRectF&, const QColor&, const QPen&) override { record(QStringLiteral("drawRect")); }
    void drawPolylines(const QList<QPolygonF>& lines, const QPen&) override
    {
        polylines.append(lines);
        record(QStringLiteral("drawPolylines:%1").arg(lines.size()));
    }
    void drawPolyline(const QPolygonF& line, const QPen&) override
    {
        polylines.append(line);
        record(QStringLiteral("drawPolyline"));
    }
    void beginPolygonBatch(const QColor&, const QPen& outline) override
    {
        m_open.clear();
        batchPens.append(outline);
        record(QStringLiteral("beginPolygonBatch"));
    }
    void addPolygonBatchPart(const QPolygonF& part) override
    {
        m_open.append(part);
        record(QStringLiteral("addPolygonBatchPart:%1").arg(part.size()));
    }
    void addPolygonBatchRings(const QList<QPolygonF>& rings) override
    {
        m_open.append(rings);
        record(QStringLiteral("addPolygonBatchRings:%1").arg(rings.size()));
    }
    void endPolygonBatch() override
    {
        polygonBatches.append(m_open);
        m_open.clear();
        record(QStringLiteral("endPolygonBatch"));
    }
    void discardPolygonBatch() override
    {
        m_open.clear();
        record(QStringLiteral("discardPolygonBatch"));
    }
    void drawPolygons(const QList<QPolygonF>& rings, const QColor&, const QPen&) override
    {
        record(QStringLiteral("drawPolygons:%1").arg(rings.size()));
    }
    void drawPolygon(const QPolygonF&, const QColor&, const QPen&) override { record(QStringLiteral("drawPolygon")); }
    void drawLine(const QPointF&, const QPointF&, const QPen&) override { record(QStringLiteral("drawLine")); }
    void drawPoint(const QPointF&, const QPen&) override { record(QStringLiteral("drawPoint")); }
    void drawText(const QRectF& rect, const QString& text, const QFont&, const QColor&, bool, const QColor&, double,
                  double rotation) override
    {
        texts.append(text);
        textRects.append(rect);
        textRotations.append(rotation);
        record(QStringLiteral("drawText"));
    }
    QPainter* qtPainterBridge() override { return nullptr; }

    // The recorded calls whose name starts with `prefix`.
    int count(const QString& prefix) const
    {
        int n = 0;
        for (const QString& call : calls)
            n += call.startsWith(prefix) ? 1 : 0;
        return n;
    }

private:
    void record(const QString& call)
    {
        calls.append(call);
        if (onCall)
            onCall(call);
    }

    QList<QPolygonF> m_open;
};

} // namespace Vantrel::Viewer::Tests
