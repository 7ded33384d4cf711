#include "viewer/interop/controls/GisScaleBar.h"

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "viewer/widget/GisViewer.h"

#include <QEvent>
#include <QPainter>

#include <cmath>
#include <limits>

namespace Vantrel::Viewer::Controls::ScaleBar {

namespace {

constexpr double MetersPerDegreeAtEquator = 111319.49079327357;
constexpr double Pi = 3.14159265358979323846;

} // namespace

GisScaleBar::GisScaleBar(QWidget* parent)
    : AnchoredControl(parent)
{
    setMinimumSize(120, 44);
    setAutoFillBackground(false);
}

GisScaleBar::~GisScaleBar() = default;

void GisScaleBar::setViewer(GisViewer* viewer)
{
    if (viewer == m_viewer.data())
        return;
    if (m_viewer)
        disconnect(m_viewer.data(), nullptr, this, nullptr);
    m_viewer = viewer;
    if (viewer) {
        connect(viewer, &GisViewer::visibleExtentChanged, this, [this] { update(); });
        connect(viewer, &GisViewer::viewChanged, this, [this] { update(); });
    }
    update();
}

void GisScaleBar::setLineColor(const QColor& color)
{
    if (color == m_lineColor)
        return;
    m_lineColor = color;
    update();
}

void GisScaleBar::setTextColor(const QColor& color)
{
    if (color == m_textColor)
        return;
    m_textColor = color;
    update();
}

void GisScaleBar::setMapBackgroundColor(const QColor& color)
{
    if (color == m_mapBackgroundColor)
        return;
    m_mapBackgroundColor = color;
    update();
}

QSize GisScaleBar::sizeHint() const
{
    return QSize(180, 52);
}

QSize GisScaleBar::minimumSizeHint() const
{
    return QSize(120, 44);
}

double GisScaleBar::metersPerPixel() const
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const GisViewer* viewer = m_viewer.data();
    if (!viewer)
        return nan;
    const GisExtent view = viewer->viewExtent();
    const int width = viewer->width();
    if (view.isEmpty() || width <= 0)
        return nan;
    const double unitsPerPixel = view.width() / width;
    if (!(unitsPerPixel > 0.0) || !std::isfinite(unitsPerPixel))
        return nan;
    double metersPerUnit = nan;
    if (const auto* system = viewer->coordinateSystem()) {
        if (system->isProjected())
            metersPerUnit = system->metersPerUnit().value_or(nan);
        else if (system->isGeographic())
            metersPerUnit = std::cos((view.yMax() + view.yMin()) / 2.0 * Pi / 180.0) * MetersPerDegreeAtEquator;
    }
    if (!(metersPerUnit > 0.0) || !std::isfinite(metersPerUnit))
        return nan;
    return metersPerUnit * unitsPerPixel;
}

double GisScaleBar::niceDistance(double value)
{
    if (!(value > 0.0) || !std::isfinite(value))
        return 0.0;
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    const double ratio = value / power;
    if (ratio >= 5.0)
        return 5.0 * power;
    if (ratio >= 2.0)
        return 2.0 * power;
    return power;
}

QString GisScaleBar::formatDistance(double meters)
{
    if (meters >= 1000.0) {
        const double km = meters / 1000.0;
        return km >= 10.0 ? QStringLiteral("%1 km").arg(km, 0, 'f', 0, QLatin1Char(' '))
                          : QStringLiteral("%1 km").arg(km, 0, 'g', 2, QLatin1Char(' '));
    }
    return QStringLiteral("%1 m").arg(meters, 0, 'f', meters >= 10.0 ? 0 : 1, QLatin1Char(' '));
}

ScaleBarMetrics GisScaleBar::calculateMetrics() const
{
    ScaleBarMetrics metrics;
    const double mpp = metersPerPixel();
    if (!(mpp > 0.0) || !std::isfinite(mpp))
        return metrics;
    const double available = std::max(width() - 24, 1);
    const double distance = niceDistance(available * 0.58 * mpp);
    const double length = distance / mpp;
    if (distance <= 0.0 || length <= 0.0 || length > available)
        return metrics;
    metrics.valid = true;
    metrics.distanceMeters = distance;
    metrics.lengthPixels = length;
    metrics.label = formatDistance(distance);
    return metrics;
}

void GisScaleBar::paintEvent(QPaintEvent*)
{
    const ScaleBarMetrics metrics = calculateMetrics();
    if (!metrics.valid)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(111, 131, 128, 120), 1));
    painter.setBrush(m_mapBackgroundColor);
    painter.drawRoundedRect(QRectF(rect().adjusted(0, 0, -1, -1)), 3, 3);

    QPen barPen(m_lineColor, 2);
    barPen.setCosmetic(true);
    painter.setPen(barPen);
    const double y = height() - 16;
    const double x0 = 12.0;
    const double x1 = 12.0 + metrics.lengthPixels;
    painter.drawLine(QPointF(x0, y), QPointF(x1, y));
    painter.drawLine(QPointF(x0, y - 8), QPointF(x0, y + 1));
    painter.drawLine(QPointF(x1, y - 8), QPointF(x1, y + 1));

    QFont font = painter.font();
    font.setPointSizeF(8.5);
    painter.setFont(font);
    painter.setPen(m_textColor);
    painter.drawText(QRectF(12, 7, width() - 24, 18), Qt::AlignLeft | Qt::AlignVCenter, metrics.label);
}

} // namespace Vantrel::Viewer::Controls::ScaleBar
