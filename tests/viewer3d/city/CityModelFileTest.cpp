#include "viewer3d/city/CityJsonDiskPart.h"
#include "viewer3d/city/CityModelFile.h"
#include "viewer3d/city/CityJsonModelData.h"
#include "viewer3d/models/PlacedModel.h"

#include "CityGmlFileFixtures.h"
#include "CityJsonFixtures.h"
#include "CityPlacementFixtures.h"
#include "cache/CityPackageFixtures.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace Vantrel3D;
using namespace Vantrel3DTest;

namespace {

// MultiSurface boundaries of one quad, built step by step.
QJsonArray oneSquare(int first)
{
    QJsonArray surface;
    surface.append(QJsonArray {first, first + 1, first + 2, first + 3});
    QJsonArray boundaries;
    boundaries.append(surface);
    return boundaries;
}

const CityJsonModelFace* faceWithType(const CityJsonModelData& data, const QString& type)
{
    for (const CityJsonModelFace& face : data.faces) {
        if (face.semantics.value("type").toString() == type)
            return &face;
    }
    return nullptr;
}

TEST(CityModelFile, CityGmlIsConvertedAndPlaced)
{
    QTemporaryDir dir;
    QImage image(4, 4, QImage::Format_RGBA8888);
    image.fill(QColor(20, 120, 40));
    ASSERT_TRUE(image.save(dir.filePath("roof.png")));
    const QString path = dir.filePath("house.gml");
    writeFile(path, cityGmlHouse("EPSG:4979", {9.0, 50.0}, {0.0001, 0.0001}, 100.0));

    CityJsonImportSettings settings = lod2Settings();
    settings.sourceCityGml = true;
    settings.materialTheme = "look";
    settings.textureTheme = "look";
    const auto model = readPlacedCityJson(path, sceneReference(), settings, {});
    ASSERT_TRUE(model && model->cityJson);
    const CityJsonModelData& data = *model->cityJson;
    EXPECT_EQ(data.faces.size(), 2u) << "one face per polygon";
    const CityJsonModelFace* roof = faceWithType(data, "RoofSurface");
    const CityJsonModelFace* ground = faceWithType(data, "GroundSurface");
    ASSERT_TRUE(roof && ground);
    EXPECT_EQ(roof->objectId, "b1");
    EXPECT_EQ(roof->polygonId, "roof");
    EXPECT_TRUE(roof->textureImage.endsWith("roof.png")) << roof->textureImage.toStdString();
    EXPECT_EQ(ground->polygonId, "ground");
    EXPECT_EQ(ground->material.value("diffuseColor"), (QJsonArray {1, 0, 0}));
}

TEST(CityModelFile, CityJsonIsServedFromItsDiskPartTheSecondTime)
{
    // The default cache folder, kept away from the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
    const QString path = dir.filePath("city.json");
    const std::vector<Vec3d> enu {{0, 0, 0}, {10, 0, 0}, {10, 8, 0}, {0, 8, 0}, {20, 0, 0}, {30, 0, 0}, {30, 8, 0},
        {20, 8, 0}};
    const QJsonObject objects {
        {"A", QJsonObject {{"type", "Building"},
                  {"geometry", QJsonArray {QJsonValue(QJsonObject {{"type", "MultiSurface"}, {"lod", "2"},
                                   {"boundaries", oneSquare(0)}})}}}},
        {"B", QJsonObject {{"type", "Building"},
                  {"geometry", QJsonArray {QJsonValue(QJsonObject {{"type", "MultiSurface"}, {"lod", "2"},
                                   {"boundaries", oneSquare(4)}})}}}}};
    const CityJsonDocument document = geographicDocument(objects, enu);
    QJsonObject root = document.json;
    // Integers on a grid of 1e-9 degrees and millimetres, as CityJSON writes them.
    QJsonArray vertices;
    for (const Vec3d& v : document.vertices)
        vertices.append(QJsonArray {qint64(std::llround(v.x * 1e9)), qint64(std::llround(v.y * 1e9)),
            qint64(std::llround(v.z * 1e3))});
    root.insert("vertices", vertices);
    root.insert("transform",
        QJsonObject {{"scale", QJsonArray {1e-9, 1e-9, 0.001}}, {"translate", QJsonArray {0, 0, 0}}});
    writeFile(path, bytesOf(root));

    CityJsonImportSettings settings = lod2Settings();
    settings.objectScope = "A";
    const auto first = readPlacedCityJson(path, sceneReference(), settings, {});
    ASSERT_EQ(first->cityJson->faces.size(), 1u);
    EXPECT_EQ(first->cityJson->faces[0].objectId, "A");

    // The same request against the default folder is now a hit.
    CityJsonDiskReadStats stats;
    readCityJsonDiskPart(path, "A", "2", false, {}, {}, &stats, QString());
    EXPECT_TRUE(stats.hit);
    EXPECT_EQ(stats.sourceBytes, 0u);
    EXPECT_TRUE(QFile::exists(stats.partPath));
    const auto second = readPlacedCityJson(path, sceneReference(), settings, {});
    EXPECT_EQ(second->cityJson->faces.size(), 1u);
    QFile::remove(stats.partPath);
}

TEST(CityModelFile, InvalidSettingsFailBeforeAnyRead)
{
    CityJsonImportSettings settings = lod2Settings();
    settings.planarityToleranceMetres = -1.0;
    const std::string missing = placementMessage(
        [&] { readPlacedCityJson("/nonexistent/city.json", sceneReference(), settings, {}); });
    EXPECT_EQ(missing.find("Cannot open"), std::string::npos) << missing;
    EXPECT_NE(missing, "no exception");
    settings = lod2Settings();
    EXPECT_EQ(placementMessage([&] { readPlacedCityJson("/nonexistent/city.json", sceneReference(), settings, {}); }),
        "Cannot open CityJSON file");
    int calls = 0;
    EXPECT_EQ(placementMessage([&] {
        readPlacedCityJson("/nonexistent/city.json", sceneReference(), settings, [&] {
            ++calls;
            throw std::runtime_error("stop");
        });
    }),
        "stop");
    EXPECT_EQ(calls, 1);
}

} // namespace
