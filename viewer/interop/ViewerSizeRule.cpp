#include "viewer/interop/ViewerSizeRule.h"

#include "core/foundation/logging/Logger.h"
#include "viewer/render/FramePainting.h"

#include <QGuiApplication>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace Vantrel::Viewer::Interop {

namespace {

// X11 keeps window coordinates in 16 signed bits.
constexpr int kX11MaximumSide = 32767;

QString sizeText(qint64 width, qint64 height)
{
    return QStringLiteral("%1x%2").arg(width).arg(height);
}

} // namespace

int windowSystemMaximumSide()
{
    return QGuiApplication::platformName() == QLatin1String("xcb") ? kX11MaximumSide : QWIDGETSIZE_MAX;
}

QSize viewerSizeRule(int width, int height)
{
    return boundedWindowSize(width, height, windowSystemMaximumSide(), Rendering::kRenderFramePixelBudget,
                             QStringLiteral("viewer"), QStringLiteral("viewer.size.clamped"));
}

QSize boundedWindowSize(int width, int height, qint64 maximumSide, qint64 pixelBudget, const QString& channel,
                        const QString& event)
{
    const qint64 askedWidth = std::max(1, width);
    const qint64 askedHeight = std::max(1, height);
    const qint64 side = std::max<qint64>(1, maximumSide);
    const qint64 budget = std::max<qint64>(1, pixelBudget);
    qint64 w = std::min(askedWidth, side);
    qint64 h = std::min(askedHeight, side);
    if (w * h > budget) {
        const double factor = std::sqrt(double(budget) / (double(w) * double(h)));
        w = std::max<qint64>(1, qint64(std::floor(double(w) * factor)));
        h = std::max<qint64>(1, qint64(std::floor(double(h) * factor)));
        // Rounding may leave a few pixels over; take them off the longer side.
        while (w * h > budget) {
            if (w >= h)
                --w;
            else
                --h;
        }
    }
    if (w != askedWidth || h != askedHeight) {
        Core::Common::Logger::writeEvent(channel, event, Core::Common::LogLevel::Warning, -1,
                                         {{QStringLiteral("requested"), sizeText(askedWidth, askedHeight)},
                                          {QStringLiteral("applied"), sizeText(w, h)},
                                          {QStringLiteral("maximumSide"), QString::number(side)},
                                          {QStringLiteral("pixelBudget"), QString::number(budget)}});
    }
    return QSize(int(w), int(h));
}

} // namespace Vantrel::Viewer::Interop
