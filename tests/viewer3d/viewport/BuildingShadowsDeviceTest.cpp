#include "support/GltfTestWriter.h"
#include "tests/viewer3d/city/CityPlacementFixtures.h"
#include "tests/viewer3d/viewport/ViewportTestSupport.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/GltfModelReader.h"
#include "viewer3d/models/ModelPlacing.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/VisibilityIndex.h"
#include "viewer3d/viewport/TerrainRenderer.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QVector4D>
#include <QVulkanDeviceFunctions>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

using Vantrel3D::TerrainMesh;
using Vantrel3D::TerrainRenderer;
using Vantrel3D::TerrainVertex;
using Vantrel3D::VulkanViewport;
using Vantrel3D::Testing::waitFor;

// Light of faces under the terrain shader's light direction.
constexpr float buildingShadowsUpLight = 0.55f + 0.45f * 0.84215194f;
constexpr float buildingShadowsWestLight = 0.55f + 0.45f * 0.42107597f;
// Daylight illumination of an upward face.
const float buildingShadowsDaylightUp = 0.8f + 0.23f * ((buildingShadowsUpLight - 0.55f) / 0.45f);

constexpr float buildingShadowsHalfWidth = 0.1f;
constexpr float buildingShadowsHeight = 0.4f;

class ShadowProbeViewport : public VulkanViewport {
public:
    QVulkanWindowRenderer* createRenderer() override
    {
        renderer = new TerrainRenderer(this);
        if (!shadowShader.isEmpty())
            renderer->architecturalShadow.shaderPath = shadowShader;
        return renderer;
    }
    TerrainRenderer* renderer = nullptr;
    QString shadowShader;
};

TerrainVertex buildingShadowsVertex(float x, float y, float z, const std::array<float, 3>& normal, float material)
{
    TerrainVertex v;
    v.position[0] = x;
    v.position[1] = y;
    v.position[2] = z;
    std::copy(normal.begin(), normal.end(), v.normal);
    v.texcoord[0] = (x + 1.0f) / 2.0f;
    v.texcoord[1] = (z + 1.0f) / 2.0f;
    v.material = material;
    v.baseColor[0] = 0.6f;
    v.baseColor[1] = 0.6f;
    v.baseColor[2] = 0.6f;
    v.morphNormal[1] = 1.0f;
    return v;
}

// Flat grey-imaged terrain over [-1, 1] x [-1, 1] and one tall box building
// at (towerX, 0), with its visibility index.
TerrainMesh buildingShadowsScene(bool withIndex, float towerX,
                                 std::shared_ptr<const Vantrel3D::SceneReference> reference)
{
    TerrainMesh mesh;
    mesh.revision = 31;
    const std::array<float, 3> up{0.0f, 1.0f, 0.0f};
    for (const auto& [x, z] : {std::pair{-1.0f, -1.0f}, std::pair{-1.0f, 1.0f}, std::pair{1.0f, 1.0f},
                               std::pair{-1.0f, -1.0f}, std::pair{1.0f, 1.0f}, std::pair{1.0f, -1.0f}})
        mesh.vertices.push_back(buildingShadowsVertex(x, 0.0f, z, up, 1.0f));
    mesh.firstVectorVertex = std::uint32_t(mesh.vertices.size());

    const float w = buildingShadowsHalfWidth;
    const float h = buildingShadowsHeight;
    const auto quad = [&mesh, towerX](const std::array<std::array<float, 3>, 4>& c, const std::array<float, 3>& n) {
        for (int i : {0, 1, 2, 0, 2, 3})
            mesh.vertices.push_back(buildingShadowsVertex(c[i][0] + towerX, c[i][1], c[i][2], n, 2.0f));
    };
    quad({{{-w, h, -w}, {-w, h, w}, {w, h, w}, {w, h, -w}}}, up);
    quad({{{-w, 0, -w}, {-w, 0, w}, {-w, h, w}, {-w, h, -w}}}, {-1.0f, 0.0f, 0.0f});
    quad({{{w, 0, -w}, {w, h, -w}, {w, h, w}, {w, 0, w}}}, {1.0f, 0.0f, 0.0f});
    quad({{{-w, 0, -w}, {-w, h, -w}, {w, h, -w}, {w, 0, -w}}}, {0.0f, 0.0f, -1.0f});
    quad({{{-w, 0, w}, {w, 0, w}, {w, h, w}, {-w, h, w}}}, {0.0f, 0.0f, 1.0f});
    mesh.buildingVertexCount = std::uint32_t(mesh.vertices.size()) - mesh.firstVectorVertex;
    Vantrel3D::FeatureDrawRange range;
    range.layer = QStringLiteral("buildings");
    range.featureId = QStringLiteral("tower");
    range.firstVertex = mesh.firstVectorVertex;
    range.vertexCount = mesh.buildingVertexCount;
    mesh.featureRanges.push_back(range);

    QImage imagery(4, 4, QImage::Format_RGBA8888);
    imagery.fill(QColor(200, 200, 200));
    mesh.imagery = imagery;
    mesh.imageryRect = QRect(0, 0, 4, 4);
    mesh.reference = reference ? reference : std::make_shared<Vantrel3D::SceneReference>();
    if (withIndex)
        Vantrel3D::prepareVisibilityIndex(mesh, {});
    return mesh;
}

