#include "viewer/render/PointStamps.h"

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTransform>

#include <array>
#include <cmath>

namespace Vantrel::Viewer::Rendering {

namespace {

// Sub-pixel positions per pixel and axis: the raster engine places edges on a
// 1/64 px grid itself, so finer steps would change nothing.
constexpr int Steps = 64;
// Wider pens are rare, cost little through QPainter and would need large stamps.
constexpr double MaxStampWidth = 16.0;

bool stampable(const QPainter& painter, const QPen& pen)
{
    if (pen.style() == Qt::NoPen || pen.brush().style() != Qt::SolidPattern)
        return false;
    const double width = pen.widthF();
    if (!(width > 1.0 && width <= MaxStampWidth))
        return false;
    const QPaintDevice* device = painter.device();
    const QPaintEngine* engine = painter.paintEngine();
    if (!device || !engine || engine->type() != QPaintEngine::Raster || device->devicePixelRatio() != 1.0)
        return false;
    if (!painter.testRenderHint(QPainter::Antialiasing)
        || painter.compositionMode() != QPainter::CompositionMode_SourceOver
        || painter.deviceTransform().type() > QTransform::TxTranslate)
        return false;
    return painter.opacity() >= 1.0 || pen.color().alpha() < 255;
}

class StampSet {
public:
    explicit StampSet(const QPen& pen)
        : m_pen(pen)
        , m_margin(int(std::ceil(pen.widthF() / 2.0)) + 2)
    {
    }

    int margin() const { return m_margin; }

    const QImage& at(int sx, int sy)
    {
        QImage& image = m_images[std::size_t(sy * Steps + sx)];
        if (image.isNull()) {
            const int side = 2 * m_margin + 1;
            image = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setPen(m_pen);
            painter.drawPoint(QPointF(m_margin + double(sx) / Steps, m_margin + double(sy) / Steps));
        }
        return image;
    }

private:
    QPen m_pen;
    int m_margin;
    std::array<QImage, std::size_t(Steps * Steps)> m_images;
};

} // namespace

bool drawPointStamps(QPainter& painter, const QPointF* points, int count, const QPen& pen)
{
    if (!stampable(painter, pen))
        return false;
    if (!points || count <= 0)
        return true;
    StampSet stamps(pen);
    const int margin = stamps.margin();
    const QTransform toDevice = painter.deviceTransform();
    const QPaintDevice* device = painter.device();
    // Far-away or NaN points never reach an int conversion.
    const double minX = -margin - 1.0, maxX = device->width() + margin + 1.0;
    const double minY = -margin - 1.0, maxY = device->height() + margin + 1.0;
    painter.save();
    painter.resetTransform();
    for (int i = 0; i < count; ++i) {
        const QPointF at = toDevice.map(points[i]);
        if (!(at.x() >= minX && at.x() <= maxX && at.y() >= minY && at.y() <= maxY))
            continue;
        const int qx = int(std::floor(at.x() * Steps + 0.5));
        const int qy = int(std::floor(at.y() * Steps + 0.5));
        const int ix = qx >= 0 ? qx / Steps : -((-qx + Steps - 1) / Steps);
        const int iy = qy >= 0 ? qy / Steps : -((-qy + Steps - 1) / Steps);
        painter.drawImage(QPoint(ix - margin, iy - margin), stamps.at(qx - ix * Steps, qy - iy * Steps));
    }
    painter.restore();
    return true;
}

} // namespace Vantrel::Viewer::Rendering
