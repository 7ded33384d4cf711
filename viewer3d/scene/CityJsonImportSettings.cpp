#include "viewer3d/scene/CityJsonImportSettings.h"

#include <QHashFunctions>
#include <QJsonArray>

#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <vector>

namespace Vantrel3D {

namespace {

[[noreturn]] void refuse(const char* message)
{
    throw std::invalid_argument(message);
}

bool isGeometryType(const QString& text)
{
    return text.isEmpty() || text == QLatin1String("Polygon") || text == QLatin1String("Surface")
        || text == QLatin1String("TriangulatedSurface") || text == QLatin1String("PolyhedralSurface");
}

bool isPatchType(const QString& text)
{
    return text.isEmpty() || text == QLatin1String("PolygonPatch") || text == QLatin1String("Triangle")
        || text == QLatin1String("Rectangle");
}

bool isResidentLod(const QJsonValue& value)
{
    if (!value.isString())
        return false;
    bool ok = false;
    const double lod = value.toString().toDouble(&ok);
    return ok && std::isfinite(lod) && lod >= 0.0 && lod <= 4.0;
}

bool isWhole(const QJsonValue& value)
{
    const double number = value.toDouble();
    return value.isDouble() && std::isfinite(number) && std::floor(number) == number;
}

QString optionalString(const QJsonObject& object, const char* key, const char* message)
{
    const auto found = object.constFind(QLatin1String(key));
    if (found == object.constEnd())
        return {};
    if (!found.value().isString())
        refuse(message);
    return found.value().toString();
}

bool optionalBool(const QJsonObject& object, const char* key, const char* message)
{
    const auto found = object.constFind(QLatin1String(key));
    if (found == object.constEnd())
        return false;
    if (!found.value().isBool())
        refuse(message);
    return found.value().toBool();
}

// Each text once, in first-seen order. Stored records may carry very long
// lists, so duplicates are found through a hash table (open addressing over
// list positions) rather than by scanning the list. The texts and their
// hashes are taken in one sequential pass first: probing then stays the only
// scattered memory access.
QStringList distinctSurfaceTypes(const QJsonArray& types)
{
    std::vector<QString> texts;
    texts.reserve(static_cast<std::size_t>(types.size()));
    for (const QJsonValue& type : types) {
        if (!type.isString())
            refuse("Invalid CityJSON surface type");
        texts.push_back(type.toString());
    }
    // Qt's per-process seed, so crafted texts cannot all share one slot.
    const std::size_t seed = QHashSeed::globalSeed();
    std::vector<std::size_t> hashes(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        hashes[i] = qHash(texts[i], seed);

    constexpr std::size_t empty = std::numeric_limits<std::size_t>::max();
    std::size_t capacity = 16;
    while (capacity < 2 * texts.size())
        capacity *= 2;
    std::vector<std::size_t> table(capacity, empty);
    QStringList distinct;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        std::size_t slot = hashes[k] & (capacity - 1);
        bool seen = false;
        for (; table[slot] != empty; slot = (slot + 1) & (capacity - 1)) {
            const std::size_t at = table[slot];
            if (hashes[at] == hashes[k] && texts[at] == texts[k]) {
                seen = true;
                break;
            }
        }
        if (!seen) {
            table[slot] = k;
            distinct.append(texts[k]);
        }
    }
    return distinct;
}

// The writing rules. The reader applies them without building the JSON it
// would discard: a long hidden-type list would be copied once more.
void validateSettings(const CityJsonImportSettings& settings)
{
    if (settings.axes < 0 || settings.axes > 2 || settings.lod.isEmpty()
        || !std::isfinite(settings.planarityToleranceMetres) || settings.planarityToleranceMetres < 0.0
        || settings.planarityToleranceMetres > 1.0) {
        refuse("Invalid CityJSON import settings");
    }
    if (!isGeometryType(settings.sourceGeometryFilter) || !isPatchType(settings.sourcePatchFilter))
        refuse("Invalid city source type filter");
    if (settings.sourceShellFilter < -1 || settings.sourceShellFilter > 1)
        refuse("Invalid city source shell filter");
    if (!settings.residentObjects.isEmpty()) {
        if (settings.residentObjects.size() > 32)
            refuse("Resident city selection exceeds 32 families; reduce the selected area or object count");
        if (!settings.objectScope.isEmpty() || settings.automaticLod)
            refuse("Invalid resident city scope");
        for (auto it = settings.residentObjects.begin(); it != settings.residentObjects.end(); ++it) {
            if (it.key().isEmpty() || !isResidentLod(it.value()))
                refuse("Invalid resident city LoD");
        }
    }
    settings.timeFilter.validate();
    if (!settings.attributeContains.isEmpty() && settings.attributeField.isEmpty())
        refuse("Choose a CityJSON attribute field");
}

} // namespace

QJsonObject cityJsonImportJson(const CityJsonImportSettings& settings)
{
    validateSettings(settings);
    QJsonObject json;
    json.insert(QLatin1String("residentObjects"), settings.residentObjects);
    json.insert(QLatin1String("objectScope"), settings.objectScope);
    json.insert(QLatin1String("sourceShellFilter"), settings.sourceShellFilter);
    json.insert(QLatin1String("sourceSolidFilter"), settings.sourceSolidFilter);
    json.insert(QLatin1String("sourceCollectionFilter"), settings.sourceCollectionFilter);
    json.insert(QLatin1String("sourceGeometryFilter"), settings.sourceGeometryFilter);
    json.insert(QLatin1String("sourcePatchFilter"), settings.sourcePatchFilter);
    json.insert(QLatin1String("etrs89VisualApproximation"), settings.etrs89VisualApproximation);
    json.insert(QLatin1String("sourceCityGml"), settings.sourceCityGml);
    json.insert(QLatin1String("automaticLod"), settings.automaticLod);
    json.insert(QLatin1String("axes"), settings.axes);
    json.insert(QLatin1String("ellipsoidalMetres"), settings.ellipsoidalMetres);
    json.insert(QLatin1String("lod"), settings.lod);
    json.insert(QLatin1String("planarityToleranceMetres"), settings.planarityToleranceMetres);
    json.insert(QLatin1String("materialTheme"), settings.materialTheme);
    json.insert(QLatin1String("textureTheme"), settings.textureTheme);
    json.insert(QLatin1String("hiddenSurfaceTypes"), QJsonArray::fromStringList(settings.hiddenSurfaceTypes));
    json.insert(QLatin1String("attributeField"), settings.attributeField);
    json.insert(QLatin1String("attributeContains"), settings.attributeContains);
    json.insert(QLatin1String("timeFilter"), sceneTimeJson(settings.timeFilter));
    return json;
}

CityJsonImportSettings readCityJsonImportJson(QJsonValue value)
{
    const QJsonObject object = value.toObject();
    const QJsonValue axes = object.value(QLatin1String("axes"));
    const QJsonValue ellipsoidal = object.value(QLatin1String("ellipsoidalMetres"));
    const QJsonValue lod = object.value(QLatin1String("lod"));
    const QJsonValue tolerance = object.value(QLatin1String("planarityToleranceMetres"));
    if (!value.isObject() || !isWhole(axes) || !ellipsoidal.isBool() || !lod.isString() || !tolerance.isDouble())
        refuse("Invalid CityJSON import record");
    CityJsonImportSettings settings;
    // Out-of-range whole numbers are refused by the writing rules below.
    const double axesNumber = axes.toDouble();
    settings.axes = axesNumber < -1.0 || axesNumber > 3.0 ? 3 : static_cast<std::int32_t>(axesNumber);
    settings.ellipsoidalMetres = ellipsoidal.toBool();
    settings.lod = lod.toString();
    settings.planarityToleranceMetres = tolerance.toDouble();

    settings.materialTheme = optionalString(object, "materialTheme", "Invalid CityJSON theme setting");
    settings.textureTheme = optionalString(object, "textureTheme", "Invalid CityJSON theme setting");
    if (const auto hidden = object.constFind(QLatin1String("hiddenSurfaceTypes")); hidden != object.constEnd()) {
        if (!hidden.value().isArray())
            refuse("Invalid CityJSON surface filter");
        settings.hiddenSurfaceTypes = distinctSurfaceTypes(hidden.value().toArray());
    }
    settings.attributeField = optionalString(object, "attributeField", "Invalid CityJSON attribute filter");
    settings.attributeContains = optionalString(object, "attributeContains", "Invalid CityJSON attribute filter");
    settings.timeFilter = readSceneTimeJson(object.value(QLatin1String("timeFilter")));
    settings.automaticLod = optionalBool(object, "automaticLod", "Invalid CityJSON LoD mode");
    settings.sourceCityGml = optionalBool(object, "sourceCityGml", "Invalid city source format");
    settings.etrs89VisualApproximation
        = optionalBool(object, "etrs89VisualApproximation", "Invalid ETRS89 reference policy");
    settings.sourceGeometryFilter = optionalString(object, "sourceGeometryFilter", "Invalid city source type filter");
    settings.sourcePatchFilter = optionalString(object, "sourcePatchFilter", "Invalid city source type filter");
    settings.sourceCollectionFilter
        = optionalString(object, "sourceCollectionFilter", "Invalid city source collection filter");
    settings.sourceSolidFilter = optionalString(object, "sourceSolidFilter", "Invalid city source solid filter");
    if (const auto shell = object.constFind(QLatin1String("sourceShellFilter")); shell != object.constEnd()) {
        const double number = shell.value().toDouble();
        if (!isWhole(shell.value()) || number < -1.0 || number > 1.0)
            refuse("Invalid city source shell filter");
        settings.sourceShellFilter = static_cast<std::int32_t>(number);
    }
    settings.objectScope = optionalString(object, "objectScope", "Invalid city object scope");
    if (const auto resident = object.constFind(QLatin1String("residentObjects")); resident != object.constEnd()) {
        if (!resident.value().isObject())
            refuse("Invalid resident city scope record");
        settings.residentObjects = resident.value().toObject();
    }
    validateSettings(settings);
    return settings;
}

} // namespace Vantrel3D