QString buildingShadowsText(const char* text)
{
    return QString::fromLatin1(text);
}

// A lit grey cube of `size` metres as a glTF file, placed at the scene
// origin.
std::shared_ptr<const Vantrel3D::PlacedModel>
buildingShadowsCube(const QTemporaryDir& folder, float size, std::shared_ptr<const Vantrel3D::SceneReference> reference,
                    double grey = 0.6)
{
    VantrelTest::GltfTestWriter w;
    const int material = w.append(
        buildingShadowsText("materials"),
        QJsonObject{{buildingShadowsText("pbrMetallicRoughness"),
                     QJsonObject{{buildingShadowsText("baseColorFactor"), QJsonArray{grey, grey, grey, 1}},
                                 {buildingShadowsText("metallicFactor"), 0.0},
                                 {buildingShadowsText("roughnessFactor"), 1.0}}}});
    std::vector<float> positions;
    const float h = size / 2.0f;
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& f : faces) {
        for (int i : {f[0], f[1], f[2], f[0], f[2], f[3]}) {
            positions.push_back((i & 1) ? h : -h);
            positions.push_back((i & 2) ? size : 0.0f);
            positions.push_back((i & 4) ? h : -h);
        }
    }
    const int accessor = w.addAccessor(w.addView(VantrelTest::GltfTestWriter::bytesOf(positions)), 5126,
                                       int(positions.size() / 3), buildingShadowsText("VEC3"));
    const QJsonObject primitive{
        {buildingShadowsText("attributes"), QJsonObject{{buildingShadowsText("POSITION"), accessor}}},
        {buildingShadowsText("material"), material}};
    const int mesh = w.append(buildingShadowsText("meshes"),
                              QJsonObject{{buildingShadowsText("primitives"), QJsonArray{QJsonValue(primitive)}}});
    const int node = w.append(buildingShadowsText("nodes"), QJsonObject{{buildingShadowsText("mesh"), mesh}});
    w.append(buildingShadowsText("scenes"), QJsonObject{{buildingShadowsText("nodes"), QJsonArray{QJsonValue(node)}}});
    w.root.insert(buildingShadowsText("scene"), 0);
    const QString path = folder.filePath(buildingShadowsText("cube.glb"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(w.glb()) <= 0)
        return nullptr;
    file.close();
    const std::atomic<bool> cancel{false};
    const Vantrel3D::GltfModel model =
        Vantrel3D::readGltfModel(path, cancel, {}, 32ull << 20, Vantrel3D::DegenerateTrianglePolicy::Skip);
    Vantrel3D::ModelPlacement placement;
    placement.longitude = reference->origin.longitude;
    placement.latitude = reference->origin.latitude;
    placement.height = reference->origin.height;
    placement.heightMode = Vantrel3D::ModelHeightMode::Ellipsoidal;
    return Vantrel3D::placeModel(model, reference, placement, {});
}

