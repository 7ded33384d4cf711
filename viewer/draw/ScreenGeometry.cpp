#include "viewer/draw/ScreenGeometry.h"

#include "viewer/draw/PolygonClipping.h"

#include "core/foundation/coordinatesystems/CoordinateTransformer.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>
#include <vector>

namespace Vantrel::Viewer::ScreenGeometry {

using Core::CoordinateSystems::CoordinateTransformer;
using Core::Shapes::GisShapePoint;

namespace {

// The point in the view's system, or false when the transformer refuses it:
// drawing it at its layer numbers would put it far from where it belongs.
bool transformedPoint(const CoordinateTransformer& transformer, const GisShapePoint& source, double& x, double& y)
{
    try {
        const GisShapePoint point = transformer.transform(source);
        if (point.isEmpty() || !std::isfinite(point.x()) || !std::isfinite(point.y()))
            return false;
        x = point.x();
        y = point.y();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool sourcePoint(const GisShapePoint& source, const CoordinateTransformer* transformer, double& x, double& y)
{
    if (transformer)
        return transformedPoint(*transformer, source, x, y);
    if (source.isEmpty())
        return false;
    x = source.x();
    y = source.y();
    return true;
}

double squaredLength(const QPointF& d)
{
    return d.x() * d.x() + d.y() * d.y();
}

QString number17(double value)
{
    return QString::number(value, 'g', 17);
}

QString identity(const void* object)
{
    return QString::number(reinterpret_cast<quintptr>(object));
}

} // namespace

bool viewPoint(const GisShapePoint& point, const CoordinateTransformer* transformer, double& x, double& y)
{
    return sourcePoint(point, transformer, x, y) && std::isfinite(x) && std::isfinite(y);
}

QPolygonF simplifyScreenPoints(const QPolygonF& points, double tolerance, bool closed)
{
    if (points.size() < 13 || !(tolerance > 0.0))
        return points;
    qsizetype m = points.size();
    bool hadClosingPoint = false;
    if (closed && points.first() == points.last()) {
        --m;
        hadClosingPoint = true;
    }
    if (m < 3)
        return points;

    std::vector<unsigned char> keep(static_cast<size_t>(m), 0);
    keep.front() = 1;
    keep.back() = 1;
    std::vector<std::pair<qsizetype, qsizetype>> stack;
    stack.reserve(static_cast<size_t>(std::min<qsizetype>(m, 256)));
    stack.emplace_back(0, m - 1);
    const double t2 = tolerance * tolerance;
    const QPointF* p = points.constData();

    while (!stack.empty()) {
        const auto [s, e] = stack.back();
        stack.pop_back();
        if (s + 1 >= e)
            continue;
        const QPointF a = p[s];
        const QPointF d = p[e] - a;
        const double length2 = squaredLength(d);
        double farthest = 0.0;
        qsizetype k = -1;
        for (qsizetype i = s + 1; i < e; ++i) {
            const QPointF ap = p[i] - a;
            double d2;
            if (length2 == 0.0) {
                d2 = squaredLength(ap);
            } else {
                const double u = std::clamp((ap.x() * d.x() + ap.y() * d.y()) / length2, 0.0, 1.0);
                d2 = squaredLength(ap - u * d);
            }
            // Strict: of equal distances the lowest index wins; 0 never qualifies.
            if (d2 > farthest) {
                farthest = d2;
                k = i;
            }
        }
        if (k < 0 || !(farthest > t2))
            continue;
        keep[static_cast<size_t>(k)] = 1;
        stack.emplace_back(s, k);
        stack.emplace_back(k, e);
    }

    QPolygonF result;
    result.reserve(m + 1);
    for (qsizetype i = 0; i < m; ++i) {
        if (keep[static_cast<size_t>(i)])
            result.append(p[i]);
    }
    if (!closed)
        return result;
    if (result.size() <= 2)
        return points;
    if (hadClosingPoint)
        result.append(result.first());
    return result;
}

QPolygonF buildScreenPartBulk(const QList<GisShapePoint>& points, int start, int end, const ScreenMapping& mapping,
    const CoordinateTransformer* transformer, bool useTransformer, double minimumPointDistance, bool closed,
    double tolerance)
{
    const qsizetype count = points.size();
    const qsizetype first = std::clamp<qsizetype>(start, 0, count);
    const qsizetype last = std::clamp<qsizetype>(end, first, count);
    if (first >= last)
        return {};

    QPolygonF out;
    out.reserve(last - first + (closed ? 1 : 0));
    const double d2 = minimumPointDistance * minimumPointDistance;
    const CoordinateTransformer* active = useTransformer ? transformer : nullptr;
    const GisShapePoint* previous = nullptr;
    for (qsizetype i = first; i < last; ++i) {
        const GisShapePoint& source = points[i];
        if (i != first && i != last - 1 && previous && d2 > 0.0) {
            const double dx = source.x() - previous->x();
            const double dy = source.y() - previous->y();
            if (dx * dx + dy * dy < d2)
                continue;
        }
        double x = 0.0;
        double y = 0.0;
        if (!sourcePoint(source, active, x, y))
            continue;
        const QPointF screen = mapping.map(x, y);
        if (out.isEmpty() || !(screen == out.last()))
            out.append(screen);
        previous = &source;
    }
    if (closed && out.size() >= 3 && !(out.first() == out.last()))
        out.append(out.first());
    const double effective = tolerance > 0.0 ? tolerance : (closed ? 0.75 : 0.35);
    return simplifyScreenPoints(out, effective, closed);
}

QPolygonF buildSimplifiedScreenPart(const QList<GisShapePoint>& points, const ScreenMapping& mapping,
    const CoordinateTransformer* transformer, double minimumScreenDistance, bool closed)
{
    if (points.isEmpty())
        return {};
    QPolygonF out;
    out.reserve(points.size());
    qsizetype n = points.size();
    // Exact, not fuzzy: only a repeated closing point is folded.
    if (closed && n >= 3 && points.first().x() == points.last().x() && points.first().y() == points.last().y())
        --n;
    const double d2 = minimumScreenDistance * minimumScreenDistance;
    for (qsizetype i = 0; i < n; ++i) {
        double x = 0.0;
        double y = 0.0;
        if (!sourcePoint(points[i], transformer, x, y))
            continue;
        const QPointF screen = mapping.map(x, y);
        if (out.isEmpty()) {
            out.append(screen);
        } else if (!closed && i == n - 1) {
            if (!(screen == out.last()))
                out.append(screen);
        } else if (squaredLength(screen - out.last()) >= d2) {
            out.append(screen);
        }
    }
    if (closed) {
        if (out.size() < 3)
            return out;
        out.append(out.first());
    }
    return simplifyScreenPoints(out, minimumScreenDistance, closed);
}

QPolygonF clipPolygonAgainstEdge(const QPolygonF& polygon, const Rendering::ClipEdge& edge)
{
    if (polygon.isEmpty())
        return {};
    QList<QPointF> out;
    out.reserve(polygon.size() + 4);
    QPointF s = polygon.last();
    bool sInside = edge.inside(s);
    for (const QPointF& e : polygon) {
        const bool eInside = edge.inside(e);
        if (eInside) {
            if (!sInside)
                Rendering::appendDistinctPoint(out, edge.intersection(s, e));
            out.append(e);
        } else if (sInside) {
            Rendering::appendDistinctPoint(out, edge.intersection(s, e));
        }
        s = e;
        sInside = eInside;
    }
    return QPolygonF(std::move(out));
}

QPolygonF clipPolygonToRect(const QPolygonF& polygon, const QRectF& rect)
{
    // An inverted rectangle is the same area: test it normalised.
    const QRectF r = rect.normalized();
    if (polygon.size() < 3 || r.isEmpty())
        return {};
    QPolygonF work = polygon;
    if (work.first() == work.last())
        work.removeLast();
    if (work.size() <= 2)
        return {};
    work = clipPolygonAgainstEdge(work, Rendering::leftClipEdge(r.left()));
    work = clipPolygonAgainstEdge(work, Rendering::rightClipEdge(r.right()));
    work = clipPolygonAgainstEdge(work, Rendering::topClipEdge(r.top()));
    work = clipPolygonAgainstEdge(work, Rendering::bottomClipEdge(r.bottom()));
    if (work.size() > 2 && !(work.first() == work.last()))
        work.append(work.first());
    if (work.size() < 4)
        return {};
    return work;
}

QString screenGeometryCacheTransformKey(const void* layer, const void* layerCoordinateSystem,
    const void* viewCoordinateSystem, const QSize& size, const Core::Shapes::GisExtent& extent, double scale,
    double horizontalPadding, double verticalPadding)
{
    const QString extentText = extent.isEmpty()
        ? QStringLiteral("empty")
        : QStringLiteral("%1,%2,%3,%4")
              .arg(number17(extent.xMin()), number17(extent.yMin()), number17(extent.xMax()), number17(extent.yMax()));
    return QStringLiteral("%1|%2|%3|%4x%5|%6|%7|%8|%9")
        .arg(identity(layer), identity(layer ? layerCoordinateSystem : nullptr), identity(viewCoordinateSystem),
            QString::number(size.width()), QString::number(size.height()), extentText, number17(scale),
            number17(horizontalPadding), number17(verticalPadding));
}

QString screenGeometryCachePartKey(const QString& baseKey, int recordId, int partIndex, int start, int end,
    bool closed, double simplifyTolerance, double pointDistance)
{
    return QStringLiteral("%1|r%2|p%3|%4:%5|c%6|st%7|pt%8")
        .arg(baseKey, QString::number(recordId), QString::number(partIndex), QString::number(start),
            QString::number(end), closed ? QStringLiteral("1") : QStringLiteral("0"), number17(simplifyTolerance),
            number17(pointDistance));
}

} // namespace Vantrel::Viewer::ScreenGeometry
