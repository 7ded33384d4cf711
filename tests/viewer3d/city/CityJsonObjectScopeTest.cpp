#include "viewer3d/city/CityJsonObjectScope.h"
#include "viewer3d/city/CityJsonReader.h"

#include "CityJsonFixtures.h"

#include <gtest/gtest.h>

using namespace Vantrel3D;
using namespace Vantrel3DTest;

namespace {

using Vantrel3DTest::kLimits;

QJsonObject ring(int a, int b, int c, const QJsonValue& lod)
{
    return QJsonObject {{"type", "MultiSurface"}, {"lod", lod}, {"boundaries", QJsonArray {QJsonValue(QJsonArray {QJsonValue(QJsonArray {a, b, c})})}}};
}

// A building with two parts; "leaf" names its parent only through "parents".
CityJsonDocument family()
{
    const QJsonObject objects {
        {"b", QJsonObject {{"type", "Building"}, {"children", QJsonArray {"p1"}},
                  {"geometry", QJsonArray {ring(0, 1, 2, 1), ring(0, 1, 3, "2")}}}},
        {"p1", QJsonObject {{"type", "BuildingPart"}, {"parents", QJsonArray {"b"}},
                   {"geometry", QJsonArray {ring(4, 5, 6, "2"), ring(4, 5, 7, 1)}}}},
        {"leaf", QJsonObject {{"type", "BuildingPart"}, {"parents", QJsonArray {"b"}},
                     {"geometry", QJsonArray {QJsonValue(ring(6, 5, 4, "2"))}}}},
        {"z", QJsonObject {{"type", "Building"}, {"geometry", QJsonArray {QJsonValue(ring(0, 2, 3, "2"))}}}}};
    return readCityJson(bytesOf(cityJsonRoot(objects, unitCubeVertices())), {}, kLimits);
}

TEST(CityJsonObjectScope, EmptyRequestCopiesTheSource)
{
    const CityJsonDocument source = family();
    const CityJsonDocument copy = cityJsonObjectScope(source, {}, {}, false, {}, {}, nullptr);
    EXPECT_EQ(copy.json, source.json);
    EXPECT_EQ(copy.vertices.size(), source.vertices.size());
}

TEST(CityJsonObjectScope, LeafWithParentKeepsShellAndPlaceholders)
{
    const CityJsonDocument source = family();
    std::vector<std::uint64_t> indices;
    const CityJsonDocument scoped = cityJsonObjectScope(source, "leaf", "2", false, {}, {}, &indices);
    const QJsonObject objects = scoped.json.value("CityObjects").toObject();
    EXPECT_EQ(objects.keys(), (QStringList {"b", "leaf"}));
    const QJsonObject parent = objects.value("b").toObject();
    EXPECT_EQ(parent.value("children").toArray(), QJsonArray {});
    const QJsonArray parentGeometry = parent.value("geometry").toArray();
    ASSERT_EQ(parentGeometry.size(), 2);
    EXPECT_EQ(parentGeometry.at(0).toObject(),
        (QJsonObject {{"type", "MultiSurface"}, {"lod", 1}, {"boundaries", QJsonArray {}}}));
    EXPECT_EQ(parentGeometry.at(1).toObject().value("lod").toString(), "2");
    EXPECT_EQ(parentGeometry.at(1).toObject().value("boundaries").toArray(), QJsonArray {});
    const QJsonArray leafGeometry = objects.value("leaf").toObject().value("geometry").toArray();
    EXPECT_EQ(leafGeometry.at(0).toObject().value("boundaries").toArray(),
        (QJsonArray {QJsonValue(QJsonArray {QJsonValue(QJsonArray {0, 1, 2})})}));
    EXPECT_EQ(indices, (std::vector<std::uint64_t> {6, 5, 4}));
    ASSERT_EQ(scoped.vertices.size(), 3u);
    EXPECT_EQ(scoped.vertices[0].x, source.vertices[6].x);
    EXPECT_TRUE(scoped.instances.empty());
    EXPECT_EQ(scoped.json.value("vertices"), source.json.value("vertices"));
}

TEST(CityJsonObjectScope, FamilyThroughParentsAndSharedVertices)
{
    const CityJsonDocument source = family();
    const CityJsonDocument scoped = cityJsonObjectScope(source, "b", "2", false, {}, {}, nullptr);
    const QJsonObject objects = scoped.json.value("CityObjects").toObject();
    EXPECT_EQ(objects.keys(), (QStringList {"b", "leaf", "p1"}));
    // b's LoD 2 ring (0,1,3) first, then leaf (6,5,4), then p1 (4,5,6): 4, 5 and 6 copied once.
    EXPECT_EQ(scoped.vertices.size(), 6u);
    EXPECT_EQ(objects.value("p1").toObject().value("geometry").toArray().at(0).toObject().value("boundaries").toArray(),
        (QJsonArray {QJsonValue(QJsonArray {QJsonValue(QJsonArray {5, 4, 3})})}));
    const CityJsonDocument all = cityJsonObjectScope(source, "b", "2", true, {}, {}, nullptr);
    EXPECT_EQ(all.vertices.size(), 8u);
    // The scoped document survives the cache serialisation unchanged.
    const CityJsonDocument again
        = readCityJsonText(cityJsonDocumentBytes(scoped, {}), {}, kLimits, CityJsonVertexText::Payload);
    EXPECT_EQ(expandedCityObjects(again), expandedCityObjects(scoped));
    EXPECT_EQ(again.vertices.size(), scoped.vertices.size());
}

TEST(CityJsonObjectScope, Refusals)
{
    const CityJsonDocument source = family();
    const auto error = [&](const QString& id, const QJsonObject& residents = {}) {
        return thrownBy([&] { cityJsonObjectScope(source, id, "2", false, {}, residents, nullptr); }).message;
    };
    EXPECT_EQ(error("nobody"), "Selected city object no longer exists");
    EXPECT_EQ(error({}, QJsonObject {{"b", "2"}, {"p1", "2"}}), "Overlapping resident city families");
    EXPECT_EQ(error({}, QJsonObject {{"z", "1"}}), "Resident city family has no geometry at requested LoD");
    EXPECT_EQ(error({}, QJsonObject {{"b", "2"}, {"z", "2"}}), "no exception");

    for (const QJsonValue& index : {QJsonValue(3.5), QJsonValue(-1), QJsonValue("3")}) {
        const CityJsonDocument bad = readCityJson(bytesOf(cityJsonRoot(
            QJsonObject {{"a", QJsonObject {{"type", "Building"}, {"geometry", QJsonArray {QJsonValue(ring(0, 1, 2, "2"))}}}}},
            unitCubeVertices())), {}, kLimits);
        CityJsonDocument changed = bad;
        QJsonObject objects = changed.json.value("CityObjects").toObject();
        QJsonObject a = objects.value("a").toObject();
        a.insert("geometry", QJsonArray {QJsonValue(QJsonObject {{"type", "MultiSurface"}, {"lod", "2"},
                                 {"boundaries", QJsonArray {QJsonValue(QJsonArray {QJsonValue(QJsonArray {0, 1, index})})}}})});
        objects.insert("a", a);
        changed.json.insert("CityObjects", objects);
        EXPECT_EQ(thrownBy([&] { cityJsonObjectScope(changed, "a", "2", false, {}, {}, nullptr); }).message,
            "Invalid scoped city vertex");
    }
    const CityJsonDocument three = readCityJson(bytesOf(cityJsonRoot(QJsonObject {{"a",
        QJsonObject {{"type", "Building"}, {"geometry", QJsonArray {QJsonValue(ring(0, 1, 3, "2"))}}}}}, unitCubeVertices())), {}, kLimits);
    EXPECT_EQ(cityJsonObjectScope(three, "a", "2", false, {}, {}, nullptr).vertices.size(), 3u);
}

TEST(CityJsonObjectScope, SixtyFourAncestors)
{
    const auto chain = [](int ancestors) {
        QJsonObject objects;
        for (int i = 0; i <= ancestors; ++i) {
            QJsonObject object {{"type", "Building"}, {"geometry", QJsonArray {QJsonValue(ring(0, 1, 2, "2"))}}};
            if (i < ancestors)
                object.insert("parents", QJsonArray {QStringLiteral("o%1").arg(i + 1, 3, 10, QLatin1Char('0'))});
            objects.insert(QStringLiteral("o%1").arg(i, 3, 10, QLatin1Char('0')), object);
        }
        return readCityJson(bytesOf(cityJsonRoot(objects, unitCubeVertices())), {}, kLimits);
    };
    const CityJsonDocument ok = chain(64);
    EXPECT_EQ(cityJsonObjectScope(ok, "o000", "2", false, {}, {}, nullptr).json.value("CityObjects").toObject().size(), 65);
    const CityJsonDocument deep = chain(65);
    EXPECT_EQ(thrownBy([&] { cityJsonObjectScope(deep, "o000", "2", false, {}, {}, nullptr); }).message,
        "City object scope hierarchy exceeds 64 levels");
}

} // namespace