// sRGB encoding and the daylight tone curve of the model shader, with their
// inverses.
double buildingShadowsSrgb(double x)
{
    return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
}

double buildingShadowsLinear(double s)
{
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

double buildingShadowsTone(double x)
{
    return std::clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}

// The radiance the curve maps to y: the positive root of
// (2.43 y - 2.51) x^2 + (0.59 y - 0.03) x + 0.14 y = 0.
double buildingShadowsToneInverse(double y)
{
    const double a = 2.43 * y - 2.51;
    const double b = 0.59 * y - 0.03;
    const double c = 0.14 * y;
    return (-b - std::sqrt(b * b - 4.0 * a * c)) / (2.0 * a);
}

class BuildingShadowsDeviceTest : public Vantrel3D::Testing::VulkanWindowTest {
protected:
    // A shown window with the scene uploaded; properties are set before the
    // window is exposed.
    ShadowProbeViewport& shadowScene(const std::function<void(ShadowProbeViewport&)>& before = {},
                                     bool withIndex = true, float towerX = 0.0f,
                                     std::shared_ptr<const Vantrel3D::SceneReference> reference = nullptr)
    {
        ShadowProbeViewport& viewport = makeWindow<ShadowProbeViewport>();
        if (before)
            before(viewport);
        EXPECT_TRUE(showAndWaitForDevice(viewport)) << "no Vulkan device for the window";
        EXPECT_TRUE(viewport.setTerrain(buildingShadowsScene(withIndex, towerX, std::move(reference))));
        viewport.camera.state = {0.0f, 89.0f, 2.5f, 0.0f, 0.0f, 0.0f};
        EXPECT_TRUE(waitFor(
            [&viewport] {
                viewport.requestUpdate();
                return viewport.geometryUpload.uploadedRevision == viewport.scene.revision
                    && !viewport.imagery.sceneUploadInProgress && viewport.diagnostics.recordedFrames > 2;
            }));
        return viewport;
    }

    static int builds(const VulkanViewport& viewport)
    {
        return viewport.property("vantrel.shadowMapBuilds").toInt();
    }

    // The ShadowData of a map, read after the device went idle.
    static std::array<float, 20> shadowData(TerrainRenderer& renderer, const Vantrel3D::ShadowMap& map)
    {
        std::array<float, 20> data{};
        renderer.deviceFunctions->vkDeviceWaitIdle(renderer.device);
        void* mapped = nullptr;
        if (renderer.deviceFunctions->vkMapMemory(renderer.device, map.uniformMemory, 0, 80, 0, &mapped)
            == VK_SUCCESS) {
            std::memcpy(data.data(), mapped, 80);
            renderer.deviceFunctions->vkUnmapMemory(renderer.device, map.uniformMemory);
        }
        return data;
    }

    static QImage frame(VulkanViewport& viewport)
    {
        viewport.requestUpdate();
        // Qt 6.4 hands lavapipe's BGRA swap chain back with red and blue swapped.
        return viewport.grab().rgbSwapped();
    }

    // The pixel showing a scene point.
    static QPoint pixelOf(const VulkanViewport& viewport, const QVector3D& point)
    {
        const QVector4D clip = viewport.viewProjection() * QVector4D(point.x(), point.y(), point.z(), 1.0f);
        const QSize size = viewport.swapChainImageSize();
        return QPoint(int((clip.x() / clip.w() + 1.0f) * 0.5f * float(size.width())),
                      int((clip.y() / clip.w() + 1.0f) * 0.5f * float(size.height())));
    }
};

} // namespace

