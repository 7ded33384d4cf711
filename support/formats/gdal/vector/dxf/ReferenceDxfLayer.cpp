// The DXF reader as it was before its groups became byte ranges into the
// file, kept unchanged (only renamed into this namespace) as the oracle the
// reader must match: the whole file decoded to one text, groups as views
// into it, every value parsed by Qt.
#include "support/formats/gdal/vector/dxf/ReferenceDxfLayer.h"

#include "core/foundation/shapes/GisShape.h"
#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringDecoder>
#include <QStringView>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>

namespace Vantrel::Formats::Tests::Dxf::Reference {

// One code/value pair of a DXF file in text form; the value is trimmed and
// points into the text of the DxfGroups that holds the pair (copy it with
// toString() to keep it).
struct DxfGroup {
    int code = 0;
    QStringView value;
};

using DxfGroupSpan = std::span<const DxfGroup>;

// The groups of a whole file with the decoded text they point into. Moving
// keeps the views valid; copying is not allowed.
struct DxfGroups {
    DxfGroups() = default;
    DxfGroups(DxfGroups&&) noexcept = default;
    DxfGroups& operator=(DxfGroups&&) noexcept = default;
    DxfGroups(const DxfGroups&) = delete;
    DxfGroups& operator=(const DxfGroups&) = delete;

    DxfGroupSpan span() const { return DxfGroupSpan(groups.constData(), std::size_t(groups.size())); }

    QString text;
    QList<DxfGroup> groups;
};

// Splits DXF text into groups, as a text-mode stream reading UTF-8 would see
// its lines: carriage returns are dropped, a leading byte-order mark is
// skipped, a pair whose code line is not an integer is dropped, and a last
// code line without a value line is ignored. Fed in chunks of any size.
// The input is decoded once into one text that holds every value, so a
// large file costs no allocation per group.
class DxfGroupReader {
public:
    void reserve(qint64 bytes);
    void addBytes(QByteArrayView bytes);
    // Ends the input and hands over the groups read.
    DxfGroups finish();

    // The whole file; throws std::runtime_error "Cannot open DXF file: %1".
    static DxfGroups readFile(const QString& path);
    static DxfGroups readBytes(QByteArrayView bytes);

private:
    QByteArray m_bytes;
};

// The first group with `code`, parsed as a finite double; false when there
// is none or its value is not a finite number (later groups are not tried).
bool groupDouble(DxfGroupSpan groups, int code, double& value);
// The first group with `code` whose value is a base-10 int, else `fallback`.
int groupInt(DxfGroupSpan groups, int code, int fallback);
// A finite double from a group value.
bool usableDouble(QStringView text, double& value);

} // namespace Vantrel::Formats::Tests::Dxf::Reference

namespace Vantrel::Formats::Tests::Dxf::Reference {

// Shapes and attributes of single DXF entities, from the groups that follow
// the entity's type group. Every function returns nothing (a null pointer,
// an empty list) when a coordinate, radius or angle it needs is missing or
// not a finite number.
using DxfPoints = QList<Core::Shapes::GisShapePoint>;

constexpr int CircleSegments = 72;
constexpr int ArcSegments = 32;

// `type` is upper-cased; null for types that are not drawn.
std::unique_ptr<Core::Shapes::GisShape> buildEntityShape(const QString& type, DxfGroupSpan groups);

// Groups 10 and 20.
std::optional<Core::Shapes::GisShapePoint> pointFromGroups(DxfGroupSpan groups);
std::unique_ptr<Core::Shapes::GisShape> lineFromGroups(DxfGroupSpan groups);
// Every usable 10/20 pair, in order.
DxfPoints lightweightPolylinePoints(DxfGroupSpan groups);
std::unique_ptr<Core::Shapes::GisShape> circleFromGroups(DxfGroupSpan groups);
std::unique_ptr<Core::Shapes::GisShape> arcFromGroups(DxfGroupSpan groups);
// n + 1 points counter-clockwise from the start to the end angle (degrees);
// empty when r <= 0, n < 1 or a point would not be finite.
DxfPoints arcPoints(double cx, double cy, double r, double startDeg, double endDeg, int n);
// One ring per boundary path with a usable count (93) of at least 3.
std::unique_ptr<Core::Shapes::GisShape> hatchFromGroups(DxfGroupSpan groups);
// Null for fewer than 2 points; a polygon (ring closed) only when `closed`
// and at least 3 points, else a one-part polyline.
std::unique_ptr<Core::Shapes::GisShape> polylineOrPolygon(DxfPoints points, bool closed);
// Equal to about 12 significant digits, offset by 1 so that values near 0 compare sensibly.
bool samePoint(const Core::Shapes::GisShapePoint& a, const Core::Shapes::GisShapePoint& b);
// "entity", and "layer" (8), "handle" (5), "text" or "pattern" (1) when not empty.
void applyEntityAttributes(Core::Shapes::GisShape& shape, const QString& type, DxfGroupSpan groups);

} // namespace Vantrel::Formats::Tests::Dxf::Reference

