#include "CityPlacementFixtures.h"

#include "viewer3d/city/CityJsonDisplayFilters.h"
#include "viewer3d/city/CityJsonPicking.h"
#include "viewer3d/city/CityJsonPlacement.h"
#include "viewer3d/models/PlacedModel.h"

#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/AABB_triangle_primitive.h>
#include <CGAL/Simple_cartesian.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>

using namespace Vantrel3D;
using namespace Vantrel3DTest;

namespace {

std::shared_ptr<const PlacedModel> placedTwoBuildings(TwoBuildings& city, CityJsonImportSettings settings = lod2Settings())
{
    return placeCityJson(city.document, city.sourcePath, sceneReference(), settings, {}, nullptr);
}

std::uint64_t facesVertices(const PlacedModel& model, const QString& type)
{
    std::uint64_t total = 0;
    for (const CityJsonModelFace& face : model.cityJson->faces) {
        if (face.visible && face.opacity > 0.0f && face.semantics.value("type").toString() == type)
            total += face.vertexCount;
    }
    return total;
}

std::uint64_t rangeVertices(const PlacedModel& model)
{
    std::uint64_t total = 0;
    for (const ModelMaterialRange& range : model.materials->ranges)
        total += range.vertexCount;
    return total;
}

SceneTimeFilter timeAt(int year)
{
    SceneTimeFilter filter;
    filter.enabled = true;
    filter.instant = QDateTime(QDate(year, 6, 1), QTime(0, 0), Qt::UTC);
    return filter;
}

} // namespace

TEST(CityJsonDisplayFilters, HidingRoofsDropsExactlyTheRoofFaces)
{
    TwoBuildings city;
    const auto model = placedTwoBuildings(city);
    const std::uint64_t all = cityJsonVisibleVertices(*model);
    EXPECT_EQ(all, rangeVertices(*model));
    const CityJsonModelFace* east = faceOf(*model->cityJson, "B1", "WallSurface", 1);
    EXPECT_TRUE(east->visible);
    EXPECT_EQ(all, model->vertices.size() - east->vertexCount) << "the opacity-0 wall never counts";

    const std::uint64_t roofs = facesVertices(*model, "RoofSurface");
    const auto filtered = filterCityJsonSurfaces(*model, {"RoofSurface", "RoofSurface"});
    EXPECT_EQ(filtered->cityJson->settings.hiddenSurfaceTypes, QStringList{"RoofSurface"});
    EXPECT_EQ(cityJsonVisibleVertices(*filtered), all - roofs);
    EXPECT_EQ(rangeVertices(*filtered), all - roofs);
    EXPECT_EQ(filtered->vertices.size(), model->vertices.size()) << "hidden faces keep their vertices";
    EXPECT_EQ(cityJsonVisibleVertices(*model), all) << "the source model is untouched";
    EXPECT_NE(filtered->cityJson, model->cityJson);
    EXPECT_NE(filtered->materials, model->materials);
    EXPECT_EQ(filtered->materials->instances.size(), model->materials->instances.size());
}

TEST(CityJsonDisplayFilters, RefusalsLeaveTheModelUntouched)
{
    TwoBuildings city;
    const auto model = placedTwoBuildings(city);
    const auto data = model->cityJson;
    const auto ranges = model->materials->ranges.size();
    EXPECT_THROW(filterCityJson(*model, model->cityJson->settings, nullptr, "1"), std::invalid_argument);
    CityJsonImportSettings scoped = model->cityJson->settings;
    scoped.objectScope = "B1";
    try {
        filterCityJson(*model, scoped, nullptr, QString());
        ADD_FAILURE();
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Changing city object scope requires reimport");
    }
    try {
        filterCityJson(*model, model->cityJson->settings, nullptr, "1");
        ADD_FAILURE();
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Unprepared CityJSON LoD");
    }
    PlacedModel plain;
    EXPECT_THROW(filterCityJson(plain, lod2Settings(), nullptr, QString()), std::invalid_argument);
    EXPECT_EQ(model->cityJson, data);
    EXPECT_EQ(model->materials->ranges.size(), ranges);
    EXPECT_EQ(model->cityJson->activeLod, "2");
}