TEST_F(BuildingShadowsDeviceTest, DaylightStillViewBuildsEachSlotOnceAndCameraMovesOnlyTheContactMap)
{
    ShadowProbeViewport& viewport = shadowScene([](ShadowProbeViewport& window) {
        window.display.buildingShadows = true;
        window.setProperty("vantrel.daylightExposure", 1.0f);
    });
    ASSERT_TRUE(renderFrames(viewport, 6));
    const int settled = builds(viewport);
    EXPECT_EQ(settled, viewport.concurrentFrameCount());
    ASSERT_TRUE(renderFrames(viewport, 6));
    EXPECT_EQ(builds(viewport), settled);
    for (const Vantrel3D::ShadowMap& map : viewport.renderer->architecturalShadow.maps) {
        EXPECT_EQ(map.size, 4096u);
        EXPECT_TRUE(map.contentValid);
    }
    EXPECT_FALSE(viewport.property("vantrel.architecturalShadowCaster").toBool());

    // A camera move re-renders the contact map, never the sun map.
    const std::uint64_t contactKey = viewport.renderer->contactShadow.maps[0].contentKey;
    viewport.camera.state.yaw += 20.0f;
    ASSERT_TRUE(renderFrames(viewport, 4));
    EXPECT_EQ(builds(viewport), settled);
    EXPECT_NE(viewport.renderer->contactShadow.maps[0].contentKey, contactKey);
    EXPECT_TRUE(viewport.diagnostics.renderError.isEmpty()) << viewport.diagnostics.renderError.toStdString();
    EXPECT_EQ(validationErrors(), 0);
}

TEST_F(BuildingShadowsDeviceTest, WithoutDaylightTheMapIsRenderedEveryFrameAtLowQuality)
{
    ShadowProbeViewport& viewport = shadowScene([](ShadowProbeViewport& window) {
        window.display.buildingShadows = true;
    });
    const int before = builds(viewport);
    const std::uint64_t framesBefore = viewport.diagnostics.recordedFrames;
    ASSERT_TRUE(renderFrames(viewport, 4));
    EXPECT_EQ(std::uint64_t(builds(viewport) - before), viewport.diagnostics.recordedFrames - framesBefore);
    TerrainRenderer& renderer = *viewport.renderer;
    for (const Vantrel3D::ShadowMap& map : renderer.architecturalShadow.maps) {
        EXPECT_EQ(map.size, 2048u);
        const std::array<float, 20> data = shadowData(renderer, map);
        EXPECT_EQ(data[16], 1.0f);
        EXPECT_FLOAT_EQ(data[17], 1.0f / 2048.0f);
        EXPECT_FLOAT_EQ(data[18], 6.0e-5f);
        EXPECT_FLOAT_EQ(data[19], 0.55f);
    }
    EXPECT_EQ(validationErrors(), 0);
}

