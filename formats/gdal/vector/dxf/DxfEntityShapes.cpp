#include "formats/gdal/vector/dxf/DxfEntityShapes.h"

#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"

#include <algorithm>
#include <cmath>

namespace Vantrel::Formats::Vector::Dxf::Detail {

using Core::Shapes::GisShape;
using Core::Shapes::GisShapePoint;
using Core::Shapes::GisShapePolygon;
using Core::Shapes::GisShapePolyline;

namespace {

constexpr double DegreesToRadians = 0.017453292519943295;
constexpr double CoordinateComparisonFactor = 1e12;
// Below this, adding whole turns to an end angle is exact enough and quick.
constexpr double SteppedAngleLimit = 1e6;

// Pairs 10/20 groups into points: a 10 holds its x until the next 20.
class PendingVertex {
public:
    // True when group k completed a point.
    bool feed(const DxfGroupSpan& groups, qsizetype k, DxfPoints& points)
    {
        double value = 0.0;
        const int code = groups.code(k);
        if (code == 10) {
            m_hasX = groups.valueDouble(k, m_x);
        } else if (code == 20 && m_hasX) {
            m_hasX = false;
            if (groups.valueDouble(k, value)) {
                points.append(GisShapePoint(m_x, value));
                return true;
            }
        }
        return false;
    }

private:
    bool m_hasX = false;
    double m_x = 0.0;
};

bool sameCoordinate(double p, double q)
{
    const double u = p + 1.0;
    const double v = q + 1.0;
    return std::abs(u - v) * CoordinateComparisonFactor <= std::min(std::abs(u), std::abs(v));
}

// The counter-clockwise sweep from start to end: the end angle is raised by
// whole turns until it is not below the start.
double arcSweep(double startDeg, double endDeg)
{
    if (startDeg <= endDeg)
        return endDeg - startDeg;
    if (std::abs(startDeg) <= SteppedAngleLimit && std::abs(endDeg) <= SteppedAngleLimit) {
        double end = endDeg;
        while (startDeg > end)
            end += 360.0;
        return end - startDeg;
    }
    // Far out, a step of 360 is lost in rounding (or takes too many steps):
    // the same sweep modulo a turn, from exact remainders.
    double sweep = std::fmod(std::fmod(endDeg, 360.0) - std::fmod(startDeg, 360.0), 360.0);
    if (sweep < 0.0)
        sweep += 360.0;
    return sweep;
}

void closeRing(DxfPoints& points)
{
    if (!samePoint(points.first(), points.last()))
        points.append(points.first());
}

// The first group with `code`, when its value is not empty.
QString firstValue(const DxfGroupSpan& groups, int code)
{
    // Empty is judged on the decoded, trimmed text: a value of only Unicode
    // white space (U+00A0, U+3000) adds no attribute.
    const qsizetype k = groups.indexOf(code);
    return k < 0 ? QString() : groups.value(k);
}

QString firstValue(const DxfGroupSpan& groups, int code, DxfSharedValues& shared)
{
    const qsizetype k = groups.indexOf(code);
    return k < 0 ? QString() : shared.value(groups, k);
}

} // namespace

std::unique_ptr<GisShape> buildEntityShape(const QString& type, const DxfGroupSpan& groups)
{
    if (type == QLatin1String("POINT") || type == QLatin1String("TEXT") || type == QLatin1String("MTEXT")) {
        if (const auto point = pointFromGroups(groups))
            return std::make_unique<GisShapePoint>(*point);
        return nullptr;
    }
    if (type == QLatin1String("LINE"))
        return lineFromGroups(groups);
    if (type == QLatin1String("LWPOLYLINE"))
        return polylineOrPolygon(lightweightPolylinePoints(groups), (groupInt(groups, 70, 0) & 1) != 0);
    if (type == QLatin1String("CIRCLE"))
        return circleFromGroups(groups);
    if (type == QLatin1String("ARC"))
        return arcFromGroups(groups);
    if (type == QLatin1String("HATCH"))
        return hatchFromGroups(groups);
    return nullptr;
}

std::optional<GisShapePoint> pointFromGroups(const DxfGroupSpan& groups)
{
    double x = 0.0;
    double y = 0.0;
    if (!groupDouble(groups, 10, x) || !groupDouble(groups, 20, y))
        return std::nullopt;
    return GisShapePoint(x, y);
}

std::unique_ptr<GisShape> lineFromGroups(const DxfGroupSpan& groups)
{
    double x1 = 0.0;
    double y1 = 0.0;
    double x2 = 0.0;
    double y2 = 0.0;
    if (!groupDouble(groups, 10, x1) || !groupDouble(groups, 20, y1) || !groupDouble(groups, 11, x2)
        || !groupDouble(groups, 21, y2))
        return nullptr;
    auto line = std::make_unique<GisShapePolyline>();
    line->parts().append(DxfPoints{GisShapePoint(x1, y1), GisShapePoint(x2, y2)});
    return line;
}

DxfPoints lightweightPolylinePoints(const DxfGroupSpan& groups)
{
    // Sized once (room for closing the ring): growing lists one point at a
    // time leaves freed blocks behind that slow every later allocation.
    qsizetype xs = 0;
    for (qsizetype k = 0; k < groups.size(); ++k)
        xs += groups.code(k) == 10 ? 1 : 0;
    DxfPoints points;
    points.reserve(xs + 1);
    PendingVertex pending;
    for (qsizetype k = 0; k < groups.size(); ++k)
        pending.feed(groups, k, points);
    return points;
}

std::unique_ptr<GisShape> circleFromGroups(const DxfGroupSpan& groups)
{
    double x = 0.0;
    double y = 0.0;
    double radius = 0.0;
    if (!groupDouble(groups, 10, x) || !groupDouble(groups, 20, y) || !groupDouble(groups, 40, radius))
        return nullptr;
    return polylineOrPolygon(arcPoints(x, y, radius, 0.0, 360.0, CircleSegments), true);
}

std::unique_ptr<GisShape> arcFromGroups(const DxfGroupSpan& groups)
{
    double x = 0.0;
    double y = 0.0;
    double radius = 0.0;
    double start = 0.0;
    double end = 0.0;
    if (!groupDouble(groups, 10, x) || !groupDouble(groups, 20, y) || !groupDouble(groups, 40, radius)
        || !groupDouble(groups, 50, start) || !groupDouble(groups, 51, end))
        return nullptr;
    return polylineOrPolygon(arcPoints(x, y, radius, start, end, ArcSegments), false);
}

DxfPoints arcPoints(double cx, double cy, double r, double startDeg, double endDeg, int n)
{
    if (!(r > 0.0) || n < 1)
        return {};
    const double sweep = arcSweep(startDeg, endDeg);
    DxfPoints points;
    points.reserve(n + 1);
    for (int k = 0; k <= n; ++k) {
        const double angle = (sweep * (double(k) / double(n)) + startDeg) * DegreesToRadians;
        const double x = cx + std::cos(angle) * r;
        const double y = cy + std::sin(angle) * r;
        // Huge radii, centres or sweeps can overflow; such an entity is unusable.
        if (!std::isfinite(x) || !std::isfinite(y))
            return {};
        points.append(GisShapePoint(x, y));
    }
    return points;
}

std::unique_ptr<GisShape> hatchFromGroups(const DxfGroupSpan& groups)
{
    auto polygon = std::make_unique<GisShapePolygon>();
    const qsizetype count = groups.size();
    qsizetype i = 0;
    while (i < count) {
        if (groups.code(i) != 93) {
            ++i;
            continue;
        }
        int wanted = 0;
        if (!groups.valueInt(i, wanted) || wanted < 3) {
            ++i;
            continue;
        }
        // The count only bounds the walk; what is reserved is bounded by the
        // groups left, two per point.
        DxfPoints ring;
        ring.reserve(std::min<qsizetype>(wanted, (count - i) / 2) + 1);
        PendingVertex pending;
        qsizetype j = i + 1;
        while (j < count && ring.size() < wanted) {
            pending.feed(groups, j, ring);
            ++j;
        }
        if (ring.size() >= 3) {
            closeRing(ring);
            polygon->parts().append(std::move(ring));
        }
        i = j + 1;
    }
    if (polygon->parts().isEmpty())
        return nullptr;
    return polygon;
}

std::unique_ptr<GisShape> polylineOrPolygon(DxfPoints points, bool closed)
{
    if (points.size() < 2)
        return nullptr;
    if (!closed || points.size() < 3) {
        auto line = std::make_unique<GisShapePolyline>();
        line->parts().append(std::move(points));
        return line;
    }
    closeRing(points);
    auto polygon = std::make_unique<GisShapePolygon>();
    polygon->parts().append(std::move(points));
    return polygon;
}

bool samePoint(const GisShapePoint& a, const GisShapePoint& b)
{
    return sameCoordinate(a.x(), b.x()) && sameCoordinate(a.y(), b.y());
}

void applyEntityAttributes(GisShape& shape, const QString& type, const DxfGroupSpan& groups,
                           DxfSharedValues& shared)
{
    const QString layer = firstValue(groups, 8, shared);
    const QString handle = firstValue(groups, 5);
    // Texts differ from entity to entity; pattern names repeat.
    QString textKey;
    QString text;
    if (type == QLatin1String("TEXT") || type == QLatin1String("MTEXT")) {
        textKey = QStringLiteral("text");
        text = firstValue(groups, 1);
    } else if (type == QLatin1String("HATCH")) {
        textKey = QStringLiteral("pattern");
        text = firstValue(groups, 1, shared);
    }
    // Sized once; inserted in the same order as ever, so the hash iterates alike.
    QHash<QString, QVariant>& attributes = shape.attributes();
    attributes.reserve(1 + qsizetype(!layer.isEmpty()) + qsizetype(!handle.isEmpty()) + qsizetype(!text.isEmpty()));
    attributes.insert(QStringLiteral("entity"), type);
    if (!layer.isEmpty())
        attributes.insert(QStringLiteral("layer"), layer);
    if (!handle.isEmpty())
        attributes.insert(QStringLiteral("handle"), handle);
    if (!text.isEmpty())
        attributes.insert(textKey, text);
}

} // namespace Vantrel::Formats::Vector::Dxf::Detail
