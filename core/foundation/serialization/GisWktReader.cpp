#include "core/foundation/serialization/GisWktReader.h"

#include <QLocale>
#include <QStringView>

#include <stdexcept>
#include <utility>

namespace Vantrel::Core::Serialization::Wkt {

using Shapes::GisShape;
using Shapes::GisShapePoint;
using Shapes::GisShapePolygon;
using Shapes::GisShapePolyline;

namespace {

using PointList = QList<GisShapePoint>;

[[noreturn]] void fail(QLatin1StringView pattern, QStringView text)
{
    throw std::runtime_error(QString(pattern).arg(text).toStdString());
}

[[noreturn]] void failPointEmpty()
{
    throw std::runtime_error("POINT EMPTY is not supported because GisShapePoint requires a point.");
}

// The characters of the regular expression \s without Unicode properties.
bool isWktSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

bool endsWithEmpty(QStringView text)
{
    return text.trimmed().endsWith(u"EMPTY", Qt::CaseInsensitive);
}

QStringView extractContentView(QStringView text)
{
    const qsizetype open = text.indexOf(u'(');
    const qsizetype close = text.lastIndexOf(u')');
    if (open < 0 || close < 0 || open >= close)
        fail(QLatin1StringView("Invalid WKT: %1"), text);
    return text.sliced(open + 1, close - open - 1).trimmed();
}

QStringView trimOuterParenthesesView(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    if (trimmed.size() >= 2 && trimmed.startsWith(u'(') && trimmed.endsWith(u')'))
        return trimmed.sliced(1, trimmed.size() - 2).trimmed();
    return trimmed;
}

// Next run of non-blank characters at or after pos, or an empty view.
QStringView nextPiece(QStringView text, qsizetype& pos)
{
    const qsizetype size = text.size();
    while (pos < size && isWktSpace(text[pos]))
        ++pos;
    const qsizetype start = pos;
    while (pos < size && !isWktSpace(text[pos]))
        ++pos;
    return text.sliced(start, pos - start);
}

GisShapePoint parsePointView(QStringView text, const QLocale& locale)
{
    const QStringView trimmed = text.trimmed();
    qsizetype pos = 0;
    const QStringView first = nextPiece(trimmed, pos);
    const QStringView second = nextPiece(trimmed, pos);
    if (second.isEmpty())
        fail(QLatin1StringView("Invalid WKT coordinate: %1"), text);
    bool okX = false;
    bool okY = false;
    const double x = locale.toDouble(first, &okX);
    const double y = locale.toDouble(second, &okY);
    if (!okX || !okY)
        fail(QLatin1StringView("Invalid WKT coordinate: %1"), text);
    return GisShapePoint(x, y);
}

PointList parsePointListView(QStringView text, const QLocale& locale)
{
    PointList points;
    // A coordinate pair needs at least four characters with its comma, so
    // the text bounds what may be reserved.
    points.reserve(qMin(text.count(u',') + 1, text.size() / 4 + 1));
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(u',', start);
        if (end < 0)
            end = text.size();
        if (end > start)
            points.append(parsePointView(text.sliced(start, end - start).trimmed(), locale));
        start = end + 1;
    }
    return points;
}

template <typename Function>
void forEachTopLevelGroup(QStringView text, Function&& function)
{
    qsizetype depth = 0;
    qsizetype start = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'(') {
            if (depth == 0)
                start = i;
            ++depth;
        } else if (c == u')') {
            if (depth == 1 && start >= 0) {
                function(text.sliced(start, i - start + 1).trimmed());
                depth = 0;
                start = -1;
            } else {
                --depth;
            }
        }
    }
}

QList<PointList> readGroupsOfPointLists(QStringView content, const QLocale& locale)
{
    QList<PointList> lists;
    forEachTopLevelGroup(content, [&](QStringView group) {
        lists.append(parsePointListView(trimOuterParenthesesView(group), locale));
    });
    return lists;
}

} // namespace

std::unique_ptr<GisShape> GisWktReader::read(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        throw std::invalid_argument("WKT text cannot be null or empty.");
    if (startsWith(t, QStringLiteral("POINT"))) {
        if (endsWithEmpty(t))
            failPointEmpty();
        return std::make_unique<GisShapePoint>(parsePointView(extractContentView(t), QLocale::c()));
    }
    if (startsWith(t, QStringLiteral("LINESTRING")))
        return std::make_unique<GisShapePolyline>(readLineString(t));
    if (startsWith(t, QStringLiteral("MULTILINESTRING")))
        return std::make_unique<GisShapePolyline>(readMultiLineString(t));
    if (startsWith(t, QStringLiteral("POLYGON")))
        return std::make_unique<GisShapePolygon>(readPolygon(t));
    if (startsWith(t, QStringLiteral("MULTIPOLYGON")))
        return std::make_unique<GisShapePolygon>(readMultiPolygon(t));
    fail(QLatin1StringView("Unsupported WKT geometry type: %1"), t);
}

GisShapePoint GisWktReader::readPoint(const QString& text)
{
    if (endsWithEmpty(text))
        failPointEmpty();
    return parsePointView(extractContentView(text), QLocale::c());
}

GisShapePolyline GisWktReader::readLineString(const QString& text)
{
    GisShapePolyline polyline;
    if (!endsWithEmpty(text))
        polyline.parts().append(parsePointListView(extractContentView(text), QLocale::c()));
    return polyline;
}

GisShapePolyline GisWktReader::readMultiLineString(const QString& text)
{
    GisShapePolyline polyline;
    if (!endsWithEmpty(text))
        polyline.parts() = readGroupsOfPointLists(extractContentView(text), QLocale::c());
    return polyline;
}

GisShapePolygon GisWktReader::readPolygon(const QString& text)
{
    GisShapePolygon polygon;
    if (!endsWithEmpty(text))
        polygon.parts() = readGroupsOfPointLists(extractContentView(text), QLocale::c());
    return polygon;
}

GisShapePolygon GisWktReader::readMultiPolygon(const QString& text)
{
    GisShapePolygon polygon;
    if (endsWithEmpty(text))
        return polygon;
    const QLocale locale = QLocale::c();
    forEachTopLevelGroup(extractContentView(text), [&](QStringView member) {
        polygon.parts().append(readGroupsOfPointLists(trimOuterParenthesesView(member), locale));
    });
    return polygon;
}

QString GisWktReader::extractContent(const QString& text)
{
    return extractContentView(text).toString();
}

bool GisWktReader::isEmpty(const QString& text)
{
    return endsWithEmpty(text);
}

GisShapePoint GisWktReader::parsePoint(const QString& text)
{
    return parsePointView(text, QLocale::c());
}

QList<GisShapePoint> GisWktReader::parsePointList(const QString& text)
{
    return parsePointListView(text, QLocale::c());
}

QList<QString> GisWktReader::splitTopLevelGroups(const QString& text)
{
    QList<QString> groups;
    forEachTopLevelGroup(QStringView(text), [&](QStringView group) { groups.append(group.toString()); });
    return groups;
}

bool GisWktReader::startsWith(const QString& text, const QString& prefix)
{
    return text.startsWith(prefix, Qt::CaseInsensitive);
}

QString GisWktReader::trimOuterParentheses(const QString& text)
{
    return trimOuterParenthesesView(text).toString();
}

} // namespace Vantrel::Core::Serialization::Wkt
