#pragma once

#include "core/foundation/shapes/GisShape.h"
#include "core/foundation/shapes/GisShapePoint.h"

#include <QList>

namespace Vantrel::Core::Shapes {

// Multi-part line. Parts are kept exactly as supplied (open, empty or
// single-point parts included) and shared between copies until written.
class VANTREL_CORE_EXPORT GisShapePolyline : public GisShape {
public:
    using Part = QList<GisShapePoint>;

    GisShapePolyline();
    GisShapePolyline(const GisShapePolyline& other);
    GisShapePolyline(GisShapePolyline&& other) noexcept;
    GisShapePolyline& operator=(const GisShapePolyline& other);
    GisShapePolyline& operator=(GisShapePolyline&& other) noexcept;
    ~GisShapePolyline() override;

    QList<Part>& parts() { return m_parts; }
    const QList<Part>& parts() const { return m_parts; }

    GisExtent extent() const override;
    bool isEmpty() const override;
    bool contains(const GisShapePoint& point, double tolerance) const override;
    std::unique_ptr<GisShape> clone() const override;
    std::unique_ptr<GisShape> simplify(double tolerance) const override;
    QString toWkt() const override;
    void fromWkt(const QString& text) override;
    QByteArray toWkb() const override;
    void fromWkb(const QByteArray& data) override;
    QString toGeoJson() const override;
    void fromGeoJson(const QString& text) override;

private:
    QList<Part> m_parts;
};

} // namespace Vantrel::Core::Shapes
