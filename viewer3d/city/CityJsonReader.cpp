#include "viewer3d/city/CityJsonReader.h"

#include "viewer3d/city/CityJsonIndexRule.h"
#include "viewer3d/city/CityJsonInstanceExpansion.h"
#include "viewer3d/city/CityJsonVertexNumbers.h"
#include "core/foundation/serialization/JsonText.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace Vantrel3D {
namespace {

constexpr qint64 kInputLimit = 67108864;

using cityjson_detail::refuse;

using cityjson_detail::poll;

// Nested arrays of indices below `limit` (null leaves only where allowed).
// Depth is bounded by the JSON parser's own nesting limit.
void checkIndices(const QJsonValue& value, double limit, bool nullAllowed, const char* message,
    const std::function<void()>& cancel)
{
    poll(cancel);
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (const QJsonValue& element : array)
            checkIndices(element, limit, nullAllowed, message, cancel);
        return;
    }
    if (nullAllowed && value.isNull())
        return;
    if (!cityjson_detail::isIndexBelow(value, limit))
        refuse(message);
}

void checkSemantics(const QJsonObject& geometry, const std::function<void()>& cancel)
{
    if (!geometry.contains(QLatin1String("semantics")))
        return;
    const QJsonValue semanticsValue = geometry.value(QLatin1String("semantics"));
    if (!semanticsValue.isObject())
        refuse("Invalid CityJSON semantics");
    const QJsonObject semantics = semanticsValue.toObject();
    const QJsonValue surfaces = semantics.value(QLatin1String("surfaces"));
    const QJsonValue values = semantics.value(QLatin1String("values"));
    if (!surfaces.isArray() || !values.isArray())
        refuse("Invalid CityJSON semantic arrays");
    const QJsonArray surfaceArray = surfaces.toArray();
    for (const QJsonValue& surface : surfaceArray) {
        if (!surface.isObject() || !surface.toObject().value(QLatin1String("type")).isString())
            refuse("Invalid CityJSON semantic surface");
    }
    checkIndices(values, static_cast<double>(surfaceArray.size()), true, "CityJSON semantic index outside surfaces",
        cancel);
}

struct Transform {
    std::array<double, 3> scale {1.0, 1.0, 1.0};
    std::array<double, 3> translate {0.0, 0.0, 0.0};
    // Vertices are integers on the transform's grid (CityJSON with a
    // transform), or real coordinates (1.0 without one, our own payloads).
    bool integerVertices = false;
    // Our own payloads: expanded template vertices may lie anywhere finite.
    bool payload = false;
};

// 2^63: the first magnitude no 64-bit integer holds.
constexpr double kInt64Bound = 9223372036854775808.0;

Transform readTransform(const QJsonObject& root, const QString& version, CityJsonVertexText vertexText)
{
    Transform transform;
    transform.payload = vertexText == CityJsonVertexText::Payload;
    if (!root.contains(QLatin1String("transform"))) {
        if (version != QLatin1String("1.0"))
            refuse("CityJSON 1.1/2.0 requires transform");
        return transform;
    }
    const QJsonValue value = root.value(QLatin1String("transform"));
    if (!value.isObject())
        refuse("Invalid CityJSON transform");
    const QJsonObject object = value.toObject();
    const QJsonArray scale = object.value(QLatin1String("scale")).toArray();
    const QJsonArray translate = object.value(QLatin1String("translate")).toArray();
    if (scale.size() != 3 || translate.size() != 3)
        refuse("Invalid CityJSON transform dimensions");
    for (int i = 0; i < 3; ++i) {
        const QJsonValue s = scale.at(i);
        const QJsonValue t = translate.at(i);
        if (!s.isDouble() || !t.isDouble() || !std::isfinite(s.toDouble()) || !(s.toDouble() > 0.0)
            || !std::isfinite(t.toDouble()))
            refuse("Invalid CityJSON transform values");
        transform.scale[static_cast<std::size_t>(i)] = s.toDouble();
        transform.translate[static_cast<std::size_t>(i)] = t.toDouble();
        // Every vertex a 64-bit integer can state must land on a finite coordinate.
        if (!std::isfinite(s.toDouble() * kInt64Bound + std::abs(t.toDouble())))
            refuse("CityJSON transform.scale takes 64-bit vertices beyond finite coordinates");
    }
    transform.integerVertices = vertexText == CityJsonVertexText::Source;
    return transform;
}

