// Scene layers on a lavapipe device: the back set uploaded a slice per frame
// and swapped in whole, records reused by payload, failures kept as the
// scene error, and the pixels of an imported model and class-coloured
// buildings.

#include "tests/globe/renderer/RuntimeFrameTestSupport.h"
#include "tests/globe/renderer/SceneTestAccess.h"
#include "tests/globe/renderer/SceneTestPayloads.h"

#include "globe/scene/SceneLayerImport.h"

#include "support/GltfTestWriter.h"
#include "tests/formats/gdal/support/VectorFixtures.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QVector4D>

#include <vector>

namespace {

using namespace Vantrel3D::GlobeRuntime;
using namespace Vantrel3D::GlobeRuntime::Testing;
using Access = VulkanRuntimeRendererSceneAccess;

class SceneLayerTest : public RuntimeFrameTest {
protected:
    // Hands the list over and waits until the upload has ended.
    static bool publish(const Shown& s, std::vector<ScenePointer> layers)
    {
        s.renderer->setSceneLayers(std::move(layers));
        return waitFor([&] { return !s.renderer->sceneUploadPending() || (s.window->requestUpdate(), false); });
    }
    static std::vector<const ScenePayload*> frontPayloads(const Renderer& renderer)
    {
        std::vector<const ScenePayload*> payloads;
        for (const auto& scene : Access::front(renderer)) {
            payloads.push_back(scene.payload.get());
        }
        return payloads;
    }
};

TEST_F(SceneLayerTest, EmptyListRetiresEveryRecordAndCommitsInOneFrame)
{
    const Shown s = show(bareGlobe());
    ASSERT_NE(s.renderer, nullptr);
    Renderer& renderer = *s.renderer;
    const auto a = shareScene(bulkPayload(300));
    ASSERT_TRUE(publish(s, {a}));
    ASSERT_EQ(frontPayloads(renderer), std::vector<const ScenePayload*>{a.get()});
    EXPECT_EQ(renderer.sceneUploadedVertices(), 300u);
    EXPECT_GT(renderer.sceneAllocatedBytes(), 0u);

    const std::uint64_t frame = renderer.frameCount();
    renderer.setSceneLayers({});
    ASSERT_TRUE(drawMore(*s.window, 1));
    EXPECT_FALSE(renderer.sceneUploadPending());
    EXPECT_TRUE(Access::front(renderer).empty());
    EXPECT_LE(renderer.frameCount(), frame + 2);
    // The released buffer and texture give their bytes back after the frames in flight.
    ASSERT_TRUE(waitFor([&] { return renderer.sceneAllocatedBytes() == 0 || (s.window->requestUpdate(), false); }));
    EXPECT_EQ(renderer.sceneError(), QString());
}

TEST_F(SceneLayerTest, RecordsAreReusedByPayloadPointer)
{
    const Shown s = show(bareGlobe());
    ASSERT_NE(s.renderer, nullptr);
    Renderer& renderer = *s.renderer;
    const auto a = shareScene(bulkPayload(600));
    const auto b = shareScene(bulkPayload(900));
    ASSERT_TRUE(publish(s, {a, nullptr, shareScene(bulkPayload(0)), b}));
    EXPECT_EQ(frontPayloads(renderer), (std::vector<const ScenePayload*>{a.get(), b.get()}))
        << "null and empty payloads are skipped";
    EXPECT_EQ(renderer.sceneUploadedVertices(), 1500u);
    EXPECT_EQ(renderer.sceneReusedBuffers(), 0u);
    const VkBuffer bufferOfA = Access::front(renderer)[0].vertexBuffer.buffer;

    // The same list again: nothing is copied.
    const std::uint64_t peak = renderer.sceneUploadPeak();
    ASSERT_TRUE(publish(s, {a, b}));
    EXPECT_EQ(renderer.sceneUploadedVertices(), 1500u);
    EXPECT_EQ(renderer.sceneReusedBuffers(), 2u);
    EXPECT_EQ(renderer.sceneUploadPeak(), peak);
    EXPECT_EQ(Access::front(renderer)[0].vertexBuffer.buffer, bufferOfA);

    // Listed twice: only the first takes the old record over.
    ASSERT_TRUE(publish(s, {a, a}));
    EXPECT_EQ(frontPayloads(renderer), (std::vector<const ScenePayload*>{a.get(), a.get()}));
    EXPECT_EQ(Access::front(renderer)[0].vertexBuffer.buffer, bufferOfA);
    EXPECT_NE(Access::front(renderer)[1].vertexBuffer.buffer, bufferOfA);
    EXPECT_EQ(renderer.sceneReusedBuffers(), 3u);
    EXPECT_EQ(renderer.sceneUploadedVertices(), 2100u);
    EXPECT_EQ(renderer.lastFrameError(), QString());
}

TEST_F(SceneLayerTest, VerticesAreCopiedAtMost32766AFrame)
{
    const Shown s = show(bareGlobe());
    ASSERT_NE(s.renderer, nullptr);
    Renderer& renderer = *s.renderer;
    // An atlas of 2 MiB: two slices of 1 MiB, one a frame.
    ScenePayload payload = bulkPayload(100000);
    payload.texture = solidAtlas(Qt::white, 512, 1024);
    const auto big = shareScene(std::move(payload));
    std::vector<std::uint64_t> progress;
    bool shownEarly = false;
    renderer.setDrawHookForTesting([&](VkCommandBuffer) {
        if (!Access::back(renderer).empty()) {
            progress.push_back(Access::back(renderer)[0].uploadedVertices);
            shownEarly = shownEarly || !Access::front(renderer).empty();
        }
    });
    ASSERT_TRUE(publish(s, {big}));
    renderer.setDrawHookForTesting({});
    // The first slice goes with the last vertices, the second commits.
    EXPECT_EQ(progress, (std::vector<std::uint64_t>{32766, 65532, 98298, 100000}));
    EXPECT_FALSE(shownEarly) << "nothing is shown before the whole set is in";
    EXPECT_EQ(renderer.sceneUploadPeak(), 32766u);
    EXPECT_EQ(renderer.sceneTextureUploadPeak(), 1048576u);
    EXPECT_EQ(renderer.sceneUploadedVertices(), 100000u);
    EXPECT_EQ(renderer.sceneReusedBuffers(), 0u);
}

TEST_F(SceneLayerTest, KeyedPagesShowUntilTheCommitAndModelsVanishAtTheRestart)
{
    const Shown s = show(bareGlobe());
    ASSERT_NE(s.renderer, nullptr);
    Renderer& renderer = *s.renderer;
    const auto page = shareScene(bulkPayload(300, QStringLiteral("page-7")));
    const auto model = shareScene(bulkPayload(300));
    ASSERT_TRUE(publish(s, {page, model}));

    const auto newPage = shareScene(bulkPayload(70000, QStringLiteral("page-7")));
    const auto newModel = shareScene(bulkPayload(300));
    std::vector<std::vector<const ScenePayload*>> shown;
    renderer.setDrawHookForTesting([&](VkCommandBuffer) { shown.push_back(frontPayloads(renderer)); });
    ASSERT_TRUE(publish(s, {newPage, newModel}));
    renderer.setDrawHookForTesting({});
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown.front(), std::vector<const ScenePayload*>{page.get()});
    EXPECT_EQ(shown[shown.size() - 2], std::vector<const ScenePayload*>{page.get()});
    EXPECT_EQ(shown.back(), (std::vector<const ScenePayload*>{newPage.get(), newModel.get()}));
}

