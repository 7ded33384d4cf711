#include "viewer3d/city/CityJsonCameraCatalog.h"
#include "viewer3d/city/CityJsonPartStore.h"
#include "viewer3d/city/CityJsonResidentPlan.h"

#include "CityJsonFixtures.h"
#include "CityPlacementFixtures.h"

#include <QMatrix4x4>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Vantrel3D;
using namespace Vantrel3DTest;

namespace {

// MultiSurface boundaries of the given quads, built step by step.
QJsonArray quads(const std::vector<std::array<int, 4>>& rings)
{
    QJsonArray boundaries;
    for (const auto& r : rings) {
        QJsonArray surface;
        surface.append(QJsonArray {r[0], r[1], r[2], r[3]});
        boundaries.append(surface);
    }
    return boundaries;
}

QJsonObject multiSurface(const QJsonValue& lod, const QJsonArray& boundaries)
{
    return QJsonObject {{"type", "MultiSurface"}, {"lod", lod}, {"boundaries", boundaries}};
}

// Buildings "B0".. in a row along east, 10 m squares 20 m apart: each has a
// roof square per label at 5 m (label 1), 8 m (2) and 9 m (2.2).
CityJsonDocument row(int count)
{
    QJsonObject objects;
    std::vector<Vec3d> enu;
    for (int b = 0; b < count; ++b) {
        QJsonArray geometries;
        for (const auto& [label, height] : {std::pair {"1", 5.0}, {"2", 8.0}, {"2.2", 9.0}}) {
            const int first = static_cast<int>(enu.size());
            const double x = b * 20.0;
            for (const auto& [dx, dy] : {std::pair {0.0, 0.0}, {10.0, 0.0}, {10.0, 10.0}, {0.0, 10.0}})
                enu.push_back({x + dx, dy, height});
            geometries.append(multiSurface(label, quads({{first, first + 1, first + 2, first + 3}})));
        }
        objects.insert(QString("B%1").arg(b), QJsonObject {{"type", "Building"}, {"geometry", geometries}});
    }
    return geographicDocument(objects, enu);
}

CityJsonImportSettings settings()
{
    CityJsonImportSettings result;
    result.axes = 1;
    return result;
}

// Perspective camera with depth 0 at the near plane and w at the far plane.
CityJsonCameraSnapshot camera(const QVector3D& eye, const QVector3D& centre, int width = 800, int height = 600)
{
    QMatrix4x4 projection;
    projection.perspective(60.0F, static_cast<float>(width) / static_cast<float>(height), 1.0F, 2000.0F);
    QMatrix4x4 view;
    view.lookAt(eye, centre, QVector3D(0, 1, 0));
    QMatrix4x4 depth;
    depth(2, 2) = 0.5F;
    depth(2, 3) = 0.5F;
    const QMatrix4x4 all = depth * projection * view;
    CityJsonCameraSnapshot snapshot;
    std::copy(all.constData(), all.constData() + 16, snapshot.viewProjection.begin());
    snapshot.width = width;
    snapshot.height = height;
    return snapshot;
}

std::string catalogueMessage(const QJsonObject& objects, const std::vector<Vec3d>& enu)
{
    return thrownBy([&] {
        buildCityJsonCameraCatalog(geographicDocument(objects, enu), *sceneReference(), settings(), {});
    }).message;
}

std::vector<Vec3d> squareCorners(int count)
{
    std::vector<Vec3d> enu;
    for (int i = 0; i < count; ++i)
        enu.push_back({static_cast<double>(i % 3), static_cast<double>(i / 3), 1.0});
    return enu;
}

TEST(CityJsonCameraCatalog, LevelsAndCounts)
{
    const auto reference = sceneReference();
    const auto building = [](const QJsonArray& geometries) {
        return QJsonObject {{"type", "Building"}, {"geometry", geometries}};
    };
    // One square: 4 vertices, 1728 bytes; two squares sharing an edge: 6 and 3456.
    const QJsonObject objects {
        {"one", building({multiSurface("2.2", quads({{0, 1, 4, 3}}))})},
        {"two", building({multiSurface("3", quads({{0, 1, 4, 3}})), multiSurface(1, quads({{0, 1, 4, 3}, {1, 2, 5, 4}})),
                    multiSurface("2.1", quads({{0, 1, 4, 3}}))})}};
    const auto catalogue = buildCityJsonCameraCatalog(geographicDocument(objects, squareCorners(6)), *reference, settings(), {});
    ASSERT_EQ(catalogue.size(), 2u);
    const CityJsonCatalogBounds& one = catalogue.at("one");
    EXPECT_EQ(one.levels, QStringList({"2.2"}));
    EXPECT_EQ(one.levelStats.at("2.2").vertices, 4u);
    EXPECT_EQ(one.levelStats.at("2.2").bytes, 1728u);
    EXPECT_FALSE(one.empty);
    const CityJsonCatalogBounds& two = catalogue.at("two");
    EXPECT_EQ(two.levels, QStringList({"1", "2.1", "3"}));
    EXPECT_EQ(two.levelStats.at("1").vertices, 6u);
    EXPECT_EQ(two.levelStats.at("1").bytes, 3456u);
    // The box in the render frame: x east, y up, z south.
    EXPECT_NEAR(two.low[0], 0.0, 1e-3);
    EXPECT_NEAR(two.high[0], 2.0, 1e-3);
    EXPECT_NEAR(two.low[2], -1.0, 1e-3);
    EXPECT_NEAR(two.high[2], 0.0, 1e-3);
    EXPECT_NEAR(two.low[1], 1.0, 1e-3);
}

TEST(CityJsonCameraCatalog, Refusals)
{
    const auto building = [](const QJsonArray& geometries) {
        return QJsonObject {{"type", "Building"}, {"geometry", geometries}};
    };
    const QJsonArray square = quads({{0, 1, 4, 3}});
    EXPECT_EQ(catalogueMessage({{"a", building({multiSurface("LoD2", square)})}}, squareCorners(6)),
        "Camera requests require numeric LoDs 0 to 4");
    EXPECT_EQ(catalogueMessage({{"a", building({multiSurface("4.5", square)})}}, squareCorners(6)),
        "Camera requests require numeric LoDs 0 to 4");
    EXPECT_EQ(catalogueMessage({{"a", building({multiSurface("2", square), multiSurface("2.0", square)})}},
                  squareCorners(6)),
        "Ambiguous numeric city LoD labels");
    EXPECT_EQ(catalogueMessage({{"a", building({multiSurface("2", square)})}, {"b", building({multiSurface("2.0", square)})}},
                  squareCorners(6)),
        "no exception");
    const QJsonObject point {{"type", "MultiPoint"}, {"lod", "1"}, {"boundaries", QJsonArray {0}}};
    EXPECT_EQ(catalogueMessage({{"a", building({point})}}, squareCorners(6)),
        "Camera requests require supported city surface geometries");
}

// A catalogue entry with a box given directly.
CityJsonCatalogBounds box(std::array<float, 3> low, std::array<float, 3> high, QStringList levels = {"1", "2"})
{
    CityJsonCatalogBounds bounds;
    bounds.low = low;
    bounds.high = high;
    bounds.empty = false;
    bounds.levels = levels;
    return bounds;
}

// Identity clip mapping: x and y are device units, z the depth.
CityJsonCameraSnapshot identityCamera()
{
    CityJsonCameraSnapshot snapshot;
    snapshot.viewProjection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    snapshot.width = 200;
    snapshot.height = 100;
    return snapshot;
}

TEST(CityJsonCameraRequests, ClippingSortingAndScale)
{
    std::map<QString, CityJsonCatalogBounds> catalogue;
    catalogue["left"] = box({-3.0F, -0.1F, 0.2F}, {-2.0F, 0.1F, 0.4F});
    catalogue["big"] = box({-0.5F, -0.5F, 0.2F}, {0.5F, 0.5F, 0.4F});
    catalogue["small"] = box({-0.2F, -0.2F, 0.2F}, {0.2F, 0.2F, 0.4F});
    catalogue["a-same"] = box({-0.2F, -0.2F, 0.2F}, {0.2F, 0.2F, 0.4F});
    catalogue["off"] = box({0.1F, 0.1F, 0.1F}, {0.2F, 0.2F, 0.2F});
    catalogue["off"].empty = true;
    const auto requests = cityJsonCameraRequests(catalogue, identityCamera(), {});
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].family, "big");
    EXPECT_DOUBLE_EQ(requests[0].screenPixels, 100.0);
    EXPECT_DOUBLE_EQ(requests[0].centerDistance, 0.0);
    EXPECT_EQ(requests[1].family, "a-same");
    EXPECT_EQ(requests[2].family, "small");

    // A corner behind the camera: the whole viewport.
    std::map<QString, CityJsonCatalogBounds> behind;
    behind["near"] = box({-0.1F, -0.1F, 0.2F}, {0.1F, 0.1F, 0.4F});
    CityJsonCameraSnapshot perspective = identityCamera();
    perspective.viewProjection[15] = 0.0F; // w = z
    perspective.viewProjection[11] = 1.0F;
    behind["near"].low[2] = -0.5F;
    const auto whole = cityJsonCameraRequests(behind, perspective, {});
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_DOUBLE_EQ(whole[0].screenPixels, 200.0);
    EXPECT_DOUBLE_EQ(whole[0].centerDistance, 0.0);

    // Height scale 2: y 0..0.25 is seen as 0..0.5.
    std::map<QString, CityJsonCatalogBounds> tall;
    tall["t"] = box({-0.01F, 0.0F, 0.2F}, {0.01F, 0.25F, 0.4F});
    CityJsonCameraSnapshot scaled = identityCamera();
    EXPECT_DOUBLE_EQ(cityJsonCameraRequests(tall, scaled, {})[0].screenPixels, 12.5);
    scaled.heightScale = 2.0;
    EXPECT_DOUBLE_EQ(cityJsonCameraRequests(tall, scaled, {})[0].screenPixels, 25.0);
}

