#include "viewer3d/analyses/CitySelectionTopology.h"

#include "viewer3d/city/CityJsonModelData.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/geometry/SurfaceGeometryAnalysis3D.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/city/CityJsonFaceMatching.h"
#include "core/foundation/serialization/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <cmath>
#include <map>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t kCityTopologyTriangles = 250000;
constexpr std::uint64_t kCityTopologyPairBudget = 1000000;
constexpr std::uint64_t kCityTopologyNestingWork = 1000000;
constexpr double kCityTopologyTolerance = 1e-6;

QString cityTopologyCount(std::uint64_t value)
{
    return QString::number(value);
}

QJsonValue cityTopologyOptionalCount(const std::optional<std::uint64_t>& value)
{
    return value ? QJsonValue(cityTopologyCount(*value)) : QJsonValue(QJsonValue::Null);
}

QJsonArray cityTopologyPoint(const Vec3d& p)
{
    return QJsonArray{p.x, p.y, p.z};
}

// Exactly one building id puts the surface in a building group.
bool cityTopologyInGroup(const CityJsonModelFace& selected, const CityJsonModelFace& face)
{
    if (selected.buildingIds.size() == 1)
        return face.buildingIds.size() == 1 && face.buildingIds.front() == selected.buildingIds.front();
    return face.objectId == selected.objectId;
}

QJsonObject cityTopologyComponent(const SurfaceComponent3D& c)
{
    return QJsonObject{{QStringLiteral("firstTriangleIndex"), cityTopologyCount(c.firstTriangleIndex)},
        {QStringLiteral("triangles"), cityTopologyCount(c.triangles)},
        {QStringLiteral("boundaryEdges"), cityTopologyCount(c.boundaryEdges)},
        {QStringLiteral("boundaryLoops"), cityTopologyCount(c.boundaryLoops)},
        {QStringLiteral("nonCycleBoundaryComponents"), cityTopologyCount(c.nonCycleBoundaryComponents)},
        {QStringLiteral("usedVertices"), cityTopologyCount(c.usedVertices)},
        {QStringLiteral("uniqueEdges"), cityTopologyCount(c.uniqueEdges)},
        {QStringLiteral("eulerCharacteristic"), QString::number(c.eulerCharacteristic)},
        {QStringLiteral("genus"), cityTopologyOptionalCount(c.genus)},
        {QStringLiteral("signedVolumeCubicMetres"),
            c.signedVolumeCubicMetres ? QJsonValue(*c.signedVolumeCubicMetres) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("volumeNumericRangeExceeded"), c.volumeNumericRangeExceeded},
        {QStringLiteral("nestingDepth"), cityTopologyOptionalCount(c.nestingDepth)},
        {QStringLiteral("parentComponentIndex"), cityTopologyOptionalCount(c.parentComponentIndex)},
        {QStringLiteral("edgeClosed"), c.boundaryEdges == 0},
        {QStringLiteral("boundsEnuMetres"),
            QJsonObject{{QStringLiteral("min"), cityTopologyPoint(c.boundsEnuMetres.min)},
                {QStringLiteral("max"), cityTopologyPoint(c.boundsEnuMetres.max)}}}};
}

QString cityTopologyTest(std::uint64_t sharedSourceVertices)
{
    if (sharedSourceVertices == 1)
        return QStringLiteral("opposite-edge-contact");
    if (sharedSourceVertices == 2)
        return QStringLiteral("shared-edge-foldover");
    return QStringLiteral("triangle-contact");
}