TEST_F(SceneLayerTest, FailuresKeepTheFrontSetAndTheirMessage)
{
    const Shown s = show(bareGlobe());
    ASSERT_NE(s.renderer, nullptr);
    Renderer& renderer = *s.renderer;
    const auto kept = shareScene(bulkPayload(300));
    const auto leaving = shareScene(bulkPayload(300));

    ScenePayload grey = bulkPayload(30);
    grey.texture = grey.texture.convertToFormat(QImage::Format_ARGB32);
    struct Case {
        const char* message;
        std::vector<ScenePointer> extra;
    };
    const Case cases[] = {
        {"3D vertex budget exceeded.", {shareScene(bulkPayload(1500000)), shareScene(bulkPayload(600000))}},
        {"Invalid 3D texture atlas.", {shareScene(std::move(grey))}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(publish(s, {kept, leaving}));
        std::vector<ScenePointer> list{kept};
        list.insert(list.end(), c.extra.begin(), c.extra.end());
        ASSERT_TRUE(publish(s, list));
        EXPECT_EQ(renderer.sceneError(), QString::fromUtf8(c.message));
        EXPECT_EQ(frontPayloads(renderer), std::vector<const ScenePayload*>{kept.get()}) << c.message;
        EXPECT_TRUE(Access::back(renderer).empty());
        // Not retried; the next list clears the error.
        ASSERT_TRUE(drawMore(*s.window, 2));
        EXPECT_EQ(renderer.sceneError(), QString::fromUtf8(c.message));
    }
    ASSERT_TRUE(publish(s, {kept}));
    EXPECT_EQ(renderer.sceneError(), QString());
    EXPECT_EQ(renderer.lastFrameError(), QString());
}

TEST_F(SceneLayerTest, NoFreeColourSetFailsAtTheTextureStep)
{
    const Shown s = show(bareGlobe());
    ASSERT_NE(s.renderer, nullptr);
    Renderer& renderer = *s.renderer;
    settle(*s.window);
    const std::vector<VkDescriptorSet> sets = Access::takeColourSets(renderer);
    ASSERT_TRUE(publish(s, {shareScene(bulkPayload(300))}));
    Access::giveColourSets(renderer, sets);
    EXPECT_EQ(renderer.sceneError(), QStringLiteral("3D texture descriptor budget exhausted."));
    EXPECT_TRUE(Access::front(renderer).empty());
    // The discarded vertex buffer gives its bytes back.
    ASSERT_TRUE(waitFor([&] { return renderer.sceneAllocatedBytes() == 0 || (s.window->requestUpdate(), false); }));
}

TEST_F(SceneLayerTest, ReleasedResourcesUploadTheListAgain)
{
    const Shown s = show(bareGlobe());
    ASSERT_NE(s.renderer, nullptr);
    Renderer& renderer = *s.renderer;
    const auto a = shareScene(bulkPayload(300));
    ASSERT_TRUE(publish(s, {a}));
    renderer.releaseResources();
    EXPECT_TRUE(Access::front(renderer).empty());
    EXPECT_TRUE(renderer.sceneUploadPending());
    EXPECT_EQ(renderer.sceneAllocatedBytes(), 0u) << "every scene object is destroyed at once";
    renderer.initResources();
    ASSERT_TRUE(waitFor([&] { return !renderer.sceneUploadPending() || (s.window->requestUpdate(), false); }));
    EXPECT_EQ(frontPayloads(renderer), std::vector<const ScenePayload*>{a.get()});
    EXPECT_EQ(renderer.sceneUploadedVertices(), 600u);
    EXPECT_EQ(renderer.sceneError(), QString());
}

// ---- Pixels ----

// A GLB of one square of 2 x `half` metres in the model's horizontal plane,
// textured with one colour, imported as a model layer standing at a
// longitude, latitude and ellipsoidal height.
ScenePointer importedSquare(const QTemporaryDir& dir, const QColor& colour, float half, double longitude,
    double latitude, double height)
{
    using VantrelTest::GltfTestWriter;
    const auto text = [](const char* value) { return QString::fromLatin1(value); };
    GltfTestWriter writer;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    solidAtlas(colour).save(&buffer, "PNG");
    const int picture = writer.append(
        text("images"), QJsonObject{{text("bufferView"), writer.addView(png)}, {text("mimeType"), text("image/png")}});
    const int texture = writer.append(text("textures"), QJsonObject{{text("source"), picture}});
    const QJsonObject baseColour{{text("baseColorTexture"), QJsonObject{{text("index"), texture}}}};
    const int material
        = writer.append(text("materials"), QJsonObject{{text("pbrMetallicRoughness"), baseColour}});
    const std::vector<float> positions{-half, 0, half, half, 0, half, half, 0, -half, -half, 0, half, half, 0, -half,
        -half, 0, -half};
    const std::vector<float> uvs{0, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0, 0};
    constexpr int kFloat = 5126;
    const int positionView = writer.addView(GltfTestWriter::bytesOf(positions));
    const int uvView = writer.addView(GltfTestWriter::bytesOf(uvs));
    const QJsonObject attributes{{text("POSITION"), writer.addAccessor(positionView, kFloat, 6, text("VEC3"))},
        {text("TEXCOORD_0"), writer.addAccessor(uvView, kFloat, 6, text("VEC2"))}};
    const int mesh = writer.addMesh(attributes, -1, material);
    const int node = writer.append(text("nodes"), QJsonObject{{text("mesh"), mesh}});
    writer.append(text("scenes"), QJsonObject{{text("nodes"), QJsonArray{node}}});
    writer.root.insert(text("scene"), 0);
    const QString path = dir.filePath(text("square.glb"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(writer.glb()) < 0) {
        return nullptr;
    }
    file.close();
    const std::atomic<bool> cancel{false};
    const QJsonObject settings{{text("path"), path}, {text("name"), text("Square")}, {text("visible"), true},
        {text("kind"), text("model")}, {text("longitude"), longitude}, {text("latitude"), latitude},
        {text("height"), height}, {text("heading"), 0.0}, {text("pitch"), 0.0}, {text("roll"), 0.0},
        {text("scale"), 1.0}, {text("heightMode"), text("ellipsoidal")}};
    const GlobeSceneLayer layer = importSceneLayer(settings, cancel);
    EXPECT_EQ(layer.error, QString());
    return layer.payload;
}

// A building 8 km square and 10 m tall on a 2000 m base, south-west corner
// at (x, y) in UTM zone 31 north, imported through the mapped attributes
// and coloured by its category.
ScenePointer importedBuilding(const QTemporaryDir& dir, double x, double y)
{
    using namespace Vantrel::Formats::Tests;
    const auto text = [](const char* value) { return QString::fromLatin1(value); };
    const QString square = text("POLYGON ((%1 %2, %3 %2, %3 %4, %1 %4, %1 %2))")
                               .arg(x, 0, 'f', 1)
                               .arg(y, 0, 'f', 1)
                               .arg(x + 8000.0, 0, 'f', 1)
                               .arg(y + 8000.0, 0, 'f', 1);
    const FixtureLayer layer{text("buildings"), wkbPolygon, 32631,
        {{text("height"), OFTReal}, {text("use"), OFTString}, {text("base"), OFTReal}},
        {{square, {10.0, text("shop"), 2000.0}}}, {}};
    const QString path = dir.filePath(text("buildings.shp"));
    if (!createDataset(path, text("ESRI Shapefile"), {layer})) {
        return nullptr;
    }
    const QJsonObject colours{{text("mode"), text("categorized")}, {text("fallback"), text("#ff00ff")},
        {text("field"), text("use")},
        {text("rules"), QJsonArray{QJsonObject{{text("value"), text("shop")}, {text("color"), text("#00c800")}}}}};
    const QJsonObject settings{{text("path"), path}, {text("name"), text("Buildings")}, {text("visible"), true},
        {text("kind"), text("buildings")}, {text("defaultHeight"), 9.0}, {text("demPath"), text("")},
        {text("mappedAttributes"), true}, {text("heightField"), text("height")}, {text("baseField"), text("base")},
        {text("sourceCrs"), text("")}, {text("sourceLayer"), 0.0}, {text("heightMultiplier"), 1.0},
        {text("baseMode"), text("")}, {text("baseDatum"), text("ellipsoidal")},
        {text("buildingColors"), colours}};
    const std::atomic<bool> cancel{false};
    const GlobeSceneLayer imported = importSceneLayer(settings, cancel);
    EXPECT_EQ(imported.error, QString());
    return imported.payload;
}

TEST_F(SceneLayerTest, ModelsAndBuildingsAreDrawnAndHideOverlaysBehindThem)
{
    const Shown s = show(bareGlobe(), 200, 150);
    ASSERT_NE(s.renderer, nullptr);
    Renderer& renderer = *s.renderer;
    renderer.setCamera(lookingAt(0.0, 0.0, 0.02));

    // A red textured model south of the centre, a class-coloured green
    // building north of it, both 2 km above the ground.
    QTemporaryDir dir;
    const ScenePointer model = importedSquare(dir, QColor(255, 0, 0), 4000.0f, 0.0, -0.1, 2000.0);
    ASSERT_NE(model, nullptr);
    // Near longitude 0, latitude 0.1 (from about 0.04 W to 0.04 E).
    const ScenePointer building = importedBuilding(dir, 162000.0, 7000.0);
    ASSERT_NE(building, nullptr);
    ASSERT_TRUE(building->classColors);
    ASSERT_TRUE(publish(s, {model, building}));

    // A line on the ground from south to north under both.
    OverlayMesh line = capsuleOverlayMesh(1, true, [](std::uint64_t) {
        const Vec3 origin = unitVector(0.0, 0.0);
        const Vec3 a = unitVector(0.0, -0.25);
        const Vec3 b = unitVector(0.0, 0.25);
        return overlaySegment({float(a.x - origin.x), float(a.y - origin.y), float(a.z - origin.z)},
            {float(b.x - origin.x), float(b.y - origin.y), float(b.z - origin.z)}, {20, 20, 250});
    });
    line.origin = unitVector(0.0, 0.0);
    line.style.lineWidth = 6.0f;
    VulkanRuntimeRendererVectorAccess::addOverlay(renderer, std::make_shared<const GlobeVectorMesh>(std::move(line)));
    settle(*s.window);
    const QImage image = grab(*s.window);
    ASSERT_EQ(renderer.lastFrameError(), QString());
    EXPECT_EQ(renderer.sceneVerticesDrawn(), 6u + building->mesh.vertices.vertexCount);

    const auto pixelAt = [&](const Vec3& p) {
        const QVector4D clip = renderer.viewProjection() * QVector4D(float(p.x), float(p.y), float(p.z), 1.0f);
        return image.pixelColor(int((clip.x() / clip.w() * 0.5 + 0.5) * image.width()),
            int((clip.y() / clip.w() * 0.5 + 0.5) * image.height()));
    };
    const auto pixelOf = [&](double latitude) { return pixelAt(unitVector(0.0, latitude)); };
    const QColor modelPixel = pixelOf(-0.1);
    EXPECT_GT(modelPixel.red(), 150) << modelPixel.name().toStdString();
    EXPECT_LT(modelPixel.green(), 40);
    EXPECT_LT(modelPixel.blue(), 40) << "the model hides the line behind it";
    // The building's roof centre: the middle of its vertices' bounds.
    Vec3 low{1e9, 1e9, 1e9};
    Vec3 high{-1e9, -1e9, -1e9};
    for (std::uint64_t i = 0; i < building->mesh.vertices.vertexCount; ++i) {
        const auto p = building->mesh.vertices.vertexAt(i).position;
        low = {std::min(low.x, double(p[0])), std::min(low.y, double(p[1])), std::min(low.z, double(p[2]))};
        high = {std::max(high.x, double(p[0])), std::max(high.y, double(p[1])), std::max(high.z, double(p[2]))};
    }
    const Vec3 roof = normalized(Vec3{building->mesh.origin.x + (low.x + high.x) / 2,
        building->mesh.origin.y + (low.y + high.y) / 2, building->mesh.origin.z + (low.z + high.z) / 2});
    EXPECT_GT(std::asin(roof.z) * 180.0 / 3.141592653589793, 0.05);
    const QColor buildingPixel = pixelAt(roof);
    EXPECT_GT(buildingPixel.green(), 100) << buildingPixel.name().toStdString();
    EXPECT_LT(buildingPixel.red(), 40);
    EXPECT_LT(buildingPixel.blue(), 40) << "the building hides the line behind it";
    const QColor linePixel = pixelOf(0.0);
    EXPECT_GT(linePixel.blue(), 150) << "the line shows between them: " << linePixel.name().toStdString();
}

} // namespace
