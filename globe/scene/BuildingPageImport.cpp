#include "globe/scene/BuildingPageImport.h"

#include "globe/vector/VectorImportResult.h"
#include "globe/scene/BuildingColorClasses.h"
#include "globe/scene/ScenePayloadConversion.h"
#include "globe/scene/ScenePayloadVertices.h"
#include "globe/scene/SceneLayerValidation.h"
#include "globe/vector/VectorSourceSession.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/BuildingPage.h"
#include "viewer3d/scene/LoadControl.h"
#include "viewer3d/scene/TerrainMesh.h"

#include <QColor>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

namespace {

// The page budget shared with the building page job.
constexpr std::size_t kMaxPolygons = 256;
constexpr std::size_t kMaxRings = 64;
constexpr qsizetype kMaxPolygonPoints = 4096;
constexpr qsizetype kMaxPagePoints = 32768;
constexpr double kMaxHeight = 10000.0;
constexpr std::uint64_t kExtrusionBudget = 16777216;
constexpr double kDisplayScale = 0.001;

using Records = QMap<QString, QMap<QString, QVariant>>;

[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}

QString text(const QJsonObject& settings, const char* key)
{
    return settings.value(QLatin1String(key)).toString();
}

// Height, base and (unless uniform) colour field, each named once.
QList<QString> requiredFields(const QJsonObject& settings, const QJsonObject& colors)
{
    QList<QString> fields;
    const auto add = [&fields](const QString& field) {
        if (!field.isEmpty() && !fields.contains(field))
            fields.append(field);
    };
    add(text(settings, "heightField"));
    add(text(settings, "baseField"));
    if (text(colors, "mode") != QLatin1String("uniform"))
        add(text(colors, "field"));
    return fields;
}

// A non-negative decimal record id that fits the session's int ids; a larger
// one would wrap onto some other record.
bool parseRecordId(const QString& key, int& id)
{
    if (key.isEmpty() || !std::all_of(key.begin(), key.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return false;
    bool ok = false;
    const qlonglong value = key.toLongLong(&ok, 10);
    if (!ok || value > INT_MAX)
        return false;
    id = int(value);
    return true;
}

void checkFieldsExist(const VectorImportResult& source, const QList<QString>& fields)
{
    QSet<QString> available;
    if (source.session) {
        for (const QString& field : source.session->fieldNames)
            available.insert(field);
    } else {
        for (const VectorPolygon& polygon : source.polygons) {
            const auto record = source.attributes.constFind(polygon.key);
            if (record == source.attributes.cend())
                continue;
            for (auto it = record->cbegin(); it != record->cend(); ++it)
                available.insert(it.key());
        }
    }
    for (const QString& field : fields) {
        if (!available.contains(field))
            fail("Selected extrusion field no longer exists.");
    }
}

// The required fields of every polygon's record, keyed by `recordKeys`.
Records loadAttributes(const VectorImportResult& source, const QList<QString>& fields,
                       const std::atomic<bool>& cancel, QList<QString>& recordKeys)
{
    recordKeys.clear();
    for (const VectorPolygon& polygon : source.polygons)
        recordKeys.append(polygon.key);
    if (fields.isEmpty())
        return {};
    if (source.session) {
        QList<int> ids;
        ids.reserve(qsizetype(source.polygons.size()));
        for (qsizetype i = 0; i < recordKeys.size(); ++i) {
            int id = 0;
            if (!parseRecordId(recordKeys.at(i), id))
                fail("Invalid SDK polygon record ID.");
            ids.append(id);
            // The session answers by canonical decimal text ("7", not "007").
            recordKeys[i] = QString::number(id);
        }
        QString error;
        Records records = source.session->readAttributePage(ids, fields, cancel, error);
        if (!error.isEmpty())
            throw std::runtime_error(error.toLocal8Bit().toStdString());
        return records;
    }
    if (!source.allAttributes)
        fail("Required extrusion attributes are not loaded.");
    Records records;
    for (const VectorPolygon& polygon : source.polygons) {
        const auto record = source.attributes.constFind(polygon.key);
        if (record == source.attributes.cend())
            fail("Missing source attributes for extrusion.");
        QMap<QString, QVariant> copy;
        for (const QString& field : fields)
            copy.insert(field, record->value(field));
        records.insert(polygon.key, copy);
    }
    return records;
}

double degrees(double radians)
{
    return radians * 180.0 / std::numbers::pi;
}

struct PageTotals {
    int fallbackHeights = 0;
    qsizetype points = 0;
};

BuildingPageFeature pageFeature(const VectorPolygon& polygon, const QMap<QString, QVariant>& record,
                                const QJsonObject& settings, const std::function<bool(Vec3, double&)>& terrain,
                                PageTotals& totals)
{
    BuildingPageFeature feature;
    feature.id = polygon.key;

    feature.height = settings.value(QLatin1String("defaultHeight")).toDouble(0.0);
    const QString heightField = text(settings, "heightField");
    bool converted = false;
    const double product = heightField.isEmpty()
        ? 0.0
        : record.value(heightField).toDouble(&converted)
            * settings.value(QLatin1String("heightMultiplier")).toDouble(1.0);
    if (converted && std::isfinite(product) && product > 0.0 && product <= kMaxHeight)
        feature.height = product;
    else
        ++totals.fallbackHeights;

    const QString baseField = text(settings, "baseField");
    double absoluteBase = 0.0;
    if (!baseField.isEmpty()) {
        bool ok = false;
        absoluteBase = record.value(baseField).toDouble(&ok);
        if (!ok || !std::isfinite(absoluteBase))
            fail("Missing or invalid absolute base height.");
    }

    if (polygon.rings.size() > kMaxRings)
        fail("Extrusion feature exceeds 64 rings.");
    qsizetype polygonPoints = 0;
    feature.rings.reserve(polygon.rings.size());
    for (const QList<Vec3>& ring : polygon.rings) {
        polygonPoints += ring.size();
        totals.points += ring.size();
        if (polygonPoints > kMaxPolygonPoints || totals.points > kMaxPagePoints)
            fail("Extrusion coordinate page budget exceeded.");
        std::vector<std::array<double, 3>> points;
        points.reserve(std::size_t(ring.size()));
        for (const Vec3& p : ring) {
            const double length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || !std::isfinite(length)
                || !(length > 0.0))
                fail("Invalid polygon coordinate.");
            const Vec3 unit{p.x / length, p.y / length, p.z / length};
            double base = absoluteBase;
            if (baseField.isEmpty()) {
                base = 0.0;
                if (!terrain || !terrain(unit, base) || !std::isfinite(base))
                    fail("Terrain base unavailable for extrusion page.");
            }
            points.push_back({degrees(std::atan2(unit.y, unit.x)), degrees(std::asin(std::clamp(unit.z, -1.0, 1.0))),
                              base});
        }
        feature.rings.push_back(std::move(points));
    }
    return feature;
}

// Feature records with the source key, and the class colours when any apply.
void recordBuildings(GlobeScenePayload<Vec3>& payload, const TerrainMesh& mesh, const QHash<QString, QColor>& colors,
                     const QString& sourceKey, bool paint)
{
    const std::uint64_t total = payload.mesh.vertices.vertexCount;
    for (const FeatureDrawRange& range : mesh.featureRanges) {
        const auto found = colors.constFind(range.featureId);
        if (found == colors.cend() || !found->isValid())
            fail("Invalid resolved building color.");
        if (range.firstVertex > total || range.vertexCount > total - range.firstVertex)
            fail("Invalid SDK building draw range.");
        payload.mesh.features.append({std::uint32_t(range.firstVertex), std::uint32_t(range.vertexCount), sourceKey,
                                      range.featureId, true, QString()});
        if (paint)
            paintSceneVertices(payload.mesh.vertices, range.firstVertex, range.vertexCount, *found);
    }
}

} // namespace

GlobeSceneLayer importBuildingPage(const VectorImportResult& source, QJsonObject settings,
                                   const std::function<bool(Vec3, double&)>& terrain,
                                   const std::atomic<bool>& cancel, QString name)
{
    GlobeSceneLayer layer;
    layer.settings = settings;
    QString refusal;
    if (!validateSceneLayerState(settings, refusal)) {
        layer.error = refusal;
        return layer;
    }
    if (text(settings, "kind") != QLatin1String("buildings")
        || !settings.value(QLatin1String("mappedAttributes")).toBool(false))
        fail("Building page requires mapped extrusion settings.");
    if (source.overview || source.sourceOnly || !source.error.isEmpty())
        fail("Extrusion requires original loaded polygon geometry.");
    if (QFileInfo(text(settings, "path")).absoluteFilePath() != QFileInfo(source.path).absoluteFilePath())
        fail("Extrusion page does not match the configured source.");
    if (source.polygons.size() > kMaxPolygons)
        fail("Extrusion page exceeds 256 polygons.");
    if (cancel.load())
        fail("Cancelled.");

    const QJsonObject colors = settings.value(QLatin1String("buildingColors")).toObject();
    const QList<QString> fields = requiredFields(settings, colors);
    checkFieldsExist(source, fields);
    QList<QString> recordKeys;
    const Records records = loadAttributes(source, fields, cancel, recordKeys);

    const QString colorField = text(colors, "mode") == QLatin1String("uniform") ? QString() : text(colors, "field");
    std::vector<BuildingPageFeature> features;
    features.reserve(source.polygons.size());
    QHash<QString, QColor> colorTable;
    PageTotals totals;
    for (std::size_t i = 0; i < source.polygons.size(); ++i) {
        if (cancel.load())
            fail("Cancelled.");
        const VectorPolygon& polygon = source.polygons[i];
        const QMap<QString, QVariant> record = records.value(recordKeys.at(qsizetype(i)));
        BuildingPageFeature feature = pageFeature(polygon, record, settings, terrain, totals);
        const QVariant colorValue = colorField.isEmpty() ? QVariant() : record.value(colorField);
        colorTable.insert(feature.id, resolveBuildingColor(colors, colorValue));
        features.push_back(std::move(feature));
    }
    if (features.empty() || features.front().rings.empty() || features.front().rings.front().empty())
        fail("No polygons in extrusion page.");

    const std::array<double, 3>& first = features.front().rings.front().front();
    SceneReference reference(Geodetic{first[0], first[1], first[2]});
    reference.terrainHeight.datum = HeightDatum::Ellipsoidal;
    reference.terrainHeight.unitAssumed = false;
    reference.renderScale = kDisplayScale;

    LoadControl control;
    control.cancelled = [&cancel] { return cancel.load(); };
    TerrainMesh mesh;
    QString error;
    if (!extrudeBuildingPage(features, reference, mesh, error, kExtrusionBudget, control))
        throw std::runtime_error(error.toLocal8Bit().toStdString());

    const std::shared_ptr<GlobeScenePayload<Vec3>> payload
        = buildScenePayload(mesh.reference ? *mesh.reference : reference, mesh.vertices.data(), mesh.vertices.size(),
                            &cancel);
    payload->key = name;
    payload->extruded = true;
    payload->classColors = !colors.isEmpty();
    recordBuildings(*payload, mesh, colorTable, source.sourceKey, payload->classColors);
    payload->texture = whiteSceneTexture();
    payload->drawRanges.push_back(defaultDrawRange(std::uint32_t(payload->mesh.vertices.vertexCount)));

    layer.payload = payload;
    layer.description = QStringLiteral("SDK extrusion page: %1 buildings; %2 fallback heights.")
                            .arg(features.size())
                            .arg(totals.fallbackHeights);
    focusSceneLayer(layer);
    return layer;
}

} // namespace Vantrel3D::GlobeRuntime