TEST(CityJsonDisplayFilters, AutomaticLodSwitches)
{
    TwoBuildings city;
    CityJsonImportSettings settings = lod2Settings();
    settings.automaticLod = true;
    const auto model = placedTwoBuildings(city, settings);
    const auto lod1 = filterCityJson(*model, model->cityJson->settings, nullptr, "1");
    EXPECT_EQ(lod1->cityJson->activeLod, "1");
    for (const CityJsonModelFace& face : lod1->cityJson->faces)
        EXPECT_EQ(face.visible, face.lod == "1");
    EXPECT_EQ(lod1->materials->ranges.size(), 2u);
}

TEST(CityJsonDisplayFilters, ResidentModelsSkipTheLodTest)
{
    TwoBuildings city;
    CityJsonImportSettings settings = lod2Settings();
    settings.residentObjects = QJsonObject{{"B1", "1"}};
    const auto model = placedTwoBuildings(city, settings);
    ASSERT_EQ(model->cityJson->faces.size(), 1u);
    EXPECT_EQ(model->cityJson->faces[0].lod, "1");
    EXPECT_EQ(model->cityJson->activeLod, "2");
    const auto filtered = filterCityJson(*model, model->cityJson->settings, nullptr, QString());
    EXPECT_TRUE(filtered->cityJson->faces[0].visible);
    EXPECT_EQ(filtered->materials->ranges.size(), 1u);
}

TEST(CityJsonDisplayFilters, SceneTime)
{
    TwoBuildings city;
    const auto model = placedTwoBuildings(city);
    const auto in2005 = applyCityJsonSceneTime(model, timeAt(2005));
    EXPECT_NE(in2005, model);
    EXPECT_EQ(applyCityJsonSceneTime(in2005, timeAt(2005)), in2005) << "unchanged time, same pointer";
    EXPECT_EQ(applyCityJsonSceneTime(model, SceneTimeFilter()), model);
    EXPECT_EQ(cityJsonVisibleVertices(*in2005), cityJsonVisibleVertices(*model));
    const auto in2020 = applyCityJsonSceneTime(in2005, timeAt(2020));
    for (const CityJsonModelFace& face : in2020->cityJson->faces)
        EXPECT_EQ(face.visible, face.objectId == "P2") << face.objectId.toStdString();
    EXPECT_TRUE(in2020->cityJson->sceneTime.enabled);
    EXPECT_EQ(applyCityJsonSceneTime(nullptr, timeAt(2020)), nullptr);
    SceneTimeFilter invalid = timeAt(2020);
    invalid.toField = invalid.fromField;
    EXPECT_THROW(applyCityJsonSceneTime(model, invalid), std::invalid_argument);
}

namespace {

// Square faces given as (centre x, centre y, z) in scene metres, 4 x 4 m,
// horizontal; face k textured with texture `textured` when k == textured.
struct Squares {
    QTemporaryDir folder;
    std::shared_ptr<const PlacedModel> model;

    Squares(const std::vector<Vec3d>& centres, int textured = -1)
    {
        QImage image(4, 4, QImage::Format_RGBA8888);
        image.fill(QColor(10, 10, 10, 255));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                image.setPixelColor(x, y, QColor(0, 0, 0, 0));
        image.save(folder.filePath("quadrant.png"));
        std::vector<Vec3d> enu;
        QJsonArray boundaries;
        QJsonArray textureValues;
        for (const Vec3d& c : centres) {
            const qint64 first = static_cast<qint64>(enu.size());
            enu.push_back({c.x - 2, c.y - 2, c.z});
            enu.push_back({c.x + 2, c.y - 2, c.z});
            enu.push_back({c.x + 2, c.y + 2, c.z});
            enu.push_back({c.x - 2, c.y + 2, c.z});
            boundaries.append(QJsonArray{QJsonValue(QJsonArray{first, first + 1, first + 2, first + 3})});
            if (static_cast<int>(textureValues.size()) == textured)
                textureValues.append(QJsonArray{QJsonValue(QJsonArray{0, 0, 1, 2, 3})});
            else
                textureValues.append(QJsonArray{QJsonValue(QJsonArray{QJsonValue()})});
        }
        QJsonObject geometry{{"type", "MultiSurface"}, {"lod", "2"}, {"boundaries", boundaries}};
        QJsonObject appearance;
        if (textured >= 0) {
            geometry.insert("texture", QJsonObject{{"t", QJsonObject{{"values", textureValues}}}});
            appearance = QJsonObject{{"textures", QJsonArray{QJsonValue(QJsonObject{{"type", "PNG"}, {"image", "quadrant.png"}})}},
                {"vertices-texture", QJsonArray{QJsonArray{0, 0}, QJsonArray{1, 0}, QJsonArray{1, 1}, QJsonArray{0, 1}}}};
        }
        const QJsonObject objects{{"S", QJsonObject{{"type", "Building"}, {"geometry", QJsonArray{QJsonValue(geometry)}}}}};
        model = placeCityJson(geographicDocument(objects, enu, appearance), folder.filePath("s.json"), sceneReference(),
            lod2Settings(), {}, nullptr);
    }
};

} // namespace

