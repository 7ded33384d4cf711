// The selection and styling JSON of a viewer handle over a scene with 250
// buildings, picked through a controller of the handle's window.
#include "support/viewer3d/viewport/SceneInstallationProject.h"
#include "tests/viewer3d/viewport/ViewportTestSupport.h"
#include "viewer3d/interop/Vantrel3D.h"
#include "viewer3d/interop/ViewerController.h"
#include "viewer3d/scene/Layer.h"
#include "viewer3d/scene/Scene.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include "core/foundation/serialization/JsonText.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>
#include <QWindow>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

constexpr int selectionStylingBuildings = 250;

// Roads with an Integer64 "osm_id" above 2^53 and a null name; buildings
// with 250 distinct "code" values of mixed case, an all-empty "blank" and a
// height.
const Vantrel3D::Testing::SceneInstallationProject* selectionStylingProject()
{
    static const std::unique_ptr<Vantrel3D::Testing::SceneInstallationProject> project = [] {
        const QByteArray roads = R"(
{"type": "Feature", "properties": {"kind": "primary", "name": "Main", "osm_id": 9007199254740993},
 "geometry": {"type": "LineString", "coordinates": [[500030.0, 4999990.0], [500600.0, 4999990.0]]}},
{"type": "Feature", "properties": {"kind": "residential", "name": null, "osm_id": 12},
 "geometry": {"type": "LineString", "coordinates": [[500030.0, 4999370.0], [500600.0, 4999370.0]]}})";
        QByteArray buildings;
        for (int i = 0; i < selectionStylingBuildings; ++i) {
            const double x = 500020.0 + (i % 16) * 38.0;
            const double y = 4999980.0 - (i / 16) * 38.0;
            const QByteArray code = (i % 2 ? "Code" : "code") + QByteArray::number(1000 + i);
            const auto n = [](double v) { return QByteArray::number(v, 'f', 1); };
            buildings += (buildings.isEmpty() ? "" : ",");
            buildings += R"({"type": "Feature", "properties": {"code": ")" + code
                + R"(", "blank": "", "height": 9.0}, "geometry": {"type": "Polygon", "coordinates": [[[)" + n(x)
                + ", " + n(y) + "], [" + n(x + 8) + ", " + n(y) + "], [" + n(x + 8) + ", " + n(y - 8) + "], ["
                + n(x) + ", " + n(y - 8) + "], [" + n(x) + ", " + n(y) + "]]]}}";
        }
        auto made = std::make_unique<Vantrel3D::Testing::SceneInstallationProject>();
        if (!made->isValid() || !made->writeWithFeatures(64, 64, roads, buildings))
            made.reset();
        return made;
    }();
    return project.get();
}

class Vantrel3DSelectionStylingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString reason = Vantrel3D::Testing::vulkanPlatformSkipReason();
        if (!reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
        parent.resize(320, 240);
        parent.create();
        handle = Vantrel3D_Create(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent.winId())));
        ASSERT_NE(handle, nullptr) << Vantrel3D_LastError();
        for (QWindow* window : QGuiApplication::allWindows()) {
            if (window->parent() && window->parent()->winId() == parent.winId())
                viewer = dynamic_cast<Vantrel3D::VulkanViewport*>(window);
        }
        ASSERT_NE(viewer, nullptr);
        controller = std::make_unique<Vantrel3D::ViewerController>(viewer);
        const Vantrel3D::Testing::SceneInstallationProject* project = selectionStylingProject();
        ASSERT_NE(project, nullptr);
        QString error;
        ASSERT_TRUE(controller->setScene(project->load(error), error)) << error.toStdString();
    }

    void TearDown() override
    {
        controller.reset();
        if (handle)
            EXPECT_EQ(Vantrel3D_Destroy(handle), 1);
    }

    QJsonDocument selection(const char** pointer = nullptr)
    {
        const char* json = nullptr;
        EXPECT_EQ(Vantrel3D_GetFeatureSelection(handle, &json), 1) << Vantrel3D_LastError();
        if (pointer)
            *pointer = json;
        return Vantrel::Core::Serialization::JsonText::parse(QByteArray(json ? json : ""));
    }

    QJsonArray styling()
    {
        const char* json = nullptr;
        EXPECT_EQ(Vantrel3D_GetLayerStyling(handle, &json), 1) << Vantrel3D_LastError();
        return Vantrel::Core::Serialization::JsonText::parse(QByteArray(json ? json : "")).array();
    }

    // The first draw record of the scene layer of `kind`.
    std::uint64_t firstRange(int kind) const
    {
        const Vantrel3D::TerrainMesh& mesh = viewer->scene.mesh;
        for (const Vantrel3D::Layer& layer : mesh.scene->layers) {
            if (layer.kind != kind)
                continue;
            for (std::size_t i = 0; i < mesh.featureRanges.size(); ++i) {
                if (mesh.featureRanges[i].layer == layer.id)
                    return i;
            }
        }
        ADD_FAILURE() << "no draw record of kind " << kind;
        return 0;
    }

    QWindow parent;
    void* handle = nullptr;
    Vantrel3D::VulkanViewport* viewer = nullptr;
    std::unique_ptr<Vantrel3D::ViewerController> controller;
};

