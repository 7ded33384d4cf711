#pragma once

#include "vantrel.core_export.h"

#include <QString>

namespace Vantrel::Core::Shapes {

class GisShapePoint;

// Axis-aligned box. NaN in any field marks the empty extent; every
// comparison with NaN is false, so empty boxes contain and meet nothing.
class VANTREL_CORE_EXPORT GisExtent {
public:
    GisExtent();
    GisExtent(double x1, double y1, double x2, double y2);

    static GisExtent empty();

    double xMin() const { return m_xMin; }
    double yMin() const { return m_yMin; }
    double xMax() const { return m_xMax; }
    double yMax() const { return m_yMax; }

    double width() const { return m_xMax - m_xMin; }
    double height() const { return m_yMax - m_yMin; }

    GisShapePoint center() const;
    bool isEmpty() const;
    bool contains(const GisShapePoint& point) const;
    bool intersects(const GisExtent& other) const;
    GisExtent expand(const GisExtent& other) const;
    GisExtent inflate(double dx, double dy) const;
    QString toString() const;

private:
    double m_xMin;
    double m_yMin;
    double m_xMax;
    double m_yMax;
};

} // namespace Vantrel::Core::Shapes