namespace Vantrel::Formats::Tests::Dxf::Reference {

namespace {

constexpr qint64 ReadChunkBytes = qint64(1) << 20;
constexpr qint64 SmallestReadChunk = qint64(1) << 12;

[[noreturn]] void cannotOpen(const QString& path)
{
    throw std::runtime_error(QStringLiteral("Cannot open DXF file: %1").arg(path).toStdString());
}

// Same result as QString::toInt(base 10) on the trimmed line, without the
// conversion work for the common all-ASCII case.
bool parseCode(QStringView line, int& code)
{
    const QStringView text = line.trimmed();
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            bool ok = false;
            code = text.toInt(&ok, 10);
            return ok;
        }
    }
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return false;
    constexpr qint64 Limit = qint64(std::numeric_limits<int>::max()) + 1;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c - u'0');
        if (value > Limit)
            return false;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        return false;
    code = int(value);
    return true;
}

} // namespace

void DxfGroupReader::reserve(qint64 bytes)
{
    if (bytes > 0 && bytes < std::numeric_limits<qsizetype>::max())
        m_bytes.reserve(qsizetype(bytes));
}

void DxfGroupReader::addBytes(QByteArrayView bytes)
{
    // Text mode drops every carriage return, not only those before a line
    // feed, and before a leading byte-order mark is looked for.
    while (!bytes.isEmpty()) {
        const auto* found = static_cast<const char*>(std::memchr(bytes.data(), '\r', size_t(bytes.size())));
        if (found == nullptr) {
            m_bytes.append(bytes);
            return;
        }
        const qsizetype kept = found - bytes.data();
        m_bytes.append(bytes.first(kept));
        bytes = bytes.sliced(kept + 1);
    }
}

DxfGroups DxfGroupReader::finish()
{
    DxfGroups result;
    // Decoded at once, as a stream would: only the mark at the very start is
    // dropped, and a sequence cut off at the end becomes a replacement character.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    result.text = decoder.decode(m_bytes);
    m_bytes = QByteArray();

    const QStringView text(result.text);
    // Two lines per group: sized from the text itself, the list never regrows.
    result.groups.reserve(text.count(u'\n') / 2 + 1);
    qsizetype position = 0;
    bool haveCodeLine = false;
    bool codeParsed = false;
    int code = 0;
    while (position < text.size()) {
        const qsizetype newline = text.indexOf(u'\n', position);
        const qsizetype end = newline < 0 ? text.size() : newline;
        const QStringView line = text.sliced(position, end - position);
        position = end + 1;
        if (!haveCodeLine) {
            haveCodeLine = true;
            codeParsed = parseCode(line, code);
            continue;
        }
        haveCodeLine = false;
        if (codeParsed)
            result.groups.append(DxfGroup{code, line.trimmed()});
    }
    return result;
}

DxfGroups DxfGroupReader::readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        cannotOpen(path);
    DxfGroupReader reader;
    // The size only guides the buffers; the reading goes on to the real end.
    const qint64 size = file.size();
    reader.reserve(size);
    QByteArray chunk(qsizetype(std::clamp(size, SmallestReadChunk, ReadChunkBytes)), Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(chunk.data(), chunk.size());
        if (read < 0)
            cannotOpen(path);
        if (read == 0)
            break;
        reader.addBytes(QByteArrayView(chunk.constData(), read));
    }
    return reader.finish();
}

DxfGroups DxfGroupReader::readBytes(QByteArrayView bytes)
{
    DxfGroupReader reader;
    reader.addBytes(bytes);
    return reader.finish();
}

bool usableDouble(QStringView text, double& value)
{
    bool ok = false;
    value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value);
}

bool groupDouble(DxfGroupSpan groups, int code, double& value)
{
    for (const DxfGroup& group : groups) {
        if (group.code == code)
            return usableDouble(group.value, value);
    }
    return false;
}

