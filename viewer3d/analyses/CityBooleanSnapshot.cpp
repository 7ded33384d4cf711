#include "viewer3d/analyses/CityBooleanSnapshot.h"

#include "viewer3d/analyses/CityBooleanSolidKey.h"
#include "viewer3d/city/CityCacheFolder.h"
#include "viewer3d/city/CityJsonModelData.h"
#include "viewer3d/geometry/CancelPoll3D.h"
#include "viewer3d/geometry/Geometry3D.h"
#include "viewer3d/geometry/Geometry3DValidation.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/city/CityJsonFaceMatching.h"
#include "core/foundation/serialization/JsonText.h"

#include <QJsonDocument>

#include <cmath>
#include <map>
#include <stdexcept>
#include <tuple>

namespace Vantrel3D {

namespace {

constexpr qsizetype kBooleanSourceIdLimit = 1024;
constexpr std::uint64_t kBooleanSnapshotTriangles = 10000;
constexpr qsizetype kBooleanSnapshotBytes = 16 * 1024 * 1024;

// Solids are welded by coordinates because the CityGML conversion gives
// every polygon its own vertices.
QString booleanSolidKey(const CityJsonModelData& data, const CityJsonSurface& surface)
{
    return cityBooleanSolidKey(data, surface);
}

bool booleanGeometryMatches(const CityJsonSurface& surface, std::uint64_t geometryIndex)
{
    return surface.geometryIndex >= 0 && static_cast<std::uint64_t>(surface.geometryIndex) == geometryIndex;
}

QJsonArray booleanVector(const Vec3d& v)
{
    return QJsonArray{v.x, v.y, v.z};
}

} // namespace

CityBooleanSnapshot snapshotCityBoolean(const PlacedModel& model, QString layerId, QString featureId,
    std::uint64_t geometryIndex, const std::function<void()>& cancel)
{
    pollCancel3D(cancel);
    const CityJsonModelData* data = model.cityJson.get();
    if (layerId.isEmpty() || featureId.isEmpty() || layerId.size() > kBooleanSourceIdLimit
        || featureId.size() > kBooleanSourceIdLimit || !model.reference || !data || !data->sceneVertices)
        throw std::invalid_argument("City Boolean source unavailable");

    QString solidKey;
    for (const CityJsonModelFace& face : data->faces) {
        pollCancel3D(cancel);
        if (face.objectId == featureId && booleanGeometryMatches(face, geometryIndex) && cityJsonLodActive(*data, face)) {
            solidKey = booleanSolidKey(*data, face);
            break;
        }
    }

    CityBooleanSnapshot snapshot;
    Geometry3D surface;
    surface.kind = Geometry3DKind::Surface;
    QJsonArray sources;
    const QJsonObject source{{QStringLiteral("featureId"), featureId}, {QStringLiteral("layerId"), layerId}};
    const std::vector<Vec3d>& vertices = *data->sceneVertices;
    std::map<std::tuple<double, double, double>, std::uint64_t> byCoordinates;
    std::map<std::uint64_t, std::uint64_t> byId;
    for (std::size_t i = 0; i < data->faces.size(); ++i) {
        pollCancel3D(cancel);
        const CityJsonModelFace& face = data->faces[i];
        if (face.objectId != featureId || !cityJsonLodActive(*data, face))
            continue;
        const bool selected = solidKey.isEmpty() ? booleanGeometryMatches(face, geometryIndex)
                                                 : booleanSolidKey(*data, face) == solidKey;
        if (!selected)
            continue;
        if (!face.visible || !std::isfinite(face.opacity) || !(face.opacity > 0.0f) || !face.triangles
            || face.triangles->empty())
            throw std::invalid_argument("Boolean geometry has hidden or unavailable faces");
        if (face.triangles->size() > kBooleanSnapshotTriangles - surface.triangles.size())
            throw std::runtime_error("Boolean input triangle budget exceeded");
        for (std::size_t j = 0; j < face.triangles->size(); ++j) {
            pollCancel3D(cancel);
            std::array<std::uint64_t, 3> triangle {};
            for (std::size_t k = 0; k < 3; ++k) {
                const std::uint64_t id = (*face.triangles)[j][k];
                if (id >= vertices.size())
                    throw std::invalid_argument("City Boolean source index invalid");
                const Vec3d& p = vertices[id];
                if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
                    throw std::invalid_argument("Nonfinite City Boolean vertex");
                const std::uint64_t next = surface.positions.size();
                const std::uint64_t index = solidKey.isEmpty()
                    ? byId.try_emplace(id, next).first->second
                    : byCoordinates.try_emplace({p.x, p.y, p.z}, next).first->second;
                if (index == next)
                    surface.positions.push_back(p);
                triangle[k] = index;
            }
            surface.triangles.push_back(triangle);
            snapshot.faces.emplace_back(i, j);
            snapshot.features.emplace_back(layerId, featureId);
            sources.append(source);
        }
    }

    const Geometry3DValidation validation = validateGeometry3D(surface, cancel);
    if (validation.boundaryEdges != 0 || !validation.edgeClosed)
        throw std::invalid_argument("Boolean input must be a complete closed surface");

    snapshot.origin = surface.positions.front();
    QJsonArray positions;
    for (const Vec3d& p : surface.positions) {
        pollCancel3D(cancel);
        positions.append(booleanVector(p));
    }
    QJsonArray triangles;
    for (const std::array<std::uint64_t, 3>& t : surface.triangles) {
        pollCancel3D(cancel);
        triangles.append(QJsonArray{static_cast<qint64>(t[0]), static_cast<qint64>(t[1]), static_cast<qint64>(t[2])});
    }
    const QJsonObject document{{QStringLiteral("positions"), positions},
        {QStringLiteral("triangleSources"), sources}, {QStringLiteral("triangles"), triangles}};
    snapshot.json = Vantrel::Core::Serialization::JsonText::write(QJsonDocument(document), QJsonDocument::Compact);
    if (snapshot.json.size() > kBooleanSnapshotBytes)
        throw std::runtime_error("Boolean snapshot byte budget exceeded");
    snapshot.sha256 = QString::fromLatin1(citycache::sha256Hex(snapshot.json));
    snapshot.triangleCount = surface.triangles.size();
    snapshot.reference = model.reference;
    pollCancel3D(cancel);
    return snapshot;
}

QString booleanDigest(const QJsonObject& object)
{
    return QString::fromLatin1(citycache::sha256Hex(
        Vantrel::Core::Serialization::JsonText::write(QJsonDocument(object), QJsonDocument::Compact)));
}

QJsonArray booleanFrame(const SceneReference& reference)
{
    QJsonArray frame;
    for (const Vec3d& v : {Vec3d{reference.origin.longitude, reference.origin.latitude, reference.origin.height},
             reference.ecefOrigin, reference.east, reference.north, reference.up}) {
        frame.append(v.x);
        frame.append(v.y);
        frame.append(v.z);
    }
    return frame;
}

} // namespace Vantrel3D