QJsonObject cityTopologyContacts(const std::optional<SurfaceContacts3D>& contacts)
{
    if (!contacts)
        return QJsonObject{{QStringLiteral("performed"), false}};
    QJsonArray pairs;
    for (const SurfaceContactPair3D& pair : contacts->pairs) {
        pairs.append(QJsonObject{{QStringLiteral("firstTriangleIndex"), cityTopologyCount(pair.firstTriangleIndex)},
            {QStringLiteral("secondTriangleIndex"), cityTopologyCount(pair.secondTriangleIndex)},
            {QStringLiteral("testDistanceMetres"), pair.testDistance},
            {QStringLiteral("sharedSourceVertices"), static_cast<qint64>(pair.sharedSourceVertices)},
            {QStringLiteral("test"), cityTopologyTest(pair.sharedSourceVertices)}});
    }
    return QJsonObject{{QStringLiteral("performed"), true}, {QStringLiteral("complete"), contacts->complete},
        {QStringLiteral("toleranceMetres"), contacts->tolerance},
        {QStringLiteral("examinedPairs"), cityTopologyCount(contacts->examinedPairs)},
        {QStringLiteral("sharedVertexCandidatesChecked"), cityTopologyCount(contacts->sharedVertexCandidatesChecked)},
        {QStringLiteral("sharedEdgeCandidatesChecked"), cityTopologyCount(contacts->sharedEdgeCandidatesChecked)},
        {QStringLiteral("contactPairs"), cityTopologyCount(contacts->contactPairs)},
        {QStringLiteral("pairs"), pairs},
        {QStringLiteral("pairsTruncated"), contacts->contactPairs > static_cast<std::uint64_t>(contacts->pairs.size())}};
}

// As the compact JSON writer prints a finite number.
QByteArray cityBoundaryNumber(double value)
{
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

// "key":value, for a header value that is present; any JSON type.
QByteArray cityBoundaryMember(const char* key, const QJsonValue& value)
{
    if (value.isUndefined())
        return {};
    QByteArray text =
        Vantrel::Core::Serialization::JsonText::write(QJsonDocument(QJsonArray { value }), QJsonDocument::Compact);
    text.chop(1);
    text.remove(0, 1);
    return '"' + QByteArray(key) + "\":" + text + ',';
}

} // namespace

SurfaceTopology3D inspectCitySelectionTopology(
    const PlacedModel& model, unsigned long long surface, const std::function<void()>& cancel)
{
    const CityJsonModelData* data = model.cityJson.get();
    if (!data || !model.reference || !data->sceneVertices || surface >= data->faces.size())
        throw std::invalid_argument("City selection unavailable");
    const CityJsonModelFace& selected = data->faces[surface];
    if (!cityJsonSurfaceShown(*data, selected))
        throw std::invalid_argument("Selected city surface is hidden or inactive");

    const std::vector<Vec3d>& vertices = *data->sceneVertices;
    Geometry3D geometry;
    geometry.kind = Geometry3DKind::Surface;
    std::map<std::uint64_t, std::uint64_t> numbers;
    for (const CityJsonModelFace& face : data->faces) {
        if (cancel)
            cancel();
        if (!cityJsonSurfaceShown(*data, face) || !cityTopologyInGroup(selected, face))
            continue;
        if (!face.triangles)
            throw std::invalid_argument("City query triangles unavailable");
        if (face.triangles->size() > kCityTopologyTriangles - geometry.triangles.size())
            throw std::runtime_error("City topology exceeds 250000 triangles");
        for (const std::array<std::uint64_t, 3>& source : *face.triangles) {
            if (cancel)
                cancel();
            std::array<std::uint64_t, 3> triangle {};
            for (std::size_t k = 0; k < 3; ++k) {
                if (source[k] >= vertices.size())
                    throw std::invalid_argument("City topology vertex outside source");
                const auto [at, added] = numbers.try_emplace(source[k], geometry.positions.size());
                if (added)
                    geometry.positions.push_back(vertices[source[k]]);
                triangle[k] = at->second;
            }
            geometry.triangles.push_back(triangle);
        }
    }

    GeometryRelationOptions3D options;
    options.tolerance = kCityTopologyTolerance;
    options.primitivePairBudget = kCityTopologyPairBudget;
    options.cancel = cancel;
    return inspectSurfaceGeometry3D(geometry, options, kCityTopologyNestingWork, kCityTopologyTriangles);
}