int groupInt(DxfGroupSpan groups, int code, int fallback)
{
    for (const DxfGroup& group : groups) {
        if (group.code != code)
            continue;
        bool ok = false;
        const int value = group.value.trimmed().toInt(&ok, 10);
        if (ok)
            return value;
    }
    return fallback;
}

} // namespace Vantrel::Formats::Tests::Dxf::Reference

namespace Vantrel::Formats::Tests::Dxf::Reference {

using Core::Shapes::GisShape;
using Core::Shapes::GisShapePoint;
using Core::Shapes::GisShapePolygon;
using Core::Shapes::GisShapePolyline;

namespace {

constexpr double DegreesToRadians = 0.017453292519943295;
constexpr double CoordinateComparisonFactor = 1e12;
// Below this, adding whole turns to an end angle is exact enough and quick.
constexpr double SteppedAngleLimit = 1e6;

// Pairs 10/20 groups into points: a 10 holds its x until the next 20.
class PendingVertex {
public:
    // True when the group completed a point.
    bool feed(const DxfGroup& group, DxfPoints& points)
    {
        double value = 0.0;
        if (group.code == 10) {
            m_hasX = usableDouble(group.value, m_x);
        } else if (group.code == 20 && m_hasX) {
            m_hasX = false;
            if (usableDouble(group.value, value)) {
                points.append(GisShapePoint(m_x, value));
                return true;
            }
        }
        return false;
    }

private:
    bool m_hasX = false;
    double m_x = 0.0;
};

bool sameCoordinate(double p, double q)
{
    const double u = p + 1.0;
    const double v = q + 1.0;
    return std::abs(u - v) * CoordinateComparisonFactor <= std::min(std::abs(u), std::abs(v));
}

// The counter-clockwise sweep from start to end: the end angle is raised by
// whole turns until it is not below the start.
double arcSweep(double startDeg, double endDeg)
{
    if (startDeg <= endDeg)
        return endDeg - startDeg;
    if (std::abs(startDeg) <= SteppedAngleLimit && std::abs(endDeg) <= SteppedAngleLimit) {
        double end = endDeg;
        while (startDeg > end)
            end += 360.0;
        return end - startDeg;
    }
    // Far out, a step of 360 is lost in rounding (or takes too many steps):
    // the same sweep modulo a turn, from exact remainders.
    double sweep = std::fmod(std::fmod(endDeg, 360.0) - std::fmod(startDeg, 360.0), 360.0);
    if (sweep < 0.0)
        sweep += 360.0;
    return sweep;
}

void closeRing(DxfPoints& points)
{
    if (!samePoint(points.first(), points.last()))
        points.append(points.first());
}

void setIfNotEmpty(GisShape& shape, const QString& key, DxfGroupSpan groups, int code)
{
    for (const DxfGroup& group : groups) {
        if (group.code != code)
            continue;
        const QStringView value = group.value.trimmed();
        if (!value.isEmpty())
            shape.attributes().insert(key, value.toString());
        return;
    }
}

} // namespace

std::unique_ptr<GisShape> buildEntityShape(const QString& type, DxfGroupSpan groups)
{
    if (type == QLatin1String("POINT") || type == QLatin1String("TEXT") || type == QLatin1String("MTEXT")) {
        if (const auto point = pointFromGroups(groups))
            return std::make_unique<GisShapePoint>(*point);
        return nullptr;
    }
    if (type == QLatin1String("LINE"))
        return lineFromGroups(groups);
    if (type == QLatin1String("LWPOLYLINE"))
        return polylineOrPolygon(lightweightPolylinePoints(groups), (groupInt(groups, 70, 0) & 1) != 0);
    if (type == QLatin1String("CIRCLE"))
        return circleFromGroups(groups);
    if (type == QLatin1String("ARC"))
        return arcFromGroups(groups);
    if (type == QLatin1String("HATCH"))
        return hatchFromGroups(groups);
    return nullptr;
}

std::optional<GisShapePoint> pointFromGroups(DxfGroupSpan groups)
{
    double x = 0.0;
    double y = 0.0;
    if (!groupDouble(groups, 10, x) || !groupDouble(groups, 20, y))
        return std::nullopt;
    return GisShapePoint(x, y);
}

std::unique_ptr<GisShape> lineFromGroups(DxfGroupSpan groups)
{
    double x1 = 0.0;
    double y1 = 0.0;
    double x2 = 0.0;
    double y2 = 0.0;
    if (!groupDouble(groups, 10, x1) || !groupDouble(groups, 20, y1) || !groupDouble(groups, 11, x2)
        || !groupDouble(groups, 21, y2))
        return nullptr;
    auto line = std::make_unique<GisShapePolyline>();
    line->parts().append(DxfPoints{GisShapePoint(x1, y1), GisShapePoint(x2, y2)});
    return line;
}

DxfPoints lightweightPolylinePoints(DxfGroupSpan groups)
{
    DxfPoints points;
    PendingVertex pending;
    for (const DxfGroup& group : groups)
        pending.feed(group, points);
    return points;
}

std::unique_ptr<GisShape> circleFromGroups(DxfGroupSpan groups)
{
    double x = 0.0;
    double y = 0.0;
    double radius = 0.0;
    if (!groupDouble(groups, 10, x) || !groupDouble(groups, 20, y) || !groupDouble(groups, 40, radius))
        return nullptr;
    return polylineOrPolygon(arcPoints(x, y, radius, 0.0, 360.0, CircleSegments), true);
}

std::unique_ptr<GisShape> arcFromGroups(DxfGroupSpan groups)
{
    double x = 0.0;
    double y = 0.0;
    double radius = 0.0;
    double start = 0.0;
    double end = 0.0;
    if (!groupDouble(groups, 10, x) || !groupDouble(groups, 20, y) || !groupDouble(groups, 40, radius)
        || !groupDouble(groups, 50, start) || !groupDouble(groups, 51, end))
        return nullptr;
    return polylineOrPolygon(arcPoints(x, y, radius, start, end, ArcSegments), false);
}

DxfPoints arcPoints(double cx, double cy, double r, double startDeg, double endDeg, int n)
{
    if (!(r > 0.0) || n < 1)
        return {};
    const double sweep = arcSweep(startDeg, endDeg);
    DxfPoints points;
    points.reserve(n + 1);
    for (int k = 0; k <= n; ++k) {
        const double angle = (sweep * (double(k) / double(n)) + startDeg) * DegreesToRadians;
        const double x = cx + std::cos(angle) * r;
        const double y = cy + std::sin(angle) * r;
        // Huge radii, centres or sweeps can overflow; such an entity is unusable.
        if (!std::isfinite(x) || !std::isfinite(y))
            return {};
        points.append(GisShapePoint(x, y));
    }
    return points;
}

std::unique_ptr<GisShape> hatchFromGroups(DxfGroupSpan groups)
{
    auto polygon = std::make_unique<GisShapePolygon>();
    const std::size_t count = groups.size();
    std::size_t i = 0;
    while (i < count) {
        if (groups[i].code != 93) {
            ++i;
            continue;
        }
        bool ok = false;
        const int wanted = groups[i].value.trimmed().toInt(&ok, 10);
        if (!ok || wanted < 3) {
            ++i;
            continue;
        }
        // The count only bounds the walk; nothing is reserved from it.
        DxfPoints ring;
        PendingVertex pending;
        std::size_t j = i + 1;
        while (j < count && ring.size() < wanted) {
            pending.feed(groups[j], ring);
            ++j;
        }
        if (ring.size() >= 3) {
            closeRing(ring);
            polygon->parts().append(std::move(ring));
        }
        i = j + 1;
    }
    if (polygon->parts().isEmpty())
        return nullptr;
    return polygon;
}

std::unique_ptr<GisShape> polylineOrPolygon(DxfPoints points, bool closed)
{
    if (points.size() < 2)
        return nullptr;
    if (!closed || points.size() < 3) {
        auto line = std::make_unique<GisShapePolyline>();
        line->parts().append(std::move(points));
        return line;
    }
    closeRing(points);
    auto polygon = std::make_unique<GisShapePolygon>();
    polygon->parts().append(std::move(points));
    return polygon;
}

bool samePoint(const GisShapePoint& a, const GisShapePoint& b)
{
    return sameCoordinate(a.x(), b.x()) && sameCoordinate(a.y(), b.y());
}

void applyEntityAttributes(GisShape& shape, const QString& type, DxfGroupSpan groups)
{
    shape.attributes().insert(QStringLiteral("entity"), type);
    setIfNotEmpty(shape, QStringLiteral("layer"), groups, 8);
    setIfNotEmpty(shape, QStringLiteral("handle"), groups, 5);
    if (type == QLatin1String("TEXT") || type == QLatin1String("MTEXT"))
        setIfNotEmpty(shape, QStringLiteral("text"), groups, 1);
    else if (type == QLatin1String("HATCH"))
        setIfNotEmpty(shape, QStringLiteral("pattern"), groups, 1);
}

} // namespace Vantrel::Formats::Tests::Dxf::Reference