// One rounding from the exact integer: a double of the integer itself would
// already merge neighbours above 2^53.
double transformed(std::int64_t value, double scale, double translate)
{
    return static_cast<double>(static_cast<long double>(value) * scale + translate);
}

// The integer a source vertex coordinate states, read from its text; a
// fraction or a wider one is refused.
std::int64_t vertexInteger(CityJsonVertexNumbers& numbers)
{
    // The text holds every number the parser found there.
    const std::optional<CityJsonVertexNumber> number = numbers.next();
    if (!number)
        refuse("Invalid CityJSON document");
    if (number->kind == CityJsonVertexNumber::Kind::Fraction)
        refuse("CityJSON vertices value is not an integer");
    if (number->kind == CityJsonVertexNumber::Kind::Wide)
        refuse("CityJSON vertices value does not fit a 64-bit integer");
    return number->value;
}

// Spacing of doubles just above |value|.
double spacingAt(double value)
{
    const double magnitude = std::abs(value);
    return std::nextafter(magnitude, std::numeric_limits<double>::infinity()) - magnitude;
}

// Neighbouring integers must stay distinct coordinates: where doubles lie
// further apart than one scale step they would fall on one value. Doubles
// lie furthest apart at the largest magnitude, at one end of each axis's
// range of values.
void requireDistinctCoordinates(const std::array<std::int64_t, 3>& low, const std::array<std::int64_t, 3>& high,
    const Transform& transform)
{
    for (std::size_t i = 0; i < 3; ++i) {
        if (low[i] >= high[i])
            continue;
        const double s = transform.scale[i];
        const double t = transform.translate[i];
        const double widest = std::max(spacingAt(transformed(low[i], s, t)), spacingAt(transformed(high[i], s, t)));
        if (!(widest > s))
            continue;
        if (spacingAt(t) > s)
            refuse("CityJSON transform.translate is too large for transform.scale to give distinct coordinates");
        refuse("CityJSON transform.scale is too fine for the vertices' range to give distinct coordinates");
    }
}

void readVertices(const QByteArray& text, const QJsonArray& source, const Transform& transform,
    std::vector<Vec3d>& vertices, const std::function<void()>& cancel)
{
    vertices.reserve(static_cast<std::size_t>(source.size()));
    // Empty text where the vertices are not integers: nothing is scanned.
    const QByteArray none;
    CityJsonVertexNumbers numbers(transform.integerVertices ? text : none);
    std::array<std::int64_t, 3> low {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(),
        std::numeric_limits<std::int64_t>::max()};
    std::array<std::int64_t, 3> high {std::numeric_limits<std::int64_t>::min(),
        std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min()};
    for (const QJsonValue& value : source) {
        poll(cancel);
        if (!value.isArray())
            refuse("Invalid CityJSON vertex");
        const QJsonArray xyz = value.toArray();
        if (xyz.size() != 3)
            refuse("CityJSON vertex requires XYZ");
        std::array<double, 3> c {};
        for (int i = 0; i < 3; ++i) {
            const QJsonValue coordinate = xyz.at(i);
            if (!coordinate.isDouble())
                refuse("Non-numeric CityJSON coordinate");
            const auto k = static_cast<std::size_t>(i);
            if (transform.integerVertices) {
                const std::int64_t integer = vertexInteger(numbers);
                low[k] = std::min(low[k], integer);
                high[k] = std::max(high[k], integer);
                c[k] = transformed(integer, transform.scale[k], transform.translate[k]);
            } else {
                if (!transform.payload && !(std::abs(coordinate.toDouble()) < kInt64Bound))
                    refuse("CityJSON vertices value does not fit a 64-bit integer");
                const double scaled = coordinate.toDouble() * transform.scale[k];
                c[k] = scaled + transform.translate[k];
            }
            if (!std::isfinite(c[k]))
                refuse("CityJSON coordinate overflow");
        }
        vertices.push_back(Vec3d {c[0], c[1], c[2]});
    }
    if (transform.integerVertices)
        requireDistinctCoordinates(low, high, transform);
}