TEST(CityJsonCameraRequests, CameraRefusals)
{
    std::map<QString, CityJsonCatalogBounds> catalogue;
    catalogue["a"] = box({0, 0, 0.2F}, {0.1F, 0.1F, 0.3F});
    const auto message = [&](CityJsonCameraSnapshot snapshot) {
        return thrownBy([&] { cityJsonCameraRequests(catalogue, snapshot, {}); }).message;
    };
    CityJsonCameraSnapshot c = identityCamera();
    c.width = 0;
    EXPECT_EQ(message(c), "Invalid city request camera");
    c = identityCamera();
    c.heightScale = 0.0;
    EXPECT_EQ(message(c), "Invalid city request camera");
    c.heightScale = std::numeric_limits<double>::infinity();
    EXPECT_EQ(message(c), "Invalid city request camera");
    c = identityCamera();
    c.viewProjection[5] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(message(c), "Non-finite city camera matrix");
    c = identityCamera();
    c.viewProjection[0] = 3e38F;
    catalogue["a"].high[0] = 3e38F;
    EXPECT_EQ(message(c), "City request projection overflow");
}

TEST(CityJsonCameraRequests, DocumentRequestsMatchDoubleProjection)
{
    const CityJsonDocument document = row(6);
    const auto reference = sceneReference();
    const auto catalogue = buildCityJsonCameraCatalog(document, *reference, settings(), {});
    const CityJsonCameraSnapshot snapshot = camera({50, 80, 150}, {50, 0, -5});
    const auto requests = cityJsonCameraRequests(document, *reference, settings(), snapshot, {});
    ASSERT_EQ(requests.size(), 6u);
    for (const CityJsonCameraRequest& request : requests) {
        const CityJsonCatalogBounds& bounds = catalogue.at(request.family);
        double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
        for (int corner = 0; corner < 8; ++corner) {
            const double p[3] = {(corner & 1) ? bounds.high[0] : bounds.low[0],
                (corner & 2) ? bounds.high[1] : bounds.low[1], (corner & 4) ? bounds.high[2] : bounds.low[2]};
            double clip[4];
            for (int r = 0; r < 4; ++r)
                clip[r] = double(snapshot.viewProjection[r]) * p[0] + double(snapshot.viewProjection[4 + r]) * p[1]
                    + double(snapshot.viewProjection[8 + r]) * p[2] + double(snapshot.viewProjection[12 + r]);
            ASSERT_GT(clip[3], 0.0);
            minX = std::min(minX, std::clamp(clip[0] / clip[3], -1.0, 1.0));
            maxX = std::max(maxX, std::clamp(clip[0] / clip[3], -1.0, 1.0));
            minY = std::min(minY, std::clamp(clip[1] / clip[3], -1.0, 1.0));
            maxY = std::max(maxY, std::clamp(clip[1] / clip[3], -1.0, 1.0));
        }
        EXPECT_NEAR(request.screenPixels, std::max((maxX - minX) * 400.0, (maxY - minY) * 300.0), 1e-3)
            << request.family.toStdString();
        EXPECT_TRUE(bounds.levels.contains(request.lod));
    }
    for (std::size_t i = 1; i < requests.size(); ++i)
        EXPECT_LE(requests[i - 1].centerDistance, requests[i].centerDistance);

    // Looking away: nothing is requested.
    EXPECT_TRUE(cityJsonCameraRequests(catalogue, camera({50, 80, 150}, {50, 80, 400}), {}).empty());
}

