#include "core/spatial/topology/GisTopologyPathFrame.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Vantrel::Core::Topology {

using Shapes::GisShapePoint;
using Shapes::GisShapePolygon;

namespace {

// The largest shifted coordinate lands in [2^19, 2^20).
constexpr int TargetExponent = 20;

struct Range {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();

    void add(double value)
    {
        low = std::min(low, value);
        high = std::max(high, value);
    }
    bool valid() const { return low <= high; }

    // A centre c with c/2 <= v <= 2c for every v of the range makes v - c
    // exact (Sterbenz); it exists when the range keeps one sign and spans
    // less than a factor four. Otherwise the range is near enough to the
    // origin relative to its size to stay unshifted.
    double exactCentre() const
    {
        if (low > 0.0 && high <= 4.0 * low)
            return std::clamp(low * 0.5 + high * 0.5, high * 0.5, low * 2.0);
        if (high < 0.0 && low >= 4.0 * high)
            return std::clamp(low * 0.5 + high * 0.5, high * 2.0, low * 0.5);
        return 0.0;
    }
};

} // namespace

GisTopologyPathFrame::GisTopologyPathFrame(const GisShapePolygon& a, const GisShapePolygon& b)
{
    Range xs;
    Range ys;
    for (const GisShapePolygon* polygon : {&a, &b}) {
        for (const auto& ring : polygon->parts()) {
            for (const GisShapePoint& p : ring) {
                if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
                    continue;
                xs.add(p.x());
                ys.add(p.y());
            }
        }
    }
    if (!xs.valid() || !ys.valid())
        return;
    m_centreX = xs.exactCentre();
    m_centreY = ys.exactCentre();
    // Shifting towards the origin never overflows.
    const double largest = std::max({std::fabs(xs.low - m_centreX), std::fabs(xs.high - m_centreX),
                                     std::fabs(ys.low - m_centreY), std::fabs(ys.high - m_centreY)});
    if (!(largest > 0.0) || !std::isfinite(largest))
        return;
    int exponent = 0;
    std::frexp(largest, &exponent);
    m_exponent = TargetExponent - exponent;
}

QPointF GisTopologyPathFrame::toFrame(const GisShapePoint& point) const
{
    return QPointF(std::ldexp(point.x() - m_centreX, m_exponent), std::ldexp(point.y() - m_centreY, m_exponent));
}

GisShapePoint GisTopologyPathFrame::fromFrame(double x, double y) const
{
    return GisShapePoint(std::ldexp(x, -m_exponent) + m_centreX, std::ldexp(y, -m_exponent) + m_centreY);
}

} // namespace Vantrel::Core::Topology