TEST_F(BuildingShadowsDeviceTest, IneligibleBuildingsLeaveOneTexelMapsAndLitSurfaces)
{
    struct Case {
        const char* name;
        std::function<void(VulkanViewport&)> change;
    };
    const std::vector<Case> cases{
        {"display mode 1", [](VulkanViewport& v) { v.display.terrainDisplayMode = 1; }},
        {"opacity 0.99",
         [](VulkanViewport& v) { v.display.layers[std::size_t(Vantrel3D::DisplayLayer::Buildings)].opacity = 0.99f; }},
        {"shadows switched off", [](VulkanViewport& v) { v.display.buildingShadows = false; }},
    };
    for (const Case& c : cases) {
        // Switched on after the installation, which sets the layers' looks.
        ShadowProbeViewport& viewport = shadowScene();
        viewport.display.buildingShadows = true;
        viewport.setProperty("vantrel.daylightExposure", 1.0f);
        c.change(viewport);
        ASSERT_TRUE(renderFrames(viewport, 3)) << c.name;
        TerrainRenderer& renderer = *viewport.renderer;
        for (const Vantrel3D::ShadowMap& map : renderer.architecturalShadow.maps) {
            EXPECT_EQ(map.size, 1u) << c.name;
            EXPECT_EQ(shadowData(renderer, map)[16], 0.0f) << c.name;
        }
        for (const Vantrel3D::ShadowMap& map : renderer.contactShadow.maps)
            EXPECT_EQ(map.size, 1u) << c.name;
        EXPECT_EQ(builds(viewport), 0) << c.name;
        // Where the tower's shadow would fall the ground is as lit as elsewhere.
        const QImage image = frame(viewport);
        const QColor shadowSide = image.pixelColor(pixelOf(viewport, QVector3D(0.22f, 0.0f, -0.18f)));
        const QColor sunSide = image.pixelColor(pixelOf(viewport, QVector3D(-0.5f, 0.0f, 0.5f)));
        EXPECT_NEAR(shadowSide.red(), sunSide.red(), 2) << c.name;
        EXPECT_NEAR(shadowSide.green(), sunSide.green(), 2) << c.name;
        EXPECT_TRUE(viewport.diagnostics.renderError.isEmpty()) << c.name;
        destroyWindows();
    }
}

TEST_F(BuildingShadowsDeviceTest, WithoutBoxesOrModelTheMatrixIsIdentityAndNothingCasts)
{
    ShadowProbeViewport& viewport = shadowScene(
        [](ShadowProbeViewport& window) {
            window.display.buildingShadows = true;
            window.setProperty("vantrel.daylightExposure", 1.0f);
        },
        false);
    ASSERT_TRUE(renderFrames(viewport, 3));
    TerrainRenderer& renderer = *viewport.renderer;
    const std::array<float, 20> data = shadowData(renderer, renderer.architecturalShadow.maps[0]);
    const QMatrix4x4 identity;
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(data[std::size_t(i)], identity.constData()[i]) << i;
    EXPECT_EQ(data[16], 0.0f);
    EXPECT_FALSE(viewport.property("vantrel.architecturalShadowCaster").toBool());
    EXPECT_TRUE(viewport.property("vantrel.architecturalShadowCaster").isValid());
    EXPECT_EQ(validationErrors(), 0);
}

TEST_F(BuildingShadowsDeviceTest, ShadowedTerrainIsDarkerByTheShadowStrength)
{
    ShadowProbeViewport& viewport = shadowScene([](ShadowProbeViewport& window) {
        window.display.buildingShadows = true;
        window.setProperty("vantrel.daylightExposure", 1.0f);
    });
    ASSERT_TRUE(renderFrames(viewport, 3));
    const QImage image = frame(viewport);
    ASSERT_FALSE(image.isNull());
    // The sun stands west and south (-x, +z): the shadow falls east and north.
    const QPoint shaded = pixelOf(viewport, QVector3D(0.22f, 0.0f, -0.18f));
    const QPoint lit = pixelOf(viewport, QVector3D(-0.5f, 0.0f, 0.5f));
    ASSERT_TRUE(image.rect().contains(shaded));
    ASSERT_TRUE(image.rect().contains(lit));
    const QColor outside = image.pixelColor(lit);
    const QColor inside = image.pixelColor(shaded);
    EXPECT_NEAR(outside.red(), std::lround(200.0f * buildingShadowsDaylightUp), 2);
    EXPECT_NEAR(inside.red(), std::lround(outside.red() * (1.0f - 0.9f)), 2);
    EXPECT_NEAR(inside.green(), std::lround(outside.green() * (1.0f - 0.9f)), 2);
    EXPECT_TRUE(viewport.diagnostics.renderError.isEmpty()) << viewport.diagnostics.renderError.toStdString();
    EXPECT_EQ(validationErrors(), 0);
}

