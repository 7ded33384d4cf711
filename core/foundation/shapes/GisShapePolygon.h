#pragma once

#include "core/foundation/shapes/GisShape.h"
#include "core/foundation/shapes/GisShapePoint.h"

#include <QList>

namespace Vantrel::Core::Shapes {

// Area shape held as a flat list of rings: a multi-polygon becomes one
// polygon holding every ring. Which rings are outer rings and which are
// holes follows from their nesting, not from their order or winding.
class VANTREL_CORE_EXPORT GisShapePolygon : public GisShape {
public:
    using Ring = QList<GisShapePoint>;

    GisShapePolygon();
    GisShapePolygon(const GisShapePolygon& other);
    GisShapePolygon(GisShapePolygon&& other) noexcept;
    GisShapePolygon& operator=(const GisShapePolygon& other);
    GisShapePolygon& operator=(GisShapePolygon&& other) noexcept;
    ~GisShapePolygon() override;

    QList<Ring>& parts() { return m_parts; }
    const QList<Ring>& parts() const { return m_parts; }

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

    GisShapePoint centroid() const;
    GisShapePoint labelPoint() const;

private:
    static GisShapePoint calculatePolygonCentroid(const Ring& ring);
    static bool pointInPolygon(const GisShapePoint& point, const Ring& ring);
    double distanceToBoundary(const GisShapePoint& point) const;
    GisShapePoint findInteriorPoint() const;
    bool insideSomePart(const GisShapePoint& point) const;

    QList<Ring> m_parts;
};

} // namespace Vantrel::Core::Shapes