QJsonObject cityTopologyReportJson(const PlacedModel& model, unsigned long long surface, const SurfaceTopology3D& topology)
{
    const CityJsonModelData* data = model.cityJson.get();
    if (!model.reference || !data || surface >= data->faces.size())
        throw std::invalid_argument("City topology report source unavailable");
    const CityJsonModelFace& selected = data->faces[surface];
    const bool building = selected.buildingIds.size() == 1;
    const Geodetic& origin = model.reference->origin;
    QJsonArray components;
    for (const SurfaceComponent3D& component : topology.components)
        components.append(cityTopologyComponent(component));

    return QJsonObject{{QStringLiteral("schema"), QStringLiteral("vantrel.city-topology/2")},
        {QStringLiteral("coordinateFrame"), QStringLiteral("ENU")},
        {QStringLiteral("originWgs84"), QJsonArray{origin.longitude, origin.latitude, origin.height}},
        {QStringLiteral("sourceFile"), model.source},
        {QStringLiteral("selectedObjectId"), selected.objectId},
        {QStringLiteral("selectedFaceIndex"), cityTopologyCount(surface)},
        {QStringLiteral("groupType"), building ? QStringLiteral("building") : QStringLiteral("object")},
        {QStringLiteral("groupId"), building ? selected.buildingIds.front() : selected.objectId},
        {QStringLiteral("lod"), selected.lod},
        {QStringLiteral("boundaryEdges"), cityTopologyCount(topology.validation.boundaryEdges)},
        {QStringLiteral("boundaryLoops"), cityTopologyCount(topology.boundaryLoops)},
        {QStringLiteral("nonCycleBoundaryComponents"), cityTopologyCount(topology.nonCycleBoundaryComponents)},
        {QStringLiteral("edgeClosed"), topology.validation.edgeClosed},
        {QStringLiteral("vertexManifold"), topology.vertexManifold},
        {QStringLiteral("usedVertices"), cityTopologyCount(topology.usedVertices)},
        {QStringLiteral("triangles"), cityTopologyCount(topology.triangles)},
        {QStringLiteral("uniqueEdges"), cityTopologyCount(topology.uniqueEdges)},
        {QStringLiteral("edgeConnectedComponents"), cityTopologyCount(topology.edgeConnectedComponents)},
        {QStringLiteral("importSettings"), cityJsonImportJson(data->settings)},
        {QStringLiteral("sceneTimeFilter"), sceneTimeJson(data->sceneTime)},
        {QStringLiteral("components"), components},
        {QStringLiteral("nestingStatus"), QString::fromStdString(topology.nestingStatus)},
        {QStringLiteral("nestingWork"), cityTopologyCount(topology.nestingWork)},
        {QStringLiteral("nestingScope"),
            QStringLiteral("Diagnostic shell depth and zero-based parent index, using absolute solid-angle winding "
                           "after a completed contact scan without candidates. Null depth means unavailable; null "
                           "parent with depth zero is a root. No cavity/material or certified solid interpretation.")},
        {QStringLiteral("surfaceContacts"), cityTopologyContacts(topology.surfaceContacts)},
        {QStringLiteral("contactScope"),
            QStringLiteral("Tolerance-based diagnostics: triangle contact for disjoint source IDs; opposite-edge "
                           "contact for one shared vertex; same-side coplanar/near-coplanar foldover for a shared "
                           "edge. Test distance is respectively triangle distance, opposite-edge-to-triangle "
                           "distance, or maximum third-vertex-to-other-plane gap. Common boundaries alone are "
                           "excluded. Complete means the bounded scan finished, not exact self-intersection "
                           "certification. Pair indices refer to the snapshot. No solid certificate.")},
        {QStringLiteral("signedVolumeScope"),
            QStringLiteral("Algebraic signed volume per closed part, only when all inspected vertex links are "
                           "manifold. Reversing winding reverses the sign. Zero is inconclusive; positive does not "
                           "certify a valid solid. No shell nesting or self-intersection check. Null means "
                           "unavailable; numeric range failures are flagged separately.")},
        {QStringLiteral("genusScope"),
            QStringLiteral("Euler characteristic uses source vertex IDs: V-E+F. Topological handles (genus) are "
                           "reported only for closed parts when all inspected vertex links are manifold; otherwise "
                           "null. No self-intersection or solid-volume certification.")},
        {QStringLiteral("boundaryLoopScope"),
            QStringLiteral("Degree-two boundary cycles counted separately within each edge-connected part; includes "
                           "outer contours, not a hole count or geometric simplicity certificate")},
        {QStringLiteral("componentIndexScope"),
            QStringLiteral("First triangle index in the inspected aggregate; not a source polygon ID")},
        {QStringLiteral("selfIntersectionsChecked"), false}, {QStringLiteral("solidCertified"), false},
        {QStringLiteral("vertexWelding"), false},
        {QStringLiteral("scope"),
            QStringLiteral("Visible source surfaces at active LoD; source vertex IDs preserved; components join "
                           "across shared edges, not vertex-only contact. Snapshot report, not a live validation. "
                           "No self-intersection or solid/volume certification.")}};
}

