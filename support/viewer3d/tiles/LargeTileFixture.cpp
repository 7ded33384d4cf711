#include "LargeTileFixture.h"

#include "support/GltfTestWriter.h"
#include "viewer3d/geometry/SceneReference.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <vector>

namespace VantrelTest {

namespace {

QString latin(const char* text)
{
    return QString::fromLatin1(text);
}

} // namespace

QByteArray largeTileGlb(int triangles)
{
    std::vector<float> positions;
    positions.reserve(std::size_t(triangles) * 9);
    for (int i = 0; i < triangles; ++i) {
        const float x = -50.0f + float(i % 400) * 0.25f;
        const float z = -50.0f + float(i / 400 % 250) * 0.4f;
        positions.insert(positions.end(), {x, 0.5f, z, x + 0.25f, 0.5f, z, x, 0.5f, z + 0.4f});
    }
    GltfTestWriter writer;
    const QJsonObject attributes{
        {latin("POSITION"), writer.addAccessor(writer.addView(GltfTestWriter::bytesOf(positions)), 5126,
                                               int(positions.size() / 3), latin("VEC3"))}};
    writer.append(latin("nodes"), QJsonObject{{latin("mesh"), writer.addMesh(attributes)}});
    writer.append(latin("scenes"), QJsonObject{{latin("nodes"), QJsonArray{0}}});
    return writer.glb();
}

std::array<double, 16> sceneGroundFrame(const Vantrel3D::SceneReference& scene, double height)
{
    const Vantrel3D::Vec3d o = scene.enuToEcef({0, 0, height});
    const Vantrel3D::Vec3d e = scene.enuToEcef({1, 0, height});
    const Vantrel3D::Vec3d n = scene.enuToEcef({0, 1, height});
    const Vantrel3D::Vec3d u = scene.enuToEcef({0, 0, height + 1});
    return {e.x - o.x, e.y - o.y, e.z - o.z, 0, n.x - o.x, n.y - o.y, n.z - o.z, 0,
            u.x - o.x, u.y - o.y, u.z - o.z, 0, o.x,       o.y,       o.z,       1};
}

QByteArray oneTileManifest(const std::array<double, 16>& frame, const QString& uri)
{
    QJsonArray transform;
    for (const double value : frame)
        transform.append(value);
    const QJsonObject root{{latin("transform"), transform},
                           {latin("boundingVolume"), QJsonObject{{latin("sphere"), QJsonArray{0, 0, 0, 80}}}},
                           {latin("geometricError"), 0},
                           {latin("refine"), latin("ADD")},
                           {latin("content"), QJsonObject{{latin("uri"), uri}}}};
    const QJsonObject manifest{{latin("asset"), QJsonObject{{latin("version"), latin("1.1")}}},
                               {latin("geometricError"), 0},
                               {latin("root"), root}};
    return QJsonDocument(manifest).toJson(QJsonDocument::Compact);
}

QByteArray ellipsoidalTerrainProject(const QString& dem)
{
    QJsonArray layers;
    int id = 0;
    for (const char* role : {"terrain", "imagery", "roads", "buildings"}) {
        layers.append(QJsonObject{{latin("role"), latin(role)},
                                  {latin("id"), QString::number(++id)},
                                  {latin("source"), id == 1 ? dem : QString()}});
    }
    const QJsonObject height{{latin("unit"), latin("m")},       {latin("unitAssumed"), false},
                             {latin("datum"), latin("ellipsoidal")}, {latin("scale"), 1.0},
                             {latin("offset"), 0.0},            {latin("geoidGrid"), QString()},
                             {latin("geoidModel"), QString()}};
    const QJsonObject project{
        {latin("format"), latin("Vantrel3D")},
        {latin("version"), 1},
        {latin("sceneId"), latin("large-tile-scene")},
        {latin("layers"), layers},
        {latin("height"), height},
        {latin("buildingHeight"), 9.0},
        {latin("terrainResolution"), 512},
        {latin("exaggeration"), 1.0},
        {latin("visibility"),
         QJsonObject{{latin("imagery"), true}, {latin("roads"), true}, {latin("buildings"), true}}},
        {latin("camera"), QJsonObject{{latin("yaw"), 0.0}, {latin("pitch"), 45.0}, {latin("distance"), 2.5},
                                      {latin("x"), 0.0}, {latin("y"), 0.0}, {latin("z"), 0.0}}}};
    return QJsonDocument(project).toJson();
}

} // namespace VantrelTest