TEST_F(Vantrel3DSelectionStylingTest, PickRaisesTheRevisionAndRebuildsTheText)
{
    const char* before = nullptr;
    const QJsonDocument empty = selection(&before);
    const char* again = nullptr;
    selection(&again);
    EXPECT_EQ(before, again);
    const std::uint64_t revision = empty.object().value(QLatin1String("revision")).toString().toULongLong();
    EXPECT_TRUE(empty.object().value(QLatin1String("entries")).toArray().isEmpty());

    const std::uint64_t road = firstRange(2);
    const std::uint64_t building = firstRange(3);
    ASSERT_TRUE(controller->selectFeatureRanges({road, building}));
    const QJsonObject picked = selection().object();
    EXPECT_GT(picked.value(QLatin1String("revision")).toString().toULongLong(), revision);
    EXPECT_EQ(picked.value(QLatin1String("activeIndex")).toString(), QString::number(road));
    const QJsonArray entries = picked.value(QLatin1String("entries")).toArray();
    ASSERT_EQ(entries.size(), 2);
    const QJsonObject roadEntry = entries[0].toObject();
    EXPECT_EQ(roadEntry.value(QLatin1String("index")).toString(), QString::number(road));
    EXPECT_EQ(roadEntry.value(QLatin1String("type")).toString(), QStringLiteral("Road"));
    EXPECT_FALSE(roadEntry.contains(QLatin1String("displayHeight")));
    EXPECT_TRUE(roadEntry.contains(QLatin1String("sourceFid")));
    // The Integer64 source id survives as its exact text.
    EXPECT_EQ(roadEntry.value(QLatin1String("sourceId")).toString(), QStringLiteral("9007199254740993"));
    EXPECT_EQ(roadEntry.value(QLatin1String("attributes")).toObject().value(QLatin1String("osm_id")).toString(),
              QStringLiteral("9007199254740993"));
    const QJsonObject buildingEntry = entries[1].toObject();
    EXPECT_EQ(buildingEntry.value(QLatin1String("type")).toString(), QStringLiteral("Building"));
    EXPECT_EQ(buildingEntry.value(QLatin1String("displayHeight")).toDouble(), 9.0);
    EXPECT_EQ(buildingEntry.value(QLatin1String("attributes")).toObject().value(QLatin1String("code")).toString(), QStringLiteral("code1000"));

    // Activation needs the current revision and a selected index.
    const std::uint64_t current = picked.value(QLatin1String("revision")).toString().toULongLong();
    EXPECT_EQ(Vantrel3D_ActivateSelection(handle, current, 999999), 0);
    EXPECT_EQ(Vantrel3D_ActivateSelection(handle, current, building), 1);
    EXPECT_EQ(selection().object().value(QLatin1String("activeIndex")).toString(), QString::number(building));
}