namespace Vantrel::Formats::Tests::Dxf {

using namespace Reference;
using Core::Layers::GisLayerVector;

namespace {

[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

bool isNamed(const DxfGroup& group, int code, QLatin1String name)
{
    return group.code == code && group.value.compare(name, Qt::CaseInsensitive) == 0;
}

// The groups from `i` up to the next type group (code 0); `i` moves past them.
DxfGroupSpan collectEntityGroups(DxfGroupSpan groups, std::size_t& i)
{
    const std::size_t begin = i;
    while (i < groups.size() && groups[i].code != 0)
        ++i;
    return groups.subspan(begin, i - begin);
}

void addEntity(GisLayerVector& layer, std::unique_ptr<Core::Shapes::GisShape> shape, const QString& type,
               DxfGroupSpan groups)
{
    if (!shape)
        return;
    applyEntityAttributes(*shape, type, groups);
    layer.addShape(std::move(shape));
}

// An old-style polyline, `i` on the group after POLYLINE. Its header groups
// come first; every VERTEX then takes the groups up to the next type group,
// so only type groups are left to look at. A missing SEQEND ends it at the
// next other entity, which is read in its own right.
void readPolyline(GisLayerVector& layer, DxfGroupSpan groups, std::size_t& i)
{
    const DxfGroupSpan header = collectEntityGroups(groups, i);
    DxfPoints vertices;
    while (i < groups.size()) {
        const QStringView type = groups[i].value.trimmed();
        if (type.compare(QLatin1String("VERTEX"), Qt::CaseInsensitive) == 0) {
            ++i;
            if (const auto point = pointFromGroups(collectEntityGroups(groups, i)))
                vertices.append(*point);
            continue;
        }
        if (type.compare(QLatin1String("SEQEND"), Qt::CaseInsensitive) == 0) {
            ++i;
            collectEntityGroups(groups, i);
        }
        break;
    }
    const bool closed = (groupInt(header, 70, 0) & 1) != 0;
    addEntity(layer, polylineOrPolygon(std::move(vertices), closed), QStringLiteral("POLYLINE"), header);
}

// Reads the first ENTITIES section; other sections are passed over.
void readEntities(GisLayerVector& layer, DxfGroupSpan groups)
{
    std::size_t i = 0;
    bool inEntities = false;
    while (i < groups.size()) {
        if (!inEntities) {
            if (isNamed(groups[i], 0, QLatin1String("SECTION")) && i + 1 < groups.size()
                && isNamed(groups[i + 1], 2, QLatin1String("ENTITIES"))) {
                inEntities = true;
                i += 2;
            } else {
                ++i;
            }
            continue;
        }
        if (groups[i].code != 0) {
            ++i;
            continue;
        }
        const QString type = groups[i].value.trimmed().toString().toUpper();
        ++i;
        if (type == QLatin1String("ENDSEC"))
            return;
        if (type == QLatin1String("POLYLINE")) {
            readPolyline(layer, groups, i);
            continue;
        }
        const DxfGroupSpan entity = collectEntityGroups(groups, i);
        addEntity(layer, buildEntityShape(type, entity), type, entity);
    }
}

} // namespace

ReferenceDxfLayer::ReferenceDxfLayer(const QString& path)
    : GisLayerVector(path)
{
    setName(QFileInfo(path).completeBaseName());
}

void ReferenceDxfLayer::open()
{
    resetVectorLayerState();
    static const struct {
        const char* name;
        int width;
    } definitions[] = {{"entity", 32}, {"layer", 128}, {"handle", 32}, {"text", 255}, {"pattern", 64}};
    for (const auto& definition : definitions)
        addAttributeDefinition({QString::fromLatin1(definition.name), 0, definition.width, 0});

    const DxfGroups groups = DxfGroupReader::readFile(path());
    readEntities(*this, groups.span());
    if (count() == 0)
        fail(QStringLiteral("DXF file has no supported drawable entities: %1").arg(path()));
    setIsOpen(true);
    clearContentDirty();
}

void ReferenceDxfLayer::close()
{
    resetVectorLayerState();
}

} // namespace Vantrel::Formats::Tests::Dxf