TEST(CityJsonPicking, PickTable)
{
    TwoBuildings city;
    const auto model = placedTwoBuildings(city);
    const CityJsonModelData& data = *model->cityJson;
    const auto indexOf = [&](const CityJsonModelFace* face) { return static_cast<std::uint64_t>(face - data.faces.data()); };
    const std::uint64_t roof = indexOf(faceOf(data, "B1", "RoofSurface"));
    const std::uint64_t ground = indexOf(faceOf(data, "B1", "GroundSurface"));
    const std::uint64_t west = indexOf(faceOf(data, "B1", "WallSurface", 3));
    const auto hiddenWalls = filterCityJsonSurfaces(*model, {"WallSurface"});

    // Render frame: x east, y up, z south.
    const Vec3d above{5.0, 50.0, -4.0};
    const Vec3d down{0.0, -3.0, 0.0};
    const struct {
        const char* name;
        const PlacedModel* model;
        Vec3d origin;
        Vec3d direction;
        double minimum;
        double maximum;
        double heightScale;
        std::optional<std::pair<std::uint64_t, double>> expected;
    } rows[] = {
        {"nearer of roof and ground", model.get(), above, down, 0, 1000, 1, std::pair{roof, 44.0}},
        {"beyond maximum", model.get(), above, down, 0, 40, 1, std::nullopt},
        {"behind minimum", model.get(), above, down, 45, 1000, 1, std::pair{ground, 50.0}},
        {"height scale 2", model.get(), above, down, 0, 1000, 2, std::pair{roof, 38.0}},
        {"height scale 0", model.get(), above, down, 0, 1000, 0, std::nullopt},
        {"zero direction", model.get(), above, {0, 0, 0}, 0, 1000, 1, std::nullopt},
        {"subnormal direction", model.get(), above, {0, -1e-310, 0}, 0, 1000, 1, std::pair{roof, 44.0}},
        {"through the transparent wall", model.get(), {15.0, 3.0, -4.0}, {-1, 0, 0}, 0, 1000, 1, std::pair{west, 15.0}},
        {"hidden walls", hiddenWalls.get(), {15.0, 3.0, -4.0}, {-1, 0, 0}, 0, 1000, 1, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto hit = pickCityJson(*row.model, row.origin, row.direction, row.minimum, row.maximum, row.heightScale);
        ASSERT_EQ(hit.has_value(), row.expected.has_value());
        if (hit) {
            EXPECT_EQ(hit->first, row.expected->first);
            EXPECT_NEAR(hit->second, row.expected->second, 1e-4);
        }
    }
    try {
        pickCityJson(*model, above, {0, NAN, 0}, 0, 1000, 1);
        ADD_FAILURE();
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Non-finite distance coordinate");
    }
    try {
        const double huge = std::numeric_limits<double>::max();
        pickCityJson(*model, above, {huge, huge, huge}, 0, 1000, 1);
        ADD_FAILURE();
    } catch (const std::overflow_error& error) {
        EXPECT_STREQ(error.what(), "Distance exceeds numeric range");
    }
    EXPECT_FALSE(pickCityJson(*model, above, {1e308, -1e308, 1e308}, 0, 1000, 1)) << "long but finite";
}

TEST(CityJsonPicking, TiesTransparencyAndEdgeOn)
{
    Squares twins({{0, 0, 3}, {0, 0, 3}});
    auto hit = pickCityJson(*twins.model, {0.5, 10, -0.5}, {0, -1, 0}, 0, 100, 1);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->first, 0u) << "equal distance keeps the first face";

    // Face 0 textured with a transparent quadrant (u, v < 0.5 in the image,
    // i.e. west and north half after the v flip) over an opaque face 1.
    Squares layered({{0, 0, 5}, {0, 0, 1}}, 0);
    hit = pickCityJson(*layered.model, {-1.0, 10, -1.0}, {0, -1, 0}, 0, 100, 1);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->first, 1u) << "a transparent texel lets the ray pass";
    EXPECT_NEAR(hit->second, 9.0, 1e-4);
    hit = pickCityJson(*layered.model, {1.0, 10, 1.0}, {0, -1, 0}, 0, 100, 1);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->first, 0u);

    Squares flat({{0, 0, 3}});
    EXPECT_FALSE(pickCityJson(*flat.model, {-10, 3, 0}, {1, 0, 0}, -100, 100, 1)) << "edge-on";
}