TEST_F(BuildingShadowsDeviceTest, WallsShowTheFacadeStripeAndSelectionHighlights)
{
    // Stripes across the wall: light blue above, dark red below, each half of
    // one repeat.
    QImage facade(8, 64, QImage::Format_RGBA8888);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 8; ++x)
            facade.setPixelColor(x, y, y < 32 ? QColor(60, 140, 230) : QColor(180, 30, 40));
    }
    ShadowProbeViewport& viewport = shadowScene([&facade](ShadowProbeViewport& window) {
        window.setProperty("vantrel.buildingFacade", facade);
        window.setProperty("vantrel.buildingFacadeMetres", 1.0f);
    });
    // Looking at the west wall from the west.
    viewport.camera.state = {-90.0f, 20.0f, 1.6f, 0.0f, 0.2f, 0.0f};
    ASSERT_TRUE(renderFrames(viewport, 3));
    QImage image = frame(viewport);
    ASSERT_FALSE(image.isNull());
    // Height 0.2 on the wall: texture row -0.2 repeats to 0.8, in the lower
    // stripe.
    const QPoint wall = pixelOf(viewport, QVector3D(-buildingShadowsHalfWidth, 0.2f, 0.0f));
    ASSERT_TRUE(image.rect().contains(wall));
    QColor colour = image.pixelColor(wall);
    EXPECT_NEAR(colour.red(), std::lround(180.0f * buildingShadowsWestLight), 2);
    EXPECT_NEAR(colour.green(), std::lround(30.0f * buildingShadowsWestLight), 2);
    EXPECT_NEAR(colour.blue(), std::lround(40.0f * buildingShadowsWestLight), 2);

    // Selected, the building is drawn highlighted.
    viewport.selection.ranges = {0};
    image = frame(viewport);
    colour = image.pixelColor(wall);
    const auto highlighted = [](float base, float tint) {
        return std::lround((base * buildingShadowsWestLight * 0.22f + tint * 0.78f) * 255.0f);
    };
    EXPECT_NEAR(colour.red(), highlighted(180.0f / 255.0f, 0.05f), 2);
    EXPECT_NEAR(colour.green(), highlighted(30.0f / 255.0f, 0.9f), 2);
    EXPECT_NEAR(colour.blue(), highlighted(40.0f / 255.0f, 1.0f), 2);
    EXPECT_TRUE(viewport.diagnostics.renderError.isEmpty()) << viewport.diagnostics.renderError.toStdString();
    EXPECT_EQ(validationErrors(), 0);
}

TEST_F(BuildingShadowsDeviceTest, MissingShadowShaderStopsDeviceInitialisation)
{
    ShadowProbeViewport& viewport = makeWindow<ShadowProbeViewport>();
    viewport.shadowShader = QStringLiteral(":/shaders/no-such-shadow.spv");
    ASSERT_TRUE(showAndWaitForDevice(viewport));
    ASSERT_TRUE(waitFor([&viewport] { return viewport.renderer != nullptr; }));
    EXPECT_EQ(viewport.diagnostics.renderError, QStringLiteral("Missing shadow shader"));
    const TerrainRenderer& renderer = *viewport.renderer;
    EXPECT_EQ(renderer.pipelines.pipelineLayout, VK_NULL_HANDLE);
    EXPECT_EQ(renderer.architecturalShadow.device, VK_NULL_HANDLE);
    EXPECT_EQ(renderer.architecturalShadow.setLayout, VK_NULL_HANDLE);
    EXPECT_TRUE(renderer.architecturalShadow.maps.empty());
    // Initialisation ended at that failure: no texture set layout was made
    // after it, and no later step replaced its text.
    EXPECT_EQ(renderer.contactShadow.device, VK_NULL_HANDLE);
    EXPECT_EQ(renderer.setLayouts.orthophoto, VK_NULL_HANDLE);
    EXPECT_EQ(renderer.orthophotoTexture.descriptorSetLayout, VK_NULL_HANDLE);
    EXPECT_EQ(renderer.facadeTexture.descriptorSetLayout, VK_NULL_HANDLE);
    EXPECT_TRUE(!renderer.detailTexture || renderer.detailTexture->descriptorSetLayout == VK_NULL_HANDLE);
    // Frames still come, with the scene stopped and the first text kept.
    ASSERT_TRUE(renderFrames(viewport, 2));
    EXPECT_EQ(viewport.diagnostics.renderError, QStringLiteral("Missing shadow shader"));
    EXPECT_FALSE(renderer.facadePrepared);
    EXPECT_EQ(validationErrors(), 0);
}