void checkHierarchy(const QJsonObject& object, const QString& id, const QJsonObject& cityObjects)
{
    for (const char* member : {"parents", "children"}) {
        const QLatin1String key(member);
        if (!object.contains(key))
            continue;
        const QJsonValue list = object.value(key);
        if (!list.isArray())
            refuse("Invalid CityObject hierarchy");
        const QJsonArray references = list.toArray();
        for (const QJsonValue& reference : references) {
            if (!reference.isString() || reference.toString() == id || !cityObjects.contains(reference.toString()))
                refuse("Unresolved CityObject hierarchy reference");
        }
    }
}

QByteArray compactText(const QJsonObject& object)
{
    return Vantrel::Core::Serialization::JsonText::write(QJsonDocument(object), QJsonDocument::Compact);
}

struct ReadState {
    CityJsonDocument document;
    std::uint64_t sourceVertexCount = 0;
    std::uint64_t expandedVertices = 0;
    std::uint64_t boundaryWork = 0;
};

void checkGeometry(ReadState& state, QJsonObject geometry, const QString& id, const CityJsonInstanceLimits& limits,
    const std::function<void()>& cancel)
{
    const bool isInstance = geometry.value(QLatin1String("type")).toString() == QLatin1String("GeometryInstance");
    if (isInstance) {
        const QByteArray key = compactText(geometry);
        auto found = state.document.instances.find(key);
        if (found == state.document.instances.end()) {
            QJsonObject expansion;
            try {
                expansion = expandCityJsonInstance(state.document.json, geometry, state.document.vertices,
                    state.sourceVertexCount, state.expandedVertices, state.boundaryWork, limits, cancel);
            } catch (const std::invalid_argument& error) {
                throw std::invalid_argument(QStringLiteral("CityObject %1 GeometryInstance: %2")
                                                .arg(id, QString::fromUtf8(error.what()))
                                                .toStdString());
            }
            found = state.document.instances.emplace(key, expansion).first;
        }
        geometry = found->second;
    }
    const QJsonValue boundaries = geometry.value(QLatin1String("boundaries"));
    if (!boundaries.isArray())
        refuse("Missing CityJSON boundaries");
    const double limit = static_cast<double>(isInstance ? state.document.vertices.size() : state.sourceVertexCount);
    checkIndices(boundaries, limit, false, "CityJSON vertex index outside vertices", cancel);
    checkSemantics(geometry, cancel);
}

void checkCityObjects(ReadState& state, const CityJsonInstanceLimits& limits, const std::function<void()>& cancel)
{
    const QJsonObject cityObjects = state.document.json.value(QLatin1String("CityObjects")).toObject();
    for (auto it = cityObjects.begin(); it != cityObjects.end(); ++it) {
        poll(cancel);
        const QString id = it.key();
        const QJsonValue value = it.value();
        if (!value.isObject())
            refuse("Invalid CityObject");
        const QJsonObject object = value.toObject();
        if (!object.value(QLatin1String("type")).isString())
            refuse("Missing CityObject type");
        checkHierarchy(object, id, cityObjects);
        if (!object.contains(QLatin1String("geometry")))
            continue;
        const QJsonValue geometryList = object.value(QLatin1String("geometry"));
        if (!geometryList.isArray())
            refuse("Invalid CityObject geometry list");
        const QJsonArray geometries = geometryList.toArray();
        for (const QJsonValue& geometry : geometries) {
            poll(cancel);
            if (!geometry.isObject())
                refuse("Invalid CityJSON geometry");
            checkGeometry(state, geometry.toObject(), id, limits, cancel);
        }
    }
}

} // namespace

