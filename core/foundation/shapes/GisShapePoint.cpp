#include "core/foundation/shapes/GisShapePoint.h"

#include "core/foundation/serialization/GisGeoJsonReader.h"
#include "core/foundation/serialization/GisGeoJsonWriter.h"
#include "core/foundation/serialization/GisWkbReader.h"
#include "core/foundation/serialization/GisWkbWriter.h"
#include "core/foundation/serialization/GisWktReader.h"
#include "core/foundation/serialization/GisWktWriter.h"
#include "core/foundation/serialization/JsonText.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace Vantrel::Core::Shapes {

namespace {
constexpr double PointBoxHalfSize = 1e-9;
}

GisExtent GisShapePoint::extent() const
{
    if (isEmpty())
        return GisExtent();
    return GisExtent(m_x - PointBoxHalfSize, m_y - PointBoxHalfSize, m_x + PointBoxHalfSize,
                     m_y + PointBoxHalfSize);
}

bool GisShapePoint::isEmpty() const
{
    return std::isnan(m_x) || std::isnan(m_y);
}

bool GisShapePoint::contains(const GisShapePoint& point, double tolerance) const
{
    const double dx = m_x - point.m_x;
    const double dy = m_y - point.m_y;
    // A NaN anywhere makes the comparison false.
    return std::sqrt(dx * dx + dy * dy) <= tolerance;
}

std::unique_ptr<GisShape> GisShapePoint::clone() const
{
    auto copy = std::make_unique<GisShapePoint>(m_x, m_y);
    copyAttributesTo(*copy);
    return copy;
}

QString GisShapePoint::toWkt() const
{
    if (isEmpty())
        return QStringLiteral("POINT EMPTY");
    return Serialization::Wkt::GisWktWriter::writePoint(*this);
}

void GisShapePoint::fromWkt(const QString& text)
{
    const GisShapePoint read = Serialization::Wkt::GisWktReader::readPoint(text);
    m_x = read.m_x;
    m_y = read.m_y;
    setShapeType(GisShapeType::Point);
}

QByteArray GisShapePoint::toWkb() const
{
    return Serialization::Wkb::GisWkbWriter::writePoint(*this);
}

void GisShapePoint::fromWkb(const QByteArray& data)
{
    const GisShapePoint read = Serialization::Wkb::GisWkbReader::readPoint(data);
    m_x = read.m_x;
    m_y = read.m_y;
    setShapeType(GisShapeType::Point);
}

QString GisShapePoint::toGeoJson() const
{
    return Serialization::GeoJson::GisGeoJsonWriter::writePointString(*this);
}

void GisShapePoint::fromGeoJson(const QString& text)
{
    // Text that is not a JSON object reads as an empty object, which then
    // fails on its missing type rather than with a parser message.
    const QJsonObject root = Vantrel::Core::Serialization::JsonText::parse(text.toUtf8()).object();
    const GisShapePoint read = Serialization::GeoJson::GisGeoJsonReader::readPoint(root);
    m_x = read.m_x;
    m_y = read.m_y;
    setShapeType(GisShapeType::Point);
}

} // namespace Vantrel::Core::Shapes