void exportCityBoundaryGeoJson(const SceneReference& reference, const QJsonObject& header,
    const SurfaceTopology3D& topology, const std::function<void()>& cancel,
    const std::function<void(const QByteArray&)>& write)
{
    cancel();
    if (topology.boundarySegments.size() != topology.validation.boundaryEdges)
        throw std::invalid_argument("Incomplete boundary geometry");

    QJsonObject head = header;
    head.insert(QStringLiteral("type"), QStringLiteral("FeatureCollection"));
    head.insert(QStringLiteral("boundaryGeometryScope"),
        QStringLiteral("All boundary edges in this inspection snapshot; one LineString per edge; part numbers are "
                       "one-based snapshot indices"));
    head.insert(QStringLiteral("coordinateFrame"),
        QStringLiteral("WGS84 longitude/latitude and ellipsoidal height in metres"));
    QByteArray opening = Vantrel::Core::Serialization::JsonText::write(QJsonDocument(head), QJsonDocument::Compact);
    opening.chop(1);
    opening.append(",\"features\":[");
    write(opening);

    // Features are written as text: building a QJsonObject per edge costs
    // more than the conversion. The bytes are those of the compact writer.
    const QByteArray properties = cityBoundaryMember("groupId", header.value(QStringLiteral("groupId")))
        + cityBoundaryMember("lod", header.value(QStringLiteral("lod")));
    const auto wgs84 = [&reference](QByteArray& out, const Vec3d& enu) {
        const Geodetic g = reference.fromEnu(enu);
        if (!std::isfinite(g.longitude) || !std::isfinite(g.latitude) || !std::isfinite(g.height))
            throw std::invalid_argument("Non-finite boundary coordinate");
        out += '[';
        out += cityBoundaryNumber(g.longitude);
        out += ',';
        out += cityBoundaryNumber(g.latitude);
        out += ',';
        out += cityBoundaryNumber(g.height);
        out += ']';
    };
    bool first = true;
    QByteArray feature;
    for (const SurfaceBoundarySegment3D& segment : topology.boundarySegments) {
        cancel();
        if (segment.component >= topology.components.size())
            throw std::invalid_argument("Invalid boundary component");
        feature.truncate(0);
        feature += "{\"geometry\":{\"coordinates\":[";
        wgs84(feature, segment.start);
        feature += ',';
        wgs84(feature, segment.end);
        feature += "],\"type\":\"LineString\"},\"properties\":{";
        feature += properties;
        feature += "\"part\":\"";
        feature += QByteArray::number(static_cast<qulonglong>(segment.component) + 1);
        feature += "\"},\"type\":\"Feature\"}";
        if (!first)
            write(QByteArrayLiteral(","));
        first = false;
        write(feature);
    }
    cancel();
    write(QByteArrayLiteral("]}"));
}

} // namespace Vantrel3D
