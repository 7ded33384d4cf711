#include "viewer3d/analyses/CitySurfaceGeoJson.h"

#include "viewer3d/analyses/CityJsonQuerySurface.h"
#include "viewer3d/city/CityJsonModelData.h"
#include "viewer3d/geometry/CancelPoll3D.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/city/CityJsonFaceMatching.h"
#include "core/foundation/serialization/JsonText.h"

#include <QJsonDocument>

#include <cmath>
#include <stdexcept>

namespace Vantrel3D {

QString citySurfaceExportId(const CityJsonSurface& surface)
{
    QJsonArray path;
    for (const int step : surface.boundaryPath)
        path.append(step);
    const QJsonArray key{surface.objectId, surface.lod, QString::number(surface.geometryIndex), path};
    return QStringLiteral("city-surface/1:") +
        QString::fromUtf8(Vantrel::Core::Serialization::JsonText::write(QJsonDocument(key), QJsonDocument::Compact));
}

QJsonObject citySurfaceGeoJsonMetadata(const PlacedModel& model, unsigned long long surface)
{
    // Non-city models have no city data; refuse rather than dereference.
    const CityJsonModelData* data = model.cityJson.get();
    if (!data || !model.reference)
        throw std::invalid_argument("City surface export source unavailable");
    if (surface >= data->faces.size())
        throw std::out_of_range("City surface index out of range");
    const CityJsonModelFace& face = data->faces[surface];
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("Feature")},
        {QStringLiteral("id"), citySurfaceExportId(face)},
        {QStringLiteral("idScope"),
            QStringLiteral("Generated from objectId, LoD, geometryIndex and boundaryPath within this source "
                           "version; not a global or supplied source ID")},
        {QStringLiteral("properties"),
            QJsonObject{{QStringLiteral("objectId"), face.objectId}, {QStringLiteral("sourceFile"), model.source},
                {QStringLiteral("sourceIdentity"), cityQuerySourceIdentity(face)},
                {QStringLiteral("attributes"), face.attributes}}},
        {QStringLiteral("importSettings"), cityJsonImportJson(data->settings)},
        {QStringLiteral("sceneTimeFilter"), sceneTimeJson(data->sceneTime)},
        {QStringLiteral("coordinateScope"),
            QStringLiteral("WGS84 longitude/latitude; Z is ellipsoidal metres, without display height exaggeration")},
        {QStringLiteral("surfaceScope"),
            QStringLiteral("Selected source surface with holes; nonzero XY rings oriented exterior counterclockwise / "
                           "holes clockwise. Not a footprint or solid; zero-XY-area rings retain source order and "
                           "vertical surfaces may collapse in 2D GIS.")}};
}

QJsonObject citySurfaceGeoJson(const PlacedModel& model, unsigned long long surface, const std::function<void()>& cancel)
{
    pollCancel3D(cancel);
    const CityJsonModelData* data = model.cityJson.get();
    if (!model.reference || !data || !data->sceneVertices || data->sceneVertices->empty()
        || surface >= data->faces.size())
        throw std::invalid_argument("City surface export source unavailable");
    const CityJsonModelFace& face = data->faces[surface];
    if (!cityJsonSurfaceShown(*data, face))
        throw std::invalid_argument("City surface is hidden or inactive");
    if (face.rings.empty())
        throw std::invalid_argument("City surface rings unavailable");

    const std::vector<Vec3d>& vertices = *data->sceneVertices;
    QJsonArray coordinates;
    for (std::size_t r = 0; r < face.rings.size(); ++r) {
        const std::vector<std::uint64_t>& ids = face.rings[r];
        if (ids.size() < 3)
            throw std::invalid_argument("Invalid city surface ring");
        QJsonArray ring;
        for (const std::uint64_t id : ids) {
            pollCancel3D(cancel);
            if (id >= vertices.size())
                throw std::invalid_argument("City surface export vertex outside source");
            const Geodetic g = model.reference->fromEnu(vertices[id]);
            if (!std::isfinite(g.longitude) || !std::isfinite(g.latitude) || !std::isfinite(g.height))
                throw std::invalid_argument("Non-finite city surface export coordinate");
            ring.append(QJsonArray{g.longitude, g.latitude, g.height});
        }
        if (ring.first() != ring.last())
            ring.append(ring.first());
        if (ring.size() < 4)
            throw std::invalid_argument("Invalid closed city surface ring");
        coordinates.append(orientCityGeoJsonRing(ring, r == 0, cancel));
    }
    QJsonObject feature = citySurfaceGeoJsonMetadata(model, surface);
    feature.insert(QStringLiteral("geometry"),
        QJsonObject{{QStringLiteral("type"), QStringLiteral("Polygon")}, {QStringLiteral("coordinates"), coordinates}});
    return feature;
}

QJsonArray orientCityGeoJsonRing(QJsonArray ring, bool exterior, const std::function<void()>& cancel)
{
    if (ring.size() < 4 || ring.first() != ring.last())
        throw std::invalid_argument("Invalid closed GeoJSON ring");
    // Missing or non-numeric coordinates read as 0, as JSON numbers do.
    const auto lonLat = [&ring](qsizetype i) {
        const QJsonArray p = ring.at(i).toArray();
        return std::pair<double, double>(p.at(0).toDouble(), p.at(1).toDouble());
    };
    const auto [originLon, originLat] = lonLat(0);
    double sum = 0.0;
    for (qsizetype i = 0; i + 1 < ring.size(); ++i) {
        pollCancel3D(cancel);
        const auto [aLon, aLat] = lonLat(i);
        const auto [bLon, bLat] = lonLat(i + 1);
        if (std::abs(aLon - bLon) > 180.0)
            throw std::invalid_argument("Surface crosses the antimeridian; split it before GeoJSON export");
        sum += (aLon - originLon) * (bLat - originLat) - (bLon - originLon) * (aLat - originLat);
    }
    if (!(exterior ? sum < 0.0 : sum > 0.0))
        return ring;
    QJsonArray reversed;
    reversed.append(ring.first());
    for (qsizetype i = ring.size() - 2; i >= 1; --i) {
        pollCancel3D(cancel);
        reversed.append(ring.at(i));
    }
    reversed.append(ring.first());
    return reversed;
}

} // namespace Vantrel3D