CityJsonDocument readCityJsonText(const QByteArray& text, const std::function<void()>& cancel,
    const CityJsonInstanceLimits& limits, CityJsonVertexText vertexText)
{
    if (text.size() > kInputLimit)
        refuse("CityJSON document exceeds 64 MiB input limit");
    QJsonParseError parseError;
    const QJsonDocument parsed = Vantrel::Core::Serialization::JsonText::parse(text, &parseError);
    if (parseError.error != QJsonParseError::NoError || !parsed.isObject())
        refuse("Invalid CityJSON document");

    ReadState state;
    state.document.json = parsed.object();
    const QJsonObject& root = state.document.json;
    if (root.value(QLatin1String("type")) != QJsonValue(QLatin1String("CityJSON")))
        refuse("Expected a CityJSON document (not CityJSONSeq/CityGML)");
    const QString version = root.value(QLatin1String("version")).toString();
    if (version != QLatin1String("1.0") && version != QLatin1String("1.1") && version != QLatin1String("2.0"))
        refuse("Unsupported CityJSON version");
    if (!root.value(QLatin1String("CityObjects")).isObject() || !root.value(QLatin1String("vertices")).isArray())
        refuse("CityJSON requires CityObjects and vertices");
    const Transform transform = readTransform(root, version, vertexText);

    readVertices(text, root.value(QLatin1String("vertices")).toArray(), transform, state.document.vertices, cancel);
    state.sourceVertexCount = state.document.vertices.size();
    checkCityObjects(state, limits, cancel);

    QStringList& notes = state.document.notes;
    notes.append(QStringLiteral(
        "Source CRS coordinates retained; no reprojection, triangulation or rendering in this inspector."));
    if (root.contains(QLatin1String("extensions")))
        notes.append(
            QStringLiteral("Extensions preserved as JSON; extension-specific interpretation is not implemented."));
    if (root.contains(QLatin1String("appearance")))
        notes.append(QStringLiteral("Appearance preserved; texture assets are not loaded."));
    notes.removeDuplicates();
    return std::move(state.document);
}

CityJsonDocument readCityJson(
    const QByteArray& text, const std::function<void()>& cancel, const CityJsonInstanceLimits& limits)
{
    return readCityJsonText(text, cancel, limits, CityJsonVertexText::Source);
}

CityJsonDocument readCityJsonFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Cannot open CityJSON file");
    if (file.size() > kInputLimit)
        throw std::runtime_error("CityJSON document exceeds 64 MiB input limit");
    const QByteArray bytes = file.read(kInputLimit + 1);
    return readCityJson(bytes, {}, CityJsonInstanceLimits {100000, 1000000});
}

QJsonObject expandedCityObjects(const CityJsonDocument& document)
{
    QJsonObject objects = document.json.value(QLatin1String("CityObjects")).toObject();
    if (document.instances.empty())
        return objects;
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        if (!it.value().isObject())
            continue;
        QJsonObject object = it.value().toObject();
        QJsonArray geometries = object.value(QLatin1String("geometry")).toArray();
        bool replaced = false;
        for (qsizetype i = 0; i < geometries.size(); ++i) {
            const QJsonObject geometry = geometries.at(i).toObject();
            if (geometry.value(QLatin1String("type")).toString() != QLatin1String("GeometryInstance"))
                continue;
            const auto found = document.instances.find(compactText(geometry));
            if (found == document.instances.end())
                refuse("CityJSON instance changed; re-read source before use");
            geometries.replace(i, found->second);
            replaced = true;
        }
        if (replaced) {
            object.insert(QLatin1String("geometry"), geometries);
            it.value() = object;
        }
    }
    return objects;
}

QByteArray cityJsonDocumentBytes(const CityJsonDocument& document, const std::function<void()>& cancel)
{
    QJsonObject root = document.json;
    root.remove(QLatin1String("geometry-templates"));
    root.insert(QLatin1String("CityObjects"), expandedCityObjects(document));
    root.insert(QLatin1String("transform"),
        QJsonObject {{QLatin1String("scale"), QJsonArray {1, 1, 1}},
            {QLatin1String("translate"), QJsonArray {0, 0, 0}}});
    QJsonArray vertices;
    for (const Vec3d& vertex : document.vertices) {
        poll(cancel);
        vertices.append(QJsonArray {vertex.x, vertex.y, vertex.z});
    }
    root.insert(QLatin1String("vertices"), vertices);
    return Vantrel::Core::Serialization::JsonText::write(QJsonDocument(root), QJsonDocument::Compact);
}

} // namespace Vantrel3D
