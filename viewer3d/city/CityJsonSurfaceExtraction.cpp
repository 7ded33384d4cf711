#include "viewer3d/city/CityJsonSurfaceExtraction.h"

#include "viewer3d/city/CityJsonGeometryError.h"
#include "viewer3d/city/CityJsonIndexRule.h"
#include "viewer3d/city/CityJsonReader.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QSet>
#include <QVariant>

#include <algorithm>
#include <stdexcept>

namespace Vantrel3D {
namespace {

using cityjson_detail::refuse;

using cityjson_detail::poll;

// "lod" 2 and "2" read alike; a text is taken as it is, without a variant.
QString lodText(const QJsonObject& geometry)
{
    const QJsonValue lod = geometry.value(QLatin1String("lod"));
    return lod.isString() ? lod.toString() : lod.toVariant().toString();
}

int nestingLevel(const QString& type)
{
    if (type == QLatin1String("MultiSurface") || type == QLatin1String("CompositeSurface"))
        return 1;
    if (type == QLatin1String("Solid"))
        return 2;
    if (type == QLatin1String("MultiSolid") || type == QLatin1String("CompositeSolid"))
        return 3;
    return -1;
}

struct BuildingWalk {
    const QJsonObject& objects;
    const std::function<void()>& cancel;
    QSet<QString> onPath;
    QSet<QString> completed;
    QStringList buildings;

    void visit(const QString& id, int depth)
    {
        poll(cancel);
        if (depth > 64)
            refuse("CityJSON parent hierarchy exceeds 64 levels");
        if (onPath.contains(id))
            refuse("Cyclic CityJSON parent hierarchy");
        if (completed.contains(id))
            return;
        if (!objects.contains(id))
            refuse("Missing CityJSON parent");
        onPath.insert(id);
        const QJsonObject object = objects.value(id).toObject();
        if (object.value(QLatin1String("type")).toString() == QLatin1String("Building"))
            buildings.append(id);
        const QJsonArray parents = object.value(QLatin1String("parents")).toArray();
        for (const QJsonValue& parent : parents)
            visit(parent.toString(), depth + 1);
        onPath.remove(id);
        completed.insert(id);
    }
};

QStringList buildingIdsOf(const QJsonObject& objects, const QString& id, const std::function<void()>& cancel)
{
    BuildingWalk walk {objects, cancel, {}, {}, {}};
    walk.visit(id, 0);
    walk.buildings.removeDuplicates();
    return walk.buildings;
}

QStringList identityList(const QJsonObject& geometry, const char* key, const char* listMessage,
    const char* entryMessage)
{
    QStringList ids;
    if (!geometry.contains(QLatin1String(key)))
        return ids;
    const QJsonValue value = geometry.value(QLatin1String(key));
    if (!value.isArray())
        refuse(listMessage);
    const QJsonArray entries = value.toArray();
    for (const QJsonValue& entry : entries) {
        if (!entry.isString() || entry.toString().isEmpty() || ids.contains(entry.toString()))
            refuse(entryMessage);
        ids.append(entry.toString());
    }
    return ids;
}

bool patchTypeFits(const QString& geometryType, const QString& patchType)
{
    if (geometryType == QLatin1String("Surface"))
        return patchType == QLatin1String("PolygonPatch") || patchType == QLatin1String("Triangle")
            || patchType == QLatin1String("Rectangle");
    if (geometryType == QLatin1String("TriangulatedSurface"))
        return patchType == QLatin1String("Triangle");
    if (geometryType == QLatin1String("PolyhedralSurface"))
        return patchType == QLatin1String("PolygonPatch");
    return false;
}

// The walk over one geometry's boundaries.
struct Extraction {
    const QJsonObject& geometry;
    const CityJsonSurface& prototype;
    const bool hasSemantics;
    const QJsonArray semanticSurfaces;
    const double vertexCount;
    const std::uint64_t maximumSurfaces;
    const std::uint64_t maximumRingIndices;
    std::uint64_t& ringIndices;
    std::vector<CityJsonSurface>& out;
    const std::function<void()>& cancel;
    // The sorted indices of the ring being checked, reused from ring to ring.
    std::vector<std::uint64_t>& distinct;
    std::vector<int> lastPath;