TEST_F(BuildingShadowsDeviceTest, RoofsTakeTheOrthophotoWithAFacadeElseTheLayerLook)
{
    const QVector3D roofCentre(0.0f, buildingShadowsHeight, 0.0f);
    const float l = buildingShadowsUpLight;
    {
        QImage facade(4, 4, QImage::Format_RGBA8888);
        facade.fill(QColor(10, 200, 10));
        ShadowProbeViewport& viewport = shadowScene([&facade](ShadowProbeViewport& window) {
            window.setProperty("vantrel.buildingFacade", facade);
            window.setProperty("vantrel.buildingFacadeMetres", 2.0f);
        });
        ASSERT_TRUE(renderFrames(viewport, 2));
        const QImage image = frame(viewport);
        const QPoint roofAt = pixelOf(viewport, roofCentre);
        // Facade mode 2: the roof shows the imagery under it.
        const QColor roof = image.pixelColor(roofAt);
        EXPECT_NEAR(roof.red(), std::lround(200.0f * l), 2);
        EXPECT_NEAR(roof.green(), std::lround(200.0f * l), 2);
        EXPECT_EQ(validationErrors(), 0);
        destroyWindows();
    }
    ShadowProbeViewport& viewport = shadowScene();
    ASSERT_TRUE(renderFrames(viewport, 2));
    const QPoint roofAt = pixelOf(viewport, roofCentre);
    // Without a facade the roof keeps its own colour after the installation
    // reset the layer colours.
    QColor roof = frame(viewport).pixelColor(roofAt);
    EXPECT_NEAR(roof.red(), std::lround(0.6f * 255.0f * l), 2);
    Vantrel3D::LayerAppearance& buildings = viewport.display.layers[std::size_t(Vantrel3D::DisplayLayer::Buildings)];
    buildings.colour = QColor(255, 0, 0);
    roof = frame(viewport).pixelColor(roofAt);
    EXPECT_NEAR(roof.red(), std::lround(255.0f * l), 2);
    EXPECT_NEAR(roof.green(), 0, 2);
    // Opacity 0: nothing of the building is drawn, the ground shows.
    buildings.opacity = 0.0f;
    roof = frame(viewport).pixelColor(roofAt);
    EXPECT_NEAR(roof.red(), std::lround(200.0f * l), 2);
    EXPECT_NEAR(roof.green(), std::lround(200.0f * l), 2);
    EXPECT_TRUE(viewport.diagnostics.renderError.isEmpty()) << viewport.diagnostics.renderError.toStdString();
    EXPECT_EQ(validationErrors(), 0);
}

