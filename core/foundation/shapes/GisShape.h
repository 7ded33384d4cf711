#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "core/foundation/shapes/GisShapeType.h"
#include "vantrel.core_export.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>

#include <memory>

namespace Vantrel::Core::Shapes {

class GisShapePoint;

// Abstract shape. Other libraries derive from this class and copy its
// values in their own code, so the field order and the order of the
// virtual functions below must not change.
class VANTREL_CORE_EXPORT GisShape {
public:
    GisShape(const GisShape& other) = default;
    GisShape& operator=(const GisShape& other) = default;

    int id() const { return m_id; }
    void setId(int id) { m_id = id; }
    GisShapeType shapeType() const { return m_shapeType; }

    QHash<QString, QVariant>& attributes() { return m_attributes; }
    const QHash<QString, QVariant>& attributes() const { return m_attributes; }

    virtual GisExtent extent() const = 0;
    virtual bool isEmpty() const = 0;
    virtual bool contains(const GisShapePoint& point, double tolerance) const = 0;
    virtual bool intersects(const GisExtent& extent) const;
    virtual std::unique_ptr<GisShape> clone() const;
    // An empty pointer means that the shape type has no simplified form.
    virtual std::unique_ptr<GisShape> simplify(double tolerance) const;
    virtual QString toWkt() const = 0;
    virtual void fromWkt(const QString& text) = 0;
    virtual QByteArray toWkb() const;
    virtual void fromWkb(const QByteArray& data);
    virtual QString toGeoJson() const;
    virtual void fromGeoJson(const QString& text);
    // Inline, so that destroying a long list of points costs no calls.
    virtual ~GisShape() = default;

protected:
    GisShape() = default;

    void setShapeType(GisShapeType type) { m_shapeType = type; }
    void copyAttributesTo(GisShape& target) const;

private:
    int m_id = 0;
    GisShapeType m_shapeType = GisShapeType::None;
    QHash<QString, QVariant> m_attributes;
};

} // namespace Vantrel::Core::Shapes
