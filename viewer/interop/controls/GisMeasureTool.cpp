#include "viewer/interop/controls/GisMeasureTool.h"

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "viewer/widget/GisViewer.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace Vantrel::Viewer::Controls::Measure {

namespace {

constexpr double EarthRadius = 6378137.0;
constexpr double MetersPerDegreeOfLatitude = 111319.49079327357;
constexpr double Pi = 3.14159265358979323846;
constexpr double DegreesToRadians = Pi / 180.0;

// "%1" with 'f' and 1 decimal from 10 up, else 2 decimals.
QString smallValue(const QString& pattern, double value)
{
    return pattern.arg(value, 0, 'f', value >= 10.0 ? 1 : 2, QLatin1Char(' '));
}

// "%1" with 'f' and 1 decimal from 10 up, else 3 significant digits.
QString largeValue(const QString& pattern, double value)
{
    return value >= 10.0 ? pattern.arg(value, 0, 'f', 1, QLatin1Char(' '))
                         : pattern.arg(value, 0, 'g', 3, QLatin1Char(' '));
}

QPen cosmeticPen(const QColor& color, double width, Qt::PenCapStyle cap)
{
    QPen pen(color, width, Qt::SolidLine, cap, Qt::RoundJoin);
    pen.setCosmetic(true);
    return pen;
}

} // namespace

GisMeasureTool::GisMeasureTool(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground, true);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAutoFillBackground(false);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    hide();
    if (auto* viewer = dynamic_cast<GisViewer*>(parent))
        setViewer(viewer);
    else if (parent)
        parent->installEventFilter(this);
}

GisMeasureTool::~GisMeasureTool() = default;

void GisMeasureTool::setViewer(GisViewer* viewer)
{
    if (viewer == m_viewer.data())
        return;
    if (m_viewer) {
        m_viewer->removeEventFilter(this);
        disconnect(m_viewer.data(), nullptr, this, nullptr);
    }
    m_viewer = viewer;
    if (viewer) {
        if (parentWidget() != viewer) {
            // Re-parenting hides a widget; an active tool stays shown.
            setParent(viewer, windowFlags());
            setVisible(m_active);
        }
        viewer->installEventFilter(this);
        connect(viewer, &GisViewer::visibleExtentChanged, this, [this] { update(); });
        connect(viewer, &GisViewer::viewChanged, this, [this] { update(); });
        updateOverlayGeometry();
        raise();
    }
    update();
}

void GisMeasureTool::updateOverlayGeometry()
{
    if (!m_viewer)
        return;
    setGeometry(m_viewer->rect());
    raise();
}

bool GisMeasureTool::eventFilter(QObject* watched, QEvent* event)
{
    if (m_viewer && watched == m_viewer.data() && event->type() == QEvent::Resize)
        updateOverlayGeometry();
    return QWidget::eventFilter(watched, event);
}

void GisMeasureTool::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    setVisible(active);
    setCursor(active ? Qt::CrossCursor : Qt::ArrowCursor);
    if (active) {
        updateOverlayGeometry();
        raise();
        setFocus(Qt::OtherFocusReason);
    } else {
        m_hasPreview = false;
    }
    update();
}

void GisMeasureTool::setMode(GisMeasureMode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    clear();
}

void GisMeasureTool::startDistance()
{
    setMode(GisMeasureMode::Distance);
    clear();
    setActive(true);
}

void GisMeasureTool::startArea()
{
    setMode(GisMeasureMode::Area);
    clear();
    setActive(true);
}

void GisMeasureTool::clear()
{
    m_points.clear();
    m_hasPreview = false;
    m_finished = false;
    update();
}

void GisMeasureTool::finish()
{
    closeMeasurement();
}

void GisMeasureTool::closeMeasurement()
{
    m_hasPreview = false;
    m_finished = true;
    update();
}

double GisMeasureTool::totalDistance() const
{
    return pathDistance(m_points);
}