TEST_F(BuildingShadowsDeviceTest, PlacedModelCastsAndItsContactShadowsFollowTheirSetting)
{
    QTemporaryDir folder;
    const std::shared_ptr<const Vantrel3D::SceneReference> reference = Vantrel3DTest::sceneReference();
    ShadowProbeViewport& viewport = shadowScene(
        [](ShadowProbeViewport& window) {
            window.display.buildingShadows = true;
            window.setProperty("vantrel.daylightExposure", 1.0f);
        },
        true, -0.5f, reference);
    const std::shared_ptr<const Vantrel3D::PlacedModel> cube = buildingShadowsCube(folder, 0.2f, reference);
    ASSERT_TRUE(cube);
    viewport.setPlacedModel(cube, false);
    TerrainRenderer& renderer = *viewport.renderer;
    ASSERT_TRUE(waitFor(
        [&] {
            viewport.requestUpdate();
            return viewport.property("vantrel.architecturalShadowCaster").toBool();
        }));
    ASSERT_TRUE(renderFrames(viewport, 4));
    EXPECT_EQ(viewport.models.placed.drawnVertices, 36u);
    for (const Vantrel3D::ShadowMap& map : renderer.contactShadow.maps) {
        EXPECT_EQ(map.size, 1024u);
        EXPECT_EQ(shadowData(renderer, map)[16], 1.0f);
    }
    // The cube's own shadow darkens the ground east and north of it.
    QImage image = frame(viewport);
    const QPoint shaded = pixelOf(viewport, QVector3D(0.16f, 0.0f, -0.12f));
    const QPoint lit = pixelOf(viewport, QVector3D(0.5f, 0.0f, 0.5f));
    EXPECT_LT(image.pixelColor(shaded).red(), image.pixelColor(lit).red() / 2);

    viewport.setProperty("vantrel.contactShadowsEnabled", false);
    ASSERT_TRUE(renderFrames(viewport, 4));
    for (const Vantrel3D::ShadowMap& map : renderer.contactShadow.maps)
        EXPECT_EQ(shadowData(renderer, map)[16], 0.0f);
    viewport.setProperty("vantrel.contactShadowsEnabled", true);
    ASSERT_TRUE(renderFrames(viewport, 4));
    for (const Vantrel3D::ShadowMap& map : renderer.contactShadow.maps)
        EXPECT_EQ(shadowData(renderer, map)[16], 1.0f);
    EXPECT_TRUE(viewport.models.placed.message.isEmpty()) << viewport.models.placed.message.toStdString();
    EXPECT_TRUE(viewport.diagnostics.renderError.isEmpty()) << viewport.diagnostics.renderError.toStdString();
    EXPECT_EQ(validationErrors(), 0);
}

TEST_F(BuildingShadowsDeviceTest, ExposureBrightensTheModelAlongTheToneCurve)
{
    QTemporaryDir folder;
    const std::shared_ptr<const Vantrel3D::SceneReference> reference = Vantrel3DTest::sceneReference();
    ShadowProbeViewport& viewport = shadowScene(
        [](ShadowProbeViewport& window) {
            window.display.buildingShadows = true;
            window.setProperty("vantrel.daylightExposure", 1.0f);
        },
        true, -0.5f, reference);
    // Dark enough that twice the exposure stays below white.
    const std::shared_ptr<const Vantrel3D::PlacedModel> cube = buildingShadowsCube(folder, 0.2f, reference, 0.08);
    ASSERT_TRUE(cube);
    viewport.setPlacedModel(cube, false);
    ASSERT_TRUE(waitFor(
        [&] {
            viewport.requestUpdate();
            return viewport.models.placed.drawnVertices == 36u
                && viewport.property("vantrel.architecturalShadowCaster").toBool();
        }));
    ASSERT_TRUE(renderFrames(viewport, 3));
    const QPoint top = pixelOf(viewport, QVector3D(0.0f, 0.2f, 0.0f));
    const QColor once = frame(viewport).pixelColor(top);
    viewport.setProperty("vantrel.daylightExposure", 2.0f);
    ASSERT_TRUE(renderFrames(viewport, 3));
    const QColor twice = frame(viewport).pixelColor(top);
    for (const auto& [one, two] : {std::pair{once.red(), twice.red()}, std::pair{once.green(), twice.green()},
                                   std::pair{once.blue(), twice.blue()}}) {
        ASSERT_GT(one, 10);
        ASSERT_LT(one, 200);
        const double radiance = buildingShadowsToneInverse(buildingShadowsLinear(one / 255.0));
        const double expected = 255.0 * buildingShadowsSrgb(buildingShadowsTone(2.0 * radiance));
        EXPECT_NEAR(two, expected, 2.0);
        EXPECT_GT(two, one);
    }
    EXPECT_EQ(validationErrors(), 0);
}
