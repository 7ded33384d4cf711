#include "viewer/render/PointStamps.h"

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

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

// QPainter's premultiplied byte product: c * a / 255 rounded as the raster
// engine rounds it (its SIMD paths give the same bytes), four channels at once.
inline std::uint32_t byteMul(std::uint32_t x, std::uint32_t a)
{
    std::uint64_t t = ((std::uint64_t(x) | (std::uint64_t(x) << 24)) & 0x00ff00ff00ff00ffULL) * a;
    t = (t + ((t >> 8) & 0x00ff00ff00ff00ffULL) + 0x0080008000800080ULL) >> 8;
    t &= 0x00ff00ff00ff00ffULL;
    return std::uint32_t(t) | std::uint32_t(t >> 24);
}

// The painter's own image when stamps may be blended into it directly with
// the same result as drawImage: premultiplied ARGB32, no clip, full opacity.
// Null otherwise.
QImage* directTarget(const QPainter& painter)
{
    QPaintDevice* device = painter.device();
    if (device->devType() != QInternal::Image || painter.hasClipping() || painter.opacity() != 1.0
        || !painter.paintEngine()->systemClip().isEmpty())
        return nullptr;
    auto* image = static_cast<QImage*>(device);
    return image->format() == QImage::Format_ARGB32_Premultiplied ? image : nullptr;
}

// Source-over of a stamp at (x, y), clipped to the image: what the raster
// engine does for drawImage at an integer position, less its per-call setup,
// which dominates for a stamp of a few pixels. Writes where the engine
// writes: the painter's buffer, never a detached copy.
void blendStamp(QImage& target, int x, int y, const QImage& stamp)
{
    const int x0 = std::max(x, 0);
    const int y0 = std::max(y, 0);
    const int x1 = std::min(x + stamp.width(), target.width());
    const int y1 = std::min(y + stamp.height(), target.height());
    if (x0 >= x1 || y0 >= y1)
        return;
    auto* bits = const_cast<uchar*>(target.constBits());
    const qsizetype targetLine = target.bytesPerLine();
    const uchar* stampBits = stamp.constBits();
    const qsizetype stampLine = stamp.bytesPerLine();
    for (int row = y0; row < y1; ++row) {
        const auto* src = reinterpret_cast<const std::uint32_t*>(stampBits + (row - y) * stampLine) + (x0 - x);
        auto* dst = reinterpret_cast<std::uint32_t*>(bits + row * targetLine) + x0;
        for (int i = 0, count = x1 - x0; i < count; ++i) {
            const std::uint32_t s = src[i];
            if (s >= 0xff000000u)
                dst[i] = s;
            else if (s != 0)
                dst[i] = s + byteMul(dst[i], 255 - (s >> 24));
        }
    }
}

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
    QImage* direct = directTarget(painter);
    if (!direct) {
        painter.save();
        painter.resetTransform();
    }
    for (int i = 0; i < count; ++i) {
        const QPointF at = toDevice.map(points[i]);
        if (!(at.x() >= minX && at.x() <= maxX && at.y() >= minY && at.y() <= maxY))
            continue;
        const int qx = int(std::floor(at.x() * Steps + 0.5));
        const int qy = int(std::floor(at.y() * Steps + 0.5));
        const int ix = qx >= 0 ? qx / Steps : -((-qx + Steps - 1) / Steps);
        const int iy = qy >= 0 ? qy / Steps : -((-qy + Steps - 1) / Steps);
        const QImage& stamp = stamps.at(qx - ix * Steps, qy - iy * Steps);
        if (direct)
            blendStamp(*direct, ix - margin, iy - margin, stamp);
        else
            painter.drawImage(QPoint(ix - margin, iy - margin), stamp);
    }
    if (!direct)
        painter.restore();
    return true;
}

} // namespace Vantrel::Viewer::Rendering