double GisMeasureTool::area() const
{
    return polygonArea(m_points);
}

void GisMeasureTool::setLineColor(const QColor& color)
{
    if (color == m_lineColor)
        return;
    m_lineColor = color;
    update();
}

void GisMeasureTool::setFillColor(const QColor& color)
{
    if (color == m_fillColor)
        return;
    m_fillColor = color;
    update();
}

void GisMeasureTool::setTextColor(const QColor& color)
{
    if (color == m_textColor)
        return;
    m_textColor = color;
    update();
}

void GisMeasureTool::setLabelBackgroundColor(const QColor& color)
{
    if (color == m_labelBackgroundColor)
        return;
    m_labelBackgroundColor = color;
    update();
}

void GisMeasureTool::mousePressEvent(QMouseEvent* event)
{
    if (m_active && m_viewer) {
        if (event->button() == Qt::LeftButton) {
            if (m_finished)
                clear();
            addPoint(event->position());
            setFocus(Qt::MouseFocusReason);
            event->accept();
            return;
        }
        if (event->button() == Qt::RightButton) {
            closeMeasurement();
            event->accept();
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

void GisMeasureTool::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (m_active && event->button() == Qt::LeftButton) {
        closeMeasurement();
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void GisMeasureTool::mouseMoveEvent(QMouseEvent* event)
{
    if (m_active && m_viewer) {
        updatePreviewPoint(event->position());
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void GisMeasureTool::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        clear();
        event->accept();
        return;
    case Qt::Key_Backspace:
        if (!m_points.isEmpty()) {
            m_points.removeLast();
            m_finished = false;
            update();
            event->accept();
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        closeMeasurement();
        event->accept();
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void GisMeasureTool::addPoint(const QPointF& screenPoint)
{
    if (!m_viewer)
        return;
    m_points.append(m_viewer->screenToWorld(screenPoint));
    m_hasPreview = false;
    m_finished = false;
    update();
}

void GisMeasureTool::updatePreviewPoint(const QPointF& screenPoint)
{
    if (!m_viewer || m_points.isEmpty() || m_finished)
        return;
    m_previewPoint = m_viewer->screenToWorld(screenPoint);
    m_hasPreview = true;
    update();
}

QList<GisMeasureTool::GisShapePoint> GisMeasureTool::displayPoints() const
{
    QList<GisShapePoint> points = m_points;
    if (m_hasPreview && !m_finished && !m_points.isEmpty())
        points.append(m_previewPoint);
    return points;
}

QPolygonF GisMeasureTool::screenPoints(const QList<GisShapePoint>& points) const
{
    QPolygonF screen;
    if (!m_viewer)
        return screen;
    for (const GisShapePoint& point : points)
        screen.append(m_viewer->worldToScreen(point));
    return screen;
}

double GisMeasureTool::projectedMetersPerUnit() const
{
    const auto* system = m_viewer ? m_viewer->coordinateSystem() : nullptr;
    if (!system || !system->isProjected())
        return 0.0;
    const double value = system->metersPerUnit().value_or(0.0);
    return value > 0.0 && std::isfinite(value) ? value : 0.0;
}

bool GisMeasureTool::viewerIsGeographic() const
{
    const auto* system = m_viewer ? m_viewer->coordinateSystem() : nullptr;
    return system && system->isGeographic();
}

double GisMeasureTool::projectedDistance(const GisShapePoint& a, const GisShapePoint& b, double factor)
{
    return std::hypot(b.x() - a.x(), b.y() - a.y()) * factor;
}

double GisMeasureTool::geographicDistance(const GisShapePoint& a, const GisShapePoint& b)
{
    double dLon = b.x() - a.x();
    if (dLon > 180.0)
        dLon -= 360.0;
    else if (dLon < -180.0)
        dLon += 360.0;
    const double dLat = (b.y() - a.y()) * DegreesToRadians;
    const double lat1 = a.y() * DegreesToRadians;
    const double lat2 = b.y() * DegreesToRadians;
    const double sinLat = std::sin(dLat / 2.0);
    const double sinLon = std::sin(dLon * DegreesToRadians / 2.0);
    const double h = sinLat * sinLat + std::cos(lat1) * std::cos(lat2) * sinLon * sinLon;
    return 2.0 * EarthRadius * std::asin(std::min(std::sqrt(h), 1.0));
}

double GisMeasureTool::segmentDistance(const GisShapePoint& a, const GisShapePoint& b, bool* metric) const
{
    const double factor = projectedMetersPerUnit();
    bool isMetric = true;
    double distance = 0.0;
    if (factor > 0.0)
        distance = projectedDistance(a, b, factor);
    else if (viewerIsGeographic())
        distance = geographicDistance(a, b);
    else {
        distance = projectedDistance(a, b, 1.0);
        isMetric = false;
    }
    if (metric)
        *metric = isMetric;
    return distance;
}

double GisMeasureTool::pathDistance(const QList<GisShapePoint>& points) const
{
    if (points.size() < 2)
        return 0.0;
    double total = 0.0;
    for (int i = 1; i < points.size(); ++i)
        total += segmentDistance(points.at(i - 1), points.at(i), nullptr);
    if (m_mode == GisMeasureMode::Area && points.size() >= 3)
        total += segmentDistance(points.last(), points.first(), nullptr);
    return total;
}

double GisMeasureTool::rawArea(const QList<GisShapePoint>& points)
{
    if (points.size() < 3)
        return 0.0;
    double sum = 0.0;
    for (int i = 0; i < points.size(); ++i) {
        const GisShapePoint& p = points.at(i);
        const GisShapePoint& q = points.at((i + 1) % points.size());
        sum += q.y() * p.x() - q.x() * p.y();
    }
    return std::abs(sum) / 2.0;
}

double GisMeasureTool::projectedArea(const QList<GisShapePoint>& points, double factor)
{
    return rawArea(points) * factor;
}

double GisMeasureTool::geographicArea(const QList<GisShapePoint>& points)
{
    if (points.size() < 3)
        return 0.0;
    double meanLatitude = 0.0;
    for (const GisShapePoint& point : points)
        meanLatitude += point.y();
    meanLatitude /= points.size();
    const double xScale = EarthRadius * std::cos(meanLatitude * DegreesToRadians) * DegreesToRadians;
    QList<GisShapePoint> metres;
    metres.reserve(points.size());
    for (const GisShapePoint& point : points)
        metres.append(GisShapePoint(point.x() * xScale, point.y() * MetersPerDegreeOfLatitude));
    return rawArea(metres);
}

double GisMeasureTool::polygonArea(const QList<GisShapePoint>& points) const
{
    if (points.size() < 3)
        return 0.0;
    const double factor = projectedMetersPerUnit();
    if (factor > 0.0)
        return projectedArea(points, factor * factor);
    if (viewerIsGeographic())
        return geographicArea(points);
    return rawArea(points);
}

bool GisMeasureTool::usesMetricDistance() const
{
    const auto* system = m_viewer ? m_viewer->coordinateSystem() : nullptr;
    return system && (system->isProjected() || system->isGeographic());
}

bool GisMeasureTool::usesMetricArea() const
{
    return usesMetricDistance();
}

QString GisMeasureTool::formatDistance(double value) const
{
    if (!usesMetricDistance())
        return smallValue(QStringLiteral("%1 map units"), value);
    if (value >= 1000.0)
        return largeValue(QStringLiteral("%1 km"), value / 1000.0);
    return smallValue(QStringLiteral("%1 m"), value);
}

QString GisMeasureTool::formatArea(double value) const
{
    if (!usesMetricDistance())
        return smallValue(QStringLiteral("%1 map units^2"), value);
    if (value >= 1000000.0)
        return largeValue(QStringLiteral("%1 km2"), value / 1000000.0);
    return smallValue(QStringLiteral("%1 m2"), value);
}

QString GisMeasureTool::resultText() const
{
    const QList<GisShapePoint> points = displayPoints();
    if (m_mode == GisMeasureMode::Area) {
        const double polygon = polygonArea(points);
        if (polygon <= 0.0)
            return {};
        return formatArea(polygon) + QLatin1Char('\n')
            + QStringLiteral("Perimeter: %2").arg(formatDistance(pathDistance(points)));
    }
    const double distance = pathDistance(points);
    return distance <= 0.0 ? QString() : formatDistance(distance);
}

QPointF GisMeasureTool::labelAnchor(const QPolygonF& points) const
{
    if (points.isEmpty())
        return QPointF(0, 0);
    if (m_mode == GisMeasureMode::Distance)
        return points.last();
    return points.boundingRect().center();
}

void GisMeasureTool::drawDistance(QPainter& painter, const QPolygonF& points) const
{
    if (points.size() < 2)
        return;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(cosmeticPen(QColor(255, 255, 255, 230), 5, Qt::RoundCap));
    painter.drawPolyline(points);
    painter.setPen(cosmeticPen(m_lineColor, 2.4, Qt::RoundCap));
    painter.drawPolyline(points);
}

void GisMeasureTool::drawArea(QPainter& painter, const QPolygonF& points) const
{
    if (points.size() < 2)
        return;
    const QPen halo = cosmeticPen(QColor(255, 255, 255, 230), 5, Qt::SquareCap);
    const QPen line = cosmeticPen(m_lineColor, 2.2, Qt::SquareCap);
    if (points.size() >= 3) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fillColor);
        painter.drawPolygon(points, Qt::OddEvenFill);
    }
    painter.setBrush(Qt::NoBrush);
    for (const QPen& pen : {halo, line}) {
        painter.setPen(pen);
        if (points.size() == 2)
            painter.drawPolyline(points);
        else
            painter.drawPolygon(points);
    }
}

void GisMeasureTool::drawVertices(QPainter& painter, const QPolygonF& points) const
{
    QPen pen(m_lineColor.darker(130), 1.3);
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.setBrush(m_vertexFillColor);
    for (const QPointF& point : points)
        painter.drawEllipse(point, 4.0, 4.0);
}

void GisMeasureTool::drawLabel(QPainter& painter, const QPointF& anchor, const QString& text) const
{
    QFont font = painter.font();
    font.setPointSizeF(8.5);
    painter.setFont(font);
    const QRect textRect =
        QFontMetrics(font).boundingRect(QRect(0, 0, 260, 80), Qt::AlignLeft | Qt::AlignVCenter, text);
    const int boxWidth = textRect.width() + 16;
    const int boxHeight = textRect.height() + 10;
    int x = int(std::lround(anchor.x() + 12));
    int y = int(std::lround(anchor.y() - boxHeight - 12));
    x = std::clamp(x, 4, std::max(4, width() - boxWidth - 4));
    y = std::clamp(y, 4, std::max(4, height() - boxHeight - 4));
    const QRectF box(x, y, boxWidth, boxHeight);
    painter.setPen(QPen(QColor(111, 131, 128, 135), 1));
    painter.setBrush(m_labelBackgroundColor);
    painter.drawRoundedRect(box, 4, 4);
    painter.setPen(m_textColor);
    painter.drawText(box.adjusted(8, 5, -8, -5), Qt::AlignLeft | Qt::AlignVCenter, text);
}

void GisMeasureTool::paintEvent(QPaintEvent*)
{
    if (!m_active || !m_viewer || m_points.isEmpty())
        return;
    const QPolygonF screen = screenPoints(displayPoints());
    if (screen.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (m_mode == GisMeasureMode::Area)
        drawArea(painter, screen);
    else
        drawDistance(painter, screen);
    drawVertices(painter, screen);
    const QString text = resultText();
    if (!text.isEmpty())
        drawLabel(painter, labelAnchor(screen), text);
}

} // namespace Vantrel::Viewer::Controls::Measure
