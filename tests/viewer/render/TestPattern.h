#pragma once

#include "viewer/render/IRenderBackend.h"
#include "viewer/render/QtPainterRenderBackend.h"

#include <QImage>

#include <cstdlib>

namespace Vantrel::Viewer::Rendering::Tests {

// A frame pattern in widget pixels that crosses every tile border of a
// 1000 x 700 frame cut into 512-pixel tiles.
inline void drawTestPattern(IRenderBackend& backend)
{
    backend.drawEllipse(QRectF(90.5, 60.5, 800, 520), QColor(200, 40, 40, 200), QPen(Qt::black, 3.0));
    backend.drawLine(QPointF(0, 0), QPointF(1000, 700), QPen(QColor(20, 90, 200), 5.0));
    backend.drawRect(QRectF(480, 480, 70, 70), QColor(30, 160, 60), QPen(Qt::NoPen));
}

// The pattern drawn in one piece, as a single-threaded render would.
inline QImage testPatternFrame(const QSize& size, const QColor& background)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QtPainterRenderBackend backend;
    backend.begin(image);
    backend.setAntialiasing(true);
    drawTestPattern(backend);
    backend.end();
    return image;
}

// Pixels whose channels differ by more than 8: antialiased edges may differ
// a little where a shape meets a tile border.
inline int differingPixels(const QImage& a, const QImage& b)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            count += std::abs(qRed(p) - qRed(q)) > 8 || std::abs(qGreen(p) - qGreen(q)) > 8
                || std::abs(qBlue(p) - qBlue(q)) > 8;
        }
    }
    return count;
}

} // namespace Vantrel::Viewer::Rendering::Tests
