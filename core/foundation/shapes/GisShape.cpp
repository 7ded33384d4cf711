#include "core/foundation/shapes/GisShape.h"

#include <stdexcept>

namespace Vantrel::Core::Shapes {

bool GisShape::intersects(const GisExtent& extent) const
{
    return this->extent().intersects(extent);
}

std::unique_ptr<GisShape> GisShape::clone() const
{
    return simplify(0.0);
}

std::unique_ptr<GisShape> GisShape::simplify(double /*tolerance*/) const
{
    return nullptr;
}

QByteArray GisShape::toWkb() const
{
    throw std::runtime_error("WKB serialization is not implemented for this shape type.");
}

void GisShape::fromWkb(const QByteArray& /*data*/)
{
    throw std::runtime_error("WKB deserialization is not implemented for this shape type.");
}

QString GisShape::toGeoJson() const
{
    throw std::runtime_error("GeoJSON serialization is not implemented for this shape type.");
}

void GisShape::fromGeoJson(const QString& /*text*/)
{
    throw std::runtime_error("GeoJSON deserialization is not implemented for this shape type.");
}

void GisShape::copyAttributesTo(GisShape& target) const
{
    target.m_id = m_id;
    if (&target == this)
        return;
    if (target.m_attributes.isEmpty()) {
        target.m_attributes = m_attributes; // shares the storage
        return;
    }
    for (auto it = m_attributes.cbegin(); it != m_attributes.cend(); ++it)
        target.m_attributes.insert(it.key(), it.value());
}

} // namespace Vantrel::Core::Shapes