TEST(CityJsonPicking, VectorHelpers)
{
    EXPECT_EQ(checkedCross({1, 0, 0}, {0, 1, 0}).z, 1.0);
    EXPECT_EQ(checkedScale({1, 2, 3}, 2).z, 6.0);
    EXPECT_THROW(checkedCross({1e200, 0, 0}, {0, 1e200, 0}), std::invalid_argument);
    EXPECT_THROW(checkedScale({1e300, 0, 0}, 1e300), std::invalid_argument);
    EXPECT_THROW(checkFinite({0, INFINITY, 0}), std::invalid_argument);
}

TEST(CityJsonPicking, MatchesCgalFirstIntersection)
{
    using Kernel = CGAL::Simple_cartesian<double>;
    using Triangle = Kernel::Triangle_3;
    using Iterator = std::vector<Triangle>::const_iterator;
    using Primitive = CGAL::AABB_triangle_primitive<Kernel, Iterator>;
    using Tree = CGAL::AABB_tree<CGAL::AABB_traits<Kernel, Primitive>>;

    TwoBuildings city;
    const auto model = placedTwoBuildings(city);
    std::vector<Triangle> triangles;
    std::vector<std::uint64_t> faceOfTriangle;
    const auto& faces = model->cityJson->faces;
    for (std::uint64_t f = 0; f < faces.size(); ++f) {
        if (!faces[f].visible || !(faces[f].opacity > 0.0f))
            continue;
        for (std::uint64_t k = 0; k < faces[f].vertexCount; k += 3) {
            const auto point = [&](std::uint64_t i) {
                const TerrainVertex& v = model->vertices[faces[f].firstVertex + k + i];
                return Kernel::Point_3(v.position[0], v.position[1], v.position[2]);
            };
            triangles.emplace_back(point(0), point(1), point(2));
            faceOfTriangle.push_back(f);
        }
    }
    Tree tree(triangles.cbegin(), triangles.cend());
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> spread(-15.0, 15.0);
    int hits = 0;
    for (int i = 0; i < 400; ++i) {
        const Vec3d origin{spread(random), 12.0 + std::abs(spread(random)), spread(random)};
        const Vec3d target{spread(random) * 0.8, std::abs(spread(random)) * 0.4, spread(random) * 0.8};
        const Vec3d direction{target.x - origin.x, target.y - origin.y, target.z - origin.z};
        const auto ours = pickCityJson(*model, origin, direction, 0.0, 1e6, 1.0);
        const Kernel::Ray_3 ray(Kernel::Point_3(origin.x, origin.y, origin.z),
            Kernel::Vector_3(direction.x, direction.y, direction.z));
        const auto theirs = tree.first_intersection(ray);
        ASSERT_EQ(ours.has_value(), bool(theirs)) << i;
        if (!ours)
            continue;
        ++hits;
        const Kernel::Point_3* point = boost::get<Kernel::Point_3>(&theirs->first);
        ASSERT_NE(point, nullptr);
        const double distance = std::sqrt(CGAL::squared_distance(ray.source(), *point));
        EXPECT_NEAR(ours->second, distance, 1e-9) << i;
        EXPECT_EQ(ours->first, faceOfTriangle[static_cast<std::size_t>(theirs->second - triangles.cbegin())]) << i;
    }
    EXPECT_GT(hits, 50);
}
