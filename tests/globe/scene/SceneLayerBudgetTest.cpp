// The shared scene budget over layers and pages, and picking of converted
// payloads.

#include "globe/vector/VectorMeshInstances.h"
#include "globe/scene/SceneLayerBudget.h"
#include "globe/scene/ScenePayloadConversion.h"
#include "globe/scene/ScenePicking.h"

#include "tests/globe/tiles/GlobeSceneTestMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace SceneLayerBudgetTest {

using namespace Vantrel3D;
using namespace Vantrel3D::GlobeRuntime;

using Payload = GlobeScenePayload<Vec3>;

// A payload counted as `vertices` vertices with one default range.
std::shared_ptr<Payload> payload(std::uint64_t vertices = 3, const QImage& texture = QImage())
{
    auto result = std::make_shared<Payload>();
    result->mesh.vertices.vertexCount = vertices; // the budget reads the count only
    result->texture = texture;
    result->drawRanges.push_back(defaultDrawRange(std::uint32_t(vertices)));
    return result;
}

std::vector<GlobeSceneLayer> layers(std::size_t count)
{
    return std::vector<GlobeSceneLayer>(count);
}

QString message(std::uint64_t layerCount, std::uint64_t vertices, std::uint64_t textureBytes,
                std::uint64_t metadataBytes)
{
    return QStringLiteral("3D scene budget exceeded: %1 layers, %2 vertices, %3 texture bytes, %4 metadata bytes "
                          "(limits: 16, 2000000, 67108864, 4194304).")
        .arg(layerCount)
        .arg(vertices)
        .arg(textureBytes)
        .arg(metadataBytes);
}

TEST(SceneLayerBudget, LayerCountIsLimitedEvenWithoutGeometry)
{
    QString error = "stale";
    EXPECT_TRUE(sceneLayerBudget(layers(16), error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(sceneLayerBudget(layers(17), error));
    EXPECT_EQ(error, message(17, 0, 0, 0));
    EXPECT_TRUE(sceneLayerBudget({}, error));
}

TEST(SceneLayerBudget, MetadataCountsRangesRecordsAndKeys)
{
    std::vector<GlobeSceneLayer> set = layers(17);
    set[3].payload = payload(0);
    QString error;
    EXPECT_FALSE(sceneLayerBudget(set, error));
    EXPECT_EQ(error, message(17, 0, 0, 472));

    auto keyed = payload(0);
    keyed->key = "ab";
    keyed->mesh.features.append({0, 3, "l", "fe", false, "abc"});
    keyed->drawRanges.push_back(SceneDrawRange{});
    set[5].payload = keyed;
    EXPECT_FALSE(sceneLayerBudget(set, error));
    EXPECT_EQ(error, message(17, 0, 0, 472 + 432 + 80 + 4 + 88 + 12));
}

TEST(SceneLayerBudget, PagesCountWhenThePayloadIsNull)
{
    std::vector<GlobeSceneLayer> set = layers(17);
    set[0].pages = {payload(3), nullptr, payload(6), payload(9)};
    QString error;
    EXPECT_FALSE(sceneLayerBudget(set, error));
    EXPECT_EQ(error, message(17, 18, 0, 3 * 472));
}

TEST(SceneLayerBudget, SharedTexturesCountOnce)
{
    QImage texture(4096, 4096, QImage::Format_RGBA8888);
    texture.fill(Qt::white);
    std::vector<GlobeSceneLayer> set = layers(2);
    set[0].payload = payload(3, texture);
    set[1].payload = payload(3, texture);
    QString error;
    EXPECT_TRUE(sceneLayerBudget(set, error)) << error.toStdString();

    QImage other(4096, 4096, QImage::Format_RGBA8888);
    other.fill(Qt::black);
    set[1].payload = payload(3, other);
    EXPECT_FALSE(sceneLayerBudget(set, error));
    EXPECT_EQ(error, message(2, 6, 2 * 67108864ull, 2 * 472));
}

TEST(SceneLayerBudget, VerticesUpToTwoMillion)
{
    std::vector<GlobeSceneLayer> set = layers(2);
    set[0].payload = payload(1000000);
    set[1].pages = {payload(1000000)};
    QString error;
    EXPECT_TRUE(sceneLayerBudget(set, error));
    set[1].pages.push_back(payload(1));
    EXPECT_FALSE(sceneLayerBudget(set, error));
    EXPECT_EQ(error, message(2, 2000001, 0, 3 * 472));
}

class ScenePicking : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_reference = Testing::globeSceneTestReference(0.001);
        std::vector<TerrainVertex> vertices;
        const double corners[6][2] = {{-10, -10}, {10, -10}, {10, 10}, {-10, -10}, {10, 10}, {-10, 10}};
        for (const auto& corner : corners)
            vertices.push_back(Testing::globeSceneTestVertex(*m_reference, corner[0], corner[1], 0.0));
        const std::atomic<bool> cancel{false};
        m_payload = buildScenePayload(*m_reference, vertices.data(), vertices.size(), &cancel);
        m_payload->drawRanges.push_back(defaultDrawRange(6));
    }

    // The globe position of an ENU point about the reference.
    Vec3 globe(double east, double north, double up) const
    {
        const Geodetic g = m_reference->fromEnu(Vec3d{east, north, up});
        const double lon = g.longitude * 0.017453292519943295;
        const double lat = g.latitude * 0.017453292519943295;
        const double scale = 1.0 + g.height / 6378137.0;
        return Vec3{std::cos(lat) * std::cos(lon) * scale, std::cos(lat) * std::sin(lon) * scale,
                    std::sin(lat) * scale};
    }

    std::shared_ptr<SceneReference> m_reference;
    std::shared_ptr<Payload> m_payload;
};

