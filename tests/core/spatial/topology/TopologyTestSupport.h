#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"

#include <QList>

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

namespace TopologyTest {

using Vantrel::Core::Shapes::GisShape;
using Vantrel::Core::Shapes::GisShapePoint;
using Vantrel::Core::Shapes::GisShapePolygon;
using Vantrel::Core::Shapes::GisShapePolyline;
using Vantrel::Core::Shapes::GisExtent;
using Ring = QList<GisShapePoint>;

// A shape class the engine does not know: only its extent is usable.
class ForeignShape : public GisShape {
public:
    explicit ForeignShape(const GisExtent& extent = GisExtent(0, 0, 1, 1))
        : m_extent(extent)
    {
    }
    GisExtent extent() const override { return m_extent; }
    bool isEmpty() const override { return false; }
    bool contains(const GisShapePoint&, double) const override { return false; }
    QString toWkt() const override { return {}; }
    void fromWkt(const QString&) override {}

private:
    GisExtent m_extent;
};
using Coordinates = std::initializer_list<std::pair<double, double>>;

inline Ring ring(Coordinates coordinates)
{
    Ring points;
    for (const auto& [x, y] : coordinates)
        points.append(GisShapePoint(x, y));
    return points;
}

inline GisShapePolygon polygon(std::initializer_list<Coordinates> rings)
{
    GisShapePolygon shape;
    for (const Coordinates& r : rings)
        shape.parts().append(ring(r));
    return shape;
}

inline GisShapePolyline polyline(std::initializer_list<Coordinates> parts)
{
    GisShapePolyline shape;
    for (const Coordinates& p : parts)
        shape.parts().append(ring(p));
    return shape;
}

// Shape points have no equality; tests compare plain coordinate lists.
using Coordinate = std::pair<double, double>;

inline std::vector<Coordinate> xy(const Ring& r)
{
    std::vector<Coordinate> out;
    for (const GisShapePoint& p : r)
        out.emplace_back(p.x(), p.y());
    return out;
}

inline std::vector<std::vector<Coordinate>> xy(const QList<Ring>& parts)
{
    std::vector<std::vector<Coordinate>> out;
    for (const Ring& r : parts)
        out.push_back(xy(r));
    return out;
}

// Closed axis-aligned square ring, counter-clockwise unless asked otherwise.
inline Ring squareRing(double x0, double y0, double side, bool counterClockwise = true)
{
    Ring r{GisShapePoint(x0, y0), GisShapePoint(x0 + side, y0), GisShapePoint(x0 + side, y0 + side),
           GisShapePoint(x0, y0 + side), GisShapePoint(x0, y0)};
    if (!counterClockwise)
        std::reverse(r.begin(), r.end());
    return r;
}

inline GisShapePolygon square(double x0, double y0, double side, bool counterClockwise = true)
{
    GisShapePolygon shape;
    shape.parts().append(squareRing(x0, y0, side, counterClockwise));
    return shape;
}

// Shoelace area shifted to the first vertex (keeps precision at large
// coordinates); positive for counter-clockwise rings.
inline double signedArea(const Ring& r)
{
    if (r.size() < 3)
        return 0.0;
    const double x0 = r.front().x();
    const double y0 = r.front().y();
    double sum = 0.0;
    for (qsizetype i = 0; i < r.size(); ++i) {
        const GisShapePoint& p = r[i];
        const GisShapePoint& q = r[(i + 1) % r.size()];
        sum += (p.x() - x0) * (q.y() - y0) - (q.x() - x0) * (p.y() - y0);
    }
    return 0.5 * sum;
}

} // namespace TopologyTest