    void extract(const QJsonValue& boundaries, const QJsonValue& values, int level, const std::vector<int>& path)
    {
        lastPath = path;
        poll(cancel);
        if (!boundaries.isArray())
            refuse("Invalid CityJSON boundary nesting");
        const QJsonArray array = boundaries.toArray();
        if (level > 0) {
            const QJsonArray valueArray = values.toArray();
            if (hasSemantics && (!values.isArray() || valueArray.size() != array.size()))
                refuse("CityJSON semantic shape does not match boundaries");
            for (qsizetype i = 0; i < array.size(); ++i) {
                std::vector<int> child = path;
                child.push_back(static_cast<int>(i));
                extract(array.at(i), hasSemantics ? valueArray.at(i) : QJsonValue(), level - 1, child);
            }
            return;
        }
        surface(array, values, path);
    }

    void surface(const QJsonArray& rings, const QJsonValue& value, const std::vector<int>& path)
    {
        if (rings.isEmpty())
            refuse("CityJSON surface requires an exterior ring");
        if (out.size() >= maximumSurfaces)
            throw std::runtime_error("CityJSON surface count budget exceeded");
        CityJsonSurface result = prototype;
        result.boundaryPath = path;
        sourceTypes(result);
        result.compositeSurfaceIds = identityList(geometry, "gmlCompositeSurfaceIds",
            "Invalid CityGML composite identity list", "Invalid or duplicate CityGML composite identity");
        result.multiGeometryIds = identityList(geometry, "gmlMultiGeometryIds",
            "Invalid CityGML MultiGeometry identity list", "Invalid or duplicate CityGML MultiGeometry identity");
        if (hasSemantics && !value.isNull()) {
            if (!cityjson_detail::isIndexBelow(value, static_cast<double>(semanticSurfaces.size())))
                refuse("Invalid CityJSON surface semantic index");
            result.semanticIndex = static_cast<int>(value.toDouble());
            result.semantics = semanticSurfaces.at(*result.semanticIndex).toObject();
        }
        result.rings.reserve(static_cast<std::size_t>(rings.size()));
        for (const QJsonValue& ring : rings)
            result.rings.push_back(readRing(ring));
        out.push_back(std::move(result));
    }

    void sourceTypes(CityJsonSurface& result) const
    {
        if (geometry.contains(QLatin1String("gmlGeometryType"))) {
            const QJsonValue type = geometry.value(QLatin1String("gmlGeometryType"));
            if (!type.isString())
                refuse("Invalid CityGML source geometry type");
            const QString text = type.toString();
            if (text != QLatin1String("Polygon") && text != QLatin1String("Surface")
                && text != QLatin1String("TriangulatedSurface") && text != QLatin1String("PolyhedralSurface"))
                refuse("Unknown CityGML source geometry type");
            result.sourceGeometryType = text;
        }
        if (geometry.contains(QLatin1String("gmlPatchType"))) {
            const QJsonValue type = geometry.value(QLatin1String("gmlPatchType"));
            if (!type.isString())
                refuse("Invalid CityGML source patch type");
            if (result.patchIndex < 0 || !patchTypeFits(result.sourceGeometryType, type.toString()))
                refuse("Incompatible CityGML source patch type");
            result.sourcePatchType = type.toString();
        }
    }