CityJsonCameraRequest request(const QString& family, const QString& lod)
{
    return CityJsonCameraRequest {family, lod, 100.0, 0.0};
}

TEST(CityJsonResidentPlan, DocumentPlanner)
{
    const CityJsonDocument document = row(3);
    const std::vector<CityJsonCameraRequest> two {request("B1", "2"), request("B0", "1")};
    for (const auto& [limit, budget] : {std::pair<std::uint64_t, std::uint64_t> {0, 1000}, {33, 1000}, {1, 0},
             {1, 33554433}}) {
        // clang 14 cannot capture structured bindings in a lambda.
        const std::uint64_t residentLimit = limit;
        const std::uint64_t residentBudget = budget;
        EXPECT_EQ(thrownBy([&] {
            planCityJsonResidents(document, two, settings(), residentLimit, residentBudget, {}, nullptr);
        }).message,
            "Invalid resident city budget");
    }
    CityJsonImportSettings given = settings();
    given.objectScope = "B2";
    given.automaticLod = true;
    given.residentObjects = QJsonObject {{"B2", "1"}};
    const CityJsonResidentPlan plan = planCityJsonResidents(document, two, given, 32, 33554432, {}, nullptr);
    EXPECT_EQ(plan.settings.residentObjects, QJsonObject({{"B0", "1"}, {"B1", "2"}}));
    EXPECT_EQ(plan.settings.lod, "2");
    EXPECT_TRUE(plan.settings.objectScope.isEmpty());
    EXPECT_FALSE(plan.settings.automaticLod);
    EXPECT_EQ(plan.requested, 2u);
    EXPECT_EQ(plan.deferred, 0u);
    EXPECT_EQ(plan.residentBytes, 2u * 1728u);

    // A family limit of one defers the second; a duplicate fails even then.
    EXPECT_EQ(planCityJsonResidents(document, two, settings(), 1, 33554432, {}, nullptr).deferred, 1u);
    EXPECT_EQ(thrownBy([&] {
        planCityJsonResidents(document, {request("B1", "2"), request("B0", "1"), request("B0", "2")}, settings(), 1,
            33554432, {}, nullptr);
    }).message,
        "Duplicate or empty resident city request");
    EXPECT_EQ(thrownBy([&] { planCityJsonResidents(document, {request("", "2")}, settings(), 1, 1000, {}, nullptr); })
                  .message,
        "Duplicate or empty resident city request");
    EXPECT_EQ(thrownBy([&] { planCityJsonResidents(document, two, settings(), 2, 1000, {}, nullptr); }).message,
        "No visible city objects fit the resident geometry budget; existing model retained");
    EXPECT_EQ(thrownBy([&] { planCityJsonResidents(document, {request("B0", "3")}, settings(), 2, 1000000, {}, nullptr); })
                  .kind,
        "invalid_argument");
}