TEST_F(Vantrel3DSelectionStylingTest, NullAttributesAreJsonNull)
{
    const Vantrel3D::TerrainMesh& mesh = viewer->scene.mesh;
    std::uint64_t second = 0;
    for (std::size_t i = 0; i < mesh.featureRanges.size(); ++i) {
        if (mesh.featureRanges[i].featureId.endsWith(QStringLiteral("/1")) && i < firstRange(3))
            second = i;
    }
    ASSERT_TRUE(controller->selectFeatureRanges({second}));
    const QJsonArray entries = selection().object().value(QLatin1String("entries")).toArray();
    ASSERT_EQ(entries.size(), 1);
    const QJsonObject attributes = entries[0].toObject().value(QLatin1String("attributes")).toObject();
    ASSERT_TRUE(attributes.contains(QLatin1String("name")));
    EXPECT_TRUE(attributes.value(QLatin1String("name")).isNull());
    EXPECT_EQ(attributes.value(QLatin1String("kind")).toString(), QStringLiteral("residential"));
}

TEST_F(Vantrel3DSelectionStylingTest, EntriesOfVanishedFeaturesAreLeftOut)
{
    const std::uint64_t road = firstRange(2);
    const std::uint64_t building = firstRange(3);
    ASSERT_TRUE(controller->selectFeatureRanges({building, road}));
    ASSERT_EQ(selection().object().value(QLatin1String("entries")).toArray().size(), 2);

    // An edited scene copy without the road's feature, then a notification.
    Vantrel3D::TerrainMesh& mesh = viewer->scene.mesh;
    auto edited = std::make_shared<Vantrel3D::Scene>(*mesh.scene);
    const QString gone = mesh.featureRanges[std::size_t(road)].featureId;
    for (Vantrel3D::Layer& layer : edited->layers) {
        layer.features.erase(std::remove_if(layer.features.begin(), layer.features.end(),
                                            [&gone](const Vantrel3D::Feature& f) { return f.id == gone; }),
                             layer.features.end());
    }
    mesh.scene = edited;
    controller->activateSelection(building);
    const QJsonArray entries = selection().object().value(QLatin1String("entries")).toArray();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].toObject().value(QLatin1String("index")).toString(), QString::number(building));
}

TEST_F(Vantrel3DSelectionStylingTest, StylingListsAtMost200DistinctValues)
{
    const QJsonArray layers = styling();
    ASSERT_EQ(layers.size(), 2);
    const QJsonObject buildings = layers[1].toObject();
    EXPECT_EQ(buildings.value(QLatin1String("records")).toDouble(), double(selectionStylingBuildings));
    EXPECT_EQ(buildings.value(QLatin1String("matchingRecords")).toDouble(), double(selectionStylingBuildings));
    const QJsonObject attributes = buildings.value(QLatin1String("attributes")).toObject();
    // Every value is empty: the name is listed with no values.
    ASSERT_TRUE(attributes.contains(QLatin1String("blank")));
    EXPECT_TRUE(attributes.value(QLatin1String("blank")).toArray().isEmpty());

    // The first 200 distinct values met in feature order, sorted without
    // regard to case.
    QStringList expected;
    for (const Vantrel3D::Layer& layer : viewer->scene.mesh.scene->layers) {
        if (layer.kind != 3)
            continue;
        for (const Vantrel3D::Feature& feature : layer.features) {
            const QString code = feature.attributes.value(QLatin1String("code")).toString();
            if (expected.size() < 200 && !expected.contains(code))
                expected.append(code);
        }
    }
    ASSERT_EQ(expected.size(), 200);
    std::sort(expected.begin(), expected.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    const QJsonArray codes = attributes.value(QLatin1String("code")).toArray();
    ASSERT_EQ(codes.size(), 200);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(codes[i].toString(), expected[i]) << i;
    EXPECT_EQ(codes.first().toString(), QStringLiteral("code1000"));
    EXPECT_EQ(codes[1].toString(), QStringLiteral("Code1001"));

    const QJsonObject roads = layers[0].toObject();
    EXPECT_EQ(roads.value(QLatin1String("attributes")).toObject().value(QLatin1String("osm_id")).toArray(),
              (QJsonArray{QStringLiteral("12"), QStringLiteral("9007199254740993")}));
    EXPECT_EQ(roads.value(QLatin1String("attributes")).toObject().value(QLatin1String("name")).toArray(), QJsonArray{QStringLiteral("Main")});
}

} // namespace