TEST_F(ScenePicking, ARayDownThroughTheQuadHitsAtItsHeight)
{
    const Vec3 from = globe(2.0, 3.0, 100.0);
    const Vec3 to = globe(2.0, 3.0, 0.0);
    const Vec3 down{(to.x - from.x) * 5.0, (to.y - from.y) * 5.0, (to.z - from.z) * 5.0};
    const std::optional<double> hit = pickSceneMesh(*m_payload, from, down, 1.0);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(*hit * 6378137.0, 100.0, 0.01);
    EXPECT_FALSE(pickSceneMesh(*m_payload, from, down, 99.0 / 6378137.0));

    const Vec3 beside = globe(40.0, 0.0, 100.0);
    EXPECT_FALSE(pickSceneMesh(*m_payload, beside, down, 1.0));
    const Vec3 up{-down.x, -down.y, -down.z};
    EXPECT_FALSE(pickSceneMesh(*m_payload, from, up, 1.0));
}

TEST_F(ScenePicking, UnusableRaysPickNothing)
{
    const Vec3 from = globe(0.0, 0.0, 100.0);
    const Vec3 to = globe(0.0, 0.0, 0.0);
    const Vec3 down{to.x - from.x, to.y - from.y, to.z - from.z};
    EXPECT_FALSE(pickSceneMesh(*m_payload, from, Vec3{0, 0, 0}, 1.0));
    EXPECT_FALSE(pickSceneMesh(*m_payload, from, down, 0.0));
    EXPECT_FALSE(pickSceneMesh(*m_payload, from, down, std::nan("")));
    EXPECT_FALSE(pickSceneMesh(*m_payload, from, Vec3{std::nan(""), 0, 0}, 1.0));
    // A count beyond the stored vertices is a miss, not a fault.
    Payload broken = *m_payload;
    broken.mesh.vertices.vertexCount = 9;
    EXPECT_FALSE(pickSceneMesh(broken, from, down, 1.0));
}

} // namespace SceneLayerBudgetTest
