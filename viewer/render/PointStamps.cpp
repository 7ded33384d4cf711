#include "viewer/render/PointStamps.h"

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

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

// One point shape at one sub-pixel offset, with the columns each of its rows
// covers, so that blending skips the transparent corners.
struct Stamp {
    QImage image;
    const std::uint32_t* pixels = nullptr;
    qsizetype stride = 0; // pixels per row of `image`
    std::vector<std::pair<int, int>> rows; // first and past-last covered column
};

class StampSet {
public:
    explicit StampSet(const QPen& pen)
        : m_pen(pen)
        , m_margin(int(std::ceil(pen.widthF() / 2.0)) + 2)
        , m_stamps(std::size_t(Steps * Steps))
    {
    }

    int margin() const { return m_margin; }

    const Stamp& at(int sx, int sy)
    {
        Stamp& stamp = m_stamps[std::size_t(sy * Steps + sx)];
        if (stamp.pixels == nullptr) {
            const int side = 2 * m_margin + 1;
            stamp.image = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
            stamp.image.fill(Qt::transparent);
            {
                QPainter painter(&stamp.image);
                painter.setRenderHint(QPainter::Antialiasing, true);
                painter.setPen(m_pen);
                painter.drawPoint(QPointF(m_margin + double(sx) / Steps, m_margin + double(sy) / Steps));
            }
            stamp.pixels = reinterpret_cast<const std::uint32_t*>(stamp.image.constBits());
            stamp.stride = stamp.image.bytesPerLine() / qsizetype(sizeof(std::uint32_t));
            stamp.rows.assign(std::size_t(side), {0, 0});
            for (int row = 0; row < side; ++row) {
                const std::uint32_t* line = stamp.pixels + row * stamp.stride;
                int first = 0;
                int last = side;
                while (first < last && line[first] == 0)
                    ++first;
                while (last > first && line[last - 1] == 0)
                    --last;
                stamp.rows[std::size_t(row)] = {first, last};
            }
        }
        return stamp;
    }

private:
    QPen m_pen;
    int m_margin;
    std::vector<Stamp> m_stamps; // on the heap: workers' stacks may be small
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

// The pixels of the painter's own image, when stamps may be blended into
// them directly with the same result as drawImage.
struct DirectTarget {
    std::uint32_t* pixels = nullptr;
    qsizetype stride = 0; // pixels per row
    int width = 0;
    int height = 0;
};

// Premultiplied ARGB32, full opacity, and no clip or one rectangle that
// leaves the whole image drawable (a layer pass clips well outside its
// image). Writes go where the raster engine writes, the painter's buffer,
// never a detached copy. No pixels otherwise.
DirectTarget directTarget(const QPainter& painter)
{
    QPaintDevice* device = painter.device();
    if (device->devType() != QInternal::Image || painter.opacity() != 1.0
        || !painter.paintEngine()->systemClip().isEmpty())
        return {};
    const auto* image = static_cast<const QImage*>(device);
    if (image->format() != QImage::Format_ARGB32_Premultiplied)
        return {};
    if (painter.hasClipping()) {
        const QRegion clip = painter.clipRegion();
        const QRectF drawable = painter.deviceTransform().mapRect(QRectF(clip.boundingRect()));
        if (clip.rectCount() != 1 || !drawable.contains(QRectF(image->rect()).adjusted(-1, -1, 1, 1)))
            return {};
    }
    return {reinterpret_cast<std::uint32_t*>(const_cast<uchar*>(image->constBits())),
            image->bytesPerLine() / qsizetype(sizeof(std::uint32_t)), image->width(), image->height()};
}

// Source-over of a stamp at (x, y), clipped to the image: what the raster
// engine does for drawImage at an integer position, less its per-call setup,
// which dominates for a stamp of a few pixels.
void blendStamp(const DirectTarget& target, int x, int y, const Stamp& stamp)
{
    const int side = int(stamp.rows.size());
    const int rowBegin = std::max(0, -y);
    const int rowEnd = std::min(side, target.height - y);
    for (int row = rowBegin; row < rowEnd; ++row) {
        const int first = std::max(stamp.rows[std::size_t(row)].first, -x);
        const int last = std::min(stamp.rows[std::size_t(row)].second, target.width - x);
        const std::uint32_t* src = stamp.pixels + row * stamp.stride;
        std::uint32_t* dst = target.pixels + (y + row) * target.stride + x;
        for (int i = first; i < last; ++i) {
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
    // Where point i goes and with which stamp; false for points off the image.
    const auto place = [&](int i, int& x, int& y, const Stamp*& stamp) {
        const QPointF at = toDevice.map(points[i]);
        if (!(at.x() >= minX && at.x() <= maxX && at.y() >= minY && at.y() <= maxY))
            return false;
        const int qx = int(std::floor(at.x() * Steps + 0.5));
        const int qy = int(std::floor(at.y() * Steps + 0.5));
        const int ix = qx >= 0 ? qx / Steps : -((-qx + Steps - 1) / Steps);
        const int iy = qy >= 0 ? qy / Steps : -((-qy + Steps - 1) / Steps);
        stamp = &stamps.at(qx - ix * Steps, qy - iy * Steps);
        x = ix - margin;
        y = iy - margin;
        return true;
    };
    const DirectTarget direct = directTarget(painter);
    if (!direct.pixels) {
        painter.save();
        painter.resetTransform();
        int x = 0, y = 0;
        const Stamp* stamp = nullptr;
        for (int i = 0; i < count; ++i) {
            if (place(i, x, y, stamp))
                painter.drawImage(QPoint(x, y), stamp->image);
        }
        painter.restore();
        return true;
    }
    // Points land anywhere on the frame, so nearly every row of a stamp is a
    // cache miss: the next point's rows are fetched while this one blends.
    // The order of the points, and so every pixel, stays as it was.
    int x = 0, y = 0;
    const Stamp* stamp = nullptr;
    int next = 0;
    while (next < count && !place(next, x, y, stamp))
        ++next;
    while (next < count) {
        int nextX = 0, nextY = 0;
        const Stamp* nextStamp = nullptr;
        int following = next + 1;
        while (following < count && !place(following, nextX, nextY, nextStamp))
            ++following;
        if (nextStamp) {
            const int side = int(nextStamp->rows.size());
            const int column = std::clamp(nextX, 0, direct.width - 1);
            for (int row = std::max(0, -nextY), end = std::min(side, direct.height - nextY); row < end; ++row)
                __builtin_prefetch(direct.pixels + (nextY + row) * direct.stride + column, 1);
        }
        blendStamp(direct, x, y, *stamp);
        x = nextX;
        y = nextY;
        stamp = nextStamp;
        next = following;
    }
    return true;
}

} // namespace Vantrel::Viewer::Rendering
