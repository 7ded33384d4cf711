#pragma once

#include "core/foundation/shapes/GisShape.h"

#include <limits>

namespace Vantrel::Core::Shapes {

// A point; NaN in x or y makes it the empty point.
class VANTREL_CORE_EXPORT GisShapePoint : public GisShape {
public:
    GisShapePoint() { setShapeType(GisShapeType::Point); }
    GisShapePoint(double x, double y)
        : m_x(x)
        , m_y(y)
    {
        setShapeType(GisShapeType::Point);
    }
    // Moving is copying: the source keeps its values.
    GisShapePoint(const GisShapePoint& other) = default;
    GisShapePoint& operator=(const GisShapePoint& other) = default;
    ~GisShapePoint() override = default;

    double x() const { return m_x; }
    double y() const { return m_y; }
    void setX(double x) { m_x = x; }
    void setY(double y) { m_y = y; }

    GisExtent extent() const override;
    bool isEmpty() const override;
    bool contains(const GisShapePoint& point, double tolerance) const override;
    std::unique_ptr<GisShape> clone() const override;
    QString toWkt() const override;
    void fromWkt(const QString& text) override;
    QByteArray toWkb() const override;
    void fromWkb(const QByteArray& data) override;
    QString toGeoJson() const override;
    void fromGeoJson(const QString& text) override;

private:
    double m_x = std::numeric_limits<double>::quiet_NaN();
    double m_y = std::numeric_limits<double>::quiet_NaN();
};

} // namespace Vantrel::Core::Shapes

// Points are stored by the million in part lists; none of their members
// depends on its own address, so lists may move them with memcpy.
Q_DECLARE_TYPEINFO(Vantrel::Core::Shapes::GisShapePoint, Q_RELOCATABLE_TYPE);