TEST(CityJsonResidentPlan, FirstTooBigSecondFits)
{
    // B0 at LoD 1 carries two squares (3456 bytes), B1 at LoD 2.2 one (1728).
    QJsonObject objects {
        {"B0", QJsonObject {{"type", "Building"}, {"geometry", QJsonArray {QJsonValue(multiSurface("1", quads({{0, 1, 4, 3}, {1, 2, 5, 4}})))}}}},
        {"B1", QJsonObject {{"type", "Building"}, {"geometry", QJsonArray {QJsonValue(multiSurface("2.2", quads({{0, 1, 4, 3}})))}}}}};
    const CityJsonDocument document = geographicDocument(objects, squareCorners(6));
    const std::vector<CityJsonCameraRequest> requests {request("B0", "1"), request("B1", "2.2")};
    const CityJsonResidentPlan plan = planCityJsonResidents(document, requests, settings(), 4, 2000, {}, nullptr);
    EXPECT_EQ(plan.settings.residentObjects, QJsonObject({{"B1", "2.2"}}));
    EXPECT_EQ(plan.deferred, 1u);
    EXPECT_EQ(plan.settings.lod, "2.2");
    EXPECT_EQ(plan.residentBytes, 1728u);
}

TEST(CityJsonResidentPlan, StoreAndCataloguePlannersAgree)
{
    auto document = std::make_shared<const CityJsonDocument>(row(40));
    const auto reference = sceneReference();
    const auto catalogue = buildCityJsonCameraCatalog(*document, *reference, settings(), {});
    std::vector<CityJsonCameraRequest> requests;
    for (int b = 0; b < 40; ++b)
        requests.push_back(request(QString("B%1").arg(b), b % 2 ? "2.2" : "1"));
    CityJsonPartStore store(document, 1 << 20, 64, {});
    const CityJsonResidentPlan fromDocument =
        planCityJsonResidents(*document, requests, settings(), 32, 33554432, {}, &store);
    const CityJsonResidentPlan fromCatalogue = planCityJsonResidents(catalogue, requests, settings(), {});
    EXPECT_EQ(fromDocument.settings.residentObjects.size(), 32);
    EXPECT_EQ(fromDocument.settings.residentObjects, fromCatalogue.settings.residentObjects);
    EXPECT_EQ(fromDocument.residentBytes, fromCatalogue.residentBytes);
    EXPECT_EQ(fromDocument.deferred, 8u);
    EXPECT_EQ(fromCatalogue.deferred, 8u);

    const CityJsonDocument other = row(1);
    EXPECT_EQ(thrownBy([&] { planCityJsonResidents(other, requests, settings(), 32, 1000, {}, &store); }).message,
        "Resident plan store belongs to another source");
    EXPECT_THROW(planCityJsonResidents(catalogue, {request("B99", "1")}, settings(), {}), std::out_of_range);
    EXPECT_THROW(planCityJsonResidents(catalogue, {request("B0", "3")}, settings(), {}), std::out_of_range);
}

} // namespace