    std::vector<std::uint64_t> readRing(const QJsonValue& ringValue)
    {
        const QJsonArray ring = ringValue.toArray();
        if (!ringValue.isArray() || ring.size() < 3)
            refuse("CityJSON ring requires at least three vertices");
        const auto length = static_cast<std::uint64_t>(ring.size());
        if (length > maximumRingIndices - ringIndices)
            throw std::runtime_error("CityJSON ring index budget exceeded");
        ringIndices += length;
        std::vector<std::uint64_t> indices;
        indices.reserve(length);
        for (const QJsonValue& entry : ring) {
            poll(cancel);
            if (!cityjson_detail::isIndexBelow(entry, vertexCount))
                refuse("Invalid CityJSON surface vertex index");
            const auto index = static_cast<std::uint64_t>(entry.toDouble());
            if (!indices.empty() && indices.back() == index)
                refuse("Repeated consecutive CityJSON ring vertex");
            indices.push_back(index);
        }
        distinct.assign(indices.begin(), indices.end());
        std::sort(distinct.begin(), distinct.end());
        const auto distinctCount = std::unique(distinct.begin(), distinct.end()) - distinct.begin();
        if (distinctCount < 3 || indices.back() == indices.front())
            refuse("CityJSON rings must not repeat the closing vertex");
        return indices;
    }
};

CityJsonSurface prototypeOf(const QString& id, const QJsonObject& geometry, qsizetype geometryIndex,
    const QStringList& buildingIds)
{
    CityJsonSurface surface;
    surface.objectId = id;
    surface.lod = lodText(geometry);
    surface.polygonId = geometry.value(QLatin1String("gmlPolygonId")).toString();
    surface.solidId = geometry.value(QLatin1String("gmlSolidId")).toString();
    surface.solidSourceKey = geometry.value(QLatin1String("gmlSolidSourceKey")).toString();
    surface.shellIndex = geometry.value(QLatin1String("gmlShellIndex")).toInt(-1);
    surface.buildingIds = buildingIds;
    surface.geometryIndex = geometryIndex;
    surface.surfaceId = geometry.value(QLatin1String("gmlSurfaceGeometryId")).toString();
    surface.patchIndex = geometry.value(QLatin1String("gmlPatchIndex")).toInt(-1);
    return surface;
}

} // namespace

CityJsonSurfaces cityJsonSurfaces(const CityJsonDocument& document, std::uint64_t maximumSurfaces,
    std::uint64_t maximumRingIndices, const std::function<void()>& cancel)
{
    CityJsonSurfaces result;
    std::uint64_t ringIndices = 0;
    std::vector<std::uint64_t> distinct;
    const QJsonObject objects = expandedCityObjects(document);
    const auto vertexCount = static_cast<double>(document.vertices.size());
    // At least one surface per geometry: sizing the list once spares moving
    // every surface as it grows.
    std::uint64_t geometryCount = 0;
    for (auto it = objects.begin(); it != objects.end(); ++it)
        geometryCount += static_cast<std::uint64_t>(it.value().toObject().value(QLatin1String("geometry")).toArray().size());
    result.surfaces.reserve(static_cast<std::size_t>(std::min(geometryCount, maximumSurfaces)));
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        poll(cancel);
        const QString id = it.key();
        const QJsonObject object = it.value().toObject();
        const QStringList buildingIds = buildingIdsOf(objects, id, cancel);
        const QJsonArray geometries = object.value(QLatin1String("geometry")).toArray();
        for (qsizetype g = 0; g < geometries.size(); ++g) {
            poll(cancel);
            const QJsonObject geometry = geometries.at(g).toObject();
            const QString type = geometry.value(QLatin1String("type")).toString();
            const int level = nestingLevel(type);
            if (level < 0) {
                result.unsupported.append(
                    QStringLiteral("%1 geometry %2 (%3): surface extraction unsupported; source retained.")
                        .arg(id, QString::number(g), type));
                continue;
            }
            const QJsonObject semantics = geometry.value(QLatin1String("semantics")).toObject();
            Extraction extraction {geometry, prototypeOf(id, geometry, g, buildingIds),
                geometry.contains(QLatin1String("semantics")), semantics.value(QLatin1String("surfaces")).toArray(),
                vertexCount, maximumSurfaces, maximumRingIndices, ringIndices, result.surfaces, cancel, distinct, {}};
            try {
                extraction.extract(geometry.value(QLatin1String("boundaries")),
                    semantics.value(QLatin1String("values")), level, {});
            } catch (const std::invalid_argument& error) {
                throw CityJsonGeometryError(id, static_cast<std::uint64_t>(g), lodText(geometry),
                    extraction.lastPath, QString::fromUtf8(error.what()), QStringLiteral("surface-extraction"));
            }
        }
    }
    result.unsupported.removeDuplicates();
    return result;
}

QList<QString> cityJsonThemeNames(const CityJsonDocument& document, const QString& lod, const QString& themeKey)
{
    QList<QString> names;
    const QJsonObject objects = expandedCityObjects(document);
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        const QJsonArray geometries = it.value().toObject().value(QLatin1String("geometry")).toArray();
        for (const QJsonValue& value : geometries) {
            const QJsonObject geometry = value.toObject();
            if (lodText(geometry) != lod)
                continue;
            const QStringList keys = geometry.value(themeKey).toObject().keys();
            for (const QString& key : keys) {
                if (!key.isEmpty() && !names.contains(key))
                    names.append(key);
            }
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

double signedRingArea(const std::vector<std::pair<double, double>>& ring)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const auto& a = ring[i];
        const auto& b = ring[(i + 1) % ring.size()];
        sum += a.first * b.second - b.first * a.second;
    }
    return sum * 0.5;
}

} // namespace Vantrel3D
