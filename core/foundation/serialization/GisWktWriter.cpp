#include "core/foundation/serialization/GisWktWriter.h"

#include "core/foundation/serialization/GisNumberFormat.h"
#include "core/foundation/shapes/GisPartGeometry.h"

#include <string>

namespace Vantrel::Core::Serialization::Wkt {

using Shapes::GisPartGeometry;
using Shapes::GisShapePoint;

namespace {

// Builds the text as Latin-1 and widens it once at the end: numbers are
// formatted straight into a stack buffer, nothing is allocated per point.
class WktText {
public:
    explicit WktText(qsizetype pointCount) { m_text.reserve(static_cast<size_t>(32 + pointCount * 40)); }

    void append(const char* text, size_t length) { m_text.append(text, length); }
    template <size_t N>
    void append(const char (&literal)[N])
    {
        m_text.append(literal, N - 1);
    }

    void appendPoint(const GisShapePoint& point)
    {
        char buffer[2 * GisNumberFormat::MaxFixed16Length + 1];
        qsizetype length = GisNumberFormat::formatFixed16(point.x(), buffer);
        buffer[length++] = ' ';
        length += GisNumberFormat::formatFixed16(point.y(), buffer + length);
        m_text.append(buffer, static_cast<size_t>(length));
    }

    // "(x y, x y, ...)", closing the list first when asked to.
    void appendPointList(const QList<GisShapePoint>& points, bool close)
    {
        append("(");
        bool first = true;
        for (const GisShapePoint& point : points) {
            if (!first)
                append(", ");
            appendPoint(point);
            first = false;
        }
        if (close && GisPartGeometry::needsClosing(points)) {
            append(", ");
            appendPoint(points.first());
        }
        append(")");
    }

    QString toString() const { return QString::fromLatin1(m_text.data(), static_cast<qsizetype>(m_text.size())); }

private:
    std::string m_text;
};

qsizetype countPoints(const QList<QList<GisShapePoint>>& parts)
{
    qsizetype count = 0;
    for (const auto& part : parts)
        count += part.size() + 1;
    return count;
}

void appendParts(WktText& text, const QList<QList<GisShapePoint>>& parts, bool close)
{
    text.append("(");
    bool first = true;
    for (const auto& part : parts) {
        if (!first)
            text.append(", ");
        text.appendPointList(part, close);
        first = false;
    }
    text.append(")");
}

} // namespace

QString GisWktWriter::writePoint(const GisShapePoint& point)
{
    WktText text(1);
    text.append("POINT (");
    text.appendPoint(point);
    text.append(")");
    return text.toString();
}

QString GisWktWriter::writePolyline(const Shapes::GisShapePolyline& polyline)
{
    const auto& parts = polyline.parts();
    if (parts.isEmpty())
        return QStringLiteral("LINESTRING EMPTY");
    WktText text(countPoints(parts));
    if (parts.size() == 1) {
        text.append("LINESTRING ");
        text.appendPointList(parts.first(), false);
    } else {
        text.append("MULTILINESTRING ");
        appendParts(text, parts, false);
    }
    return text.toString();
}

QString GisWktWriter::writePolygon(const Shapes::GisShapePolygon& polygon)
{
    const auto& rings = polygon.parts();
    if (rings.isEmpty())
        return QStringLiteral("POLYGON EMPTY");
    WktText text(countPoints(rings));
    const QList<QList<qsizetype>> groups = GisPartGeometry::polygonGroups(rings);
    if (groups.size() <= 1) {
        // In the group's order: the outer ring first.
        QList<QList<GisShapePoint>> ordered;
        ordered.reserve(rings.size());
        for (qsizetype index : groups.value(0))
            ordered.append(rings[index]);
        text.append("POLYGON ");
        appendParts(text, ordered, true);
        return text.toString();
    }
    text.append("MULTIPOLYGON (");
    bool first = true;
    for (const auto& group : groups) {
        if (!first)
            text.append(", ");
        QList<QList<GisShapePoint>> members;
        members.reserve(group.size());
        for (qsizetype index : group)
            members.append(rings[index]);
        appendParts(text, members, true);
        first = false;
    }
    text.append(")");
    return text.toString();
}

} // namespace Vantrel::Core::Serialization::Wkt
