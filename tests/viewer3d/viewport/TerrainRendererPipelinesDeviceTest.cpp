// Pixels drawn by each shader through a small test frame: one pipeline, a
// few vertices in a host-visible buffer, read back with grab.

#include "tests/viewer3d/viewport/ViewportTestSupport.h"
#include "viewer3d/scene/TerrainVertex.h"
#include "viewer3d/viewport/TerrainRenderer.h"
#include "support/viewer3d/viewport/PipelineProbeRenderer.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMatrix4x4>
#include <QTemporaryDir>
#include <QVulkanDeviceFunctions>
#include <QVulkanFunctions>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using Vantrel3D::TerrainRenderer;
using Vantrel3D::TerrainVertex;
using Vantrel3D::VulkanViewport;
using Vantrel3D::Testing::PipelineProbeRenderer;
using Vantrel3D::Testing::PipelinePushBlock;
using Vantrel3D::Testing::waitFor;

class PipelineProbeViewport : public VulkanViewport {
public:
    QVulkanWindowRenderer* createRenderer() override
    {
        renderer = new PipelineProbeRenderer(this);
        if (!shaderRoot.isEmpty())
            renderer->shaderRoot = shaderRoot;
        return renderer;
    }
    PipelineProbeRenderer* renderer = nullptr;
    QString shaderRoot;
};

// Maps scene (x, y, z) to clip (x, z, 0.5): the ground plane fills the view.
QMatrix4x4 pipelineTestTopView()
{
    return QMatrix4x4(1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 1);
}

PipelinePushBlock terrainPush(const std::array<float, 4>& options, const std::array<float, 4>& style,
                              const std::array<float, 4>& detailWindow = {0, 0, 1, 1},
                              const std::array<float, 4>& detailOptions = {0, 0, 0, 0})
{
    PipelinePushBlock block{};
    std::memcpy(block.data(), pipelineTestTopView().constData(), 64);
    std::copy(options.begin(), options.end(), block.begin() + 16);
    std::copy(style.begin(), style.end(), block.begin() + 20);
    std::copy(detailWindow.begin(), detailWindow.end(), block.begin() + 24);
    std::copy(detailOptions.begin(), detailOptions.end(), block.begin() + 28);
    return block;
}

// Two triangles over the whole view on the surface y = slope x + lift z,
// with the given kind and colour.
std::vector<TerrainVertex> pipelineTestSurface(float slopeX, float slopeZ, float kind,
                                               std::array<float, 3> colour = {0.7f, 0.7f, 0.7f})
{
    std::vector<TerrainVertex> vertices;
    const float corners[6][2] = {{-1, -1}, {1, -1}, {-1, 1}, {-1, 1}, {1, -1}, {1, 1}};
    for (const auto& corner : corners) {
        TerrainVertex v;
        v.position[0] = corner[0];
        v.position[1] = slopeX * corner[0] + slopeZ * corner[1];
        v.position[2] = corner[1];
        v.normal[1] = 1.0f;
        v.material = kind;
        std::copy(colour.begin(), colour.end(), v.baseColor);
        vertices.push_back(v);
    }
    return vertices;
}

class TerrainRendererPipelinesTest : public Vantrel3D::Testing::VulkanWindowTest {
protected:
    PipelineProbeViewport& shownViewport(const QString& shaderRoot = {})
    {
        PipelineProbeViewport& viewport = makeWindow<PipelineProbeViewport>();
        viewport.shaderRoot = shaderRoot;
        EXPECT_TRUE(showAndWaitForDevice(viewport, 160, 120)) << "no Vulkan device for the window";
        EXPECT_TRUE(waitFor([&viewport] { return viewport.diagnostics.completedFrames > 0; }));
        return viewport;
    }

    // Draws `vertices` with `pipeline` and the push block; the grabbed frame.
    static QImage drawTerrain(PipelineProbeViewport& viewport, VkPipeline pipeline,
                              const std::vector<TerrainVertex>& vertices, const PipelinePushBlock& push)
    {
        PipelineProbeRenderer& renderer = *viewport.renderer;
        renderer.draw = [pipeline, vertices, push](PipelineProbeRenderer& r, VkCommandBuffer commands) {
            const VkBuffer buffer = r.hostBuffer(vertices.data(), vertices.size() * sizeof(TerrainVertex),
                                                 VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
            const VkDeviceSize offset = 0;
            r.deviceFunctions->vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
            r.push(commands, push);
            r.deviceFunctions->vkCmdBindVertexBuffers(commands, 0, 1, &buffer, &offset);
            r.deviceFunctions->vkCmdDraw(commands, std::uint32_t(vertices.size()), 1, 0, 0);
        };
        // Qt 6.4 hands lavapipe's BGRA swap chain back with red and blue swapped.
        const QImage image = viewport.grab().rgbSwapped();
        renderer.draw = nullptr;
        EXPECT_FALSE(renderer.failed);
        return image;
    }

    static QImage drawOverlay(PipelineProbeViewport& viewport, const PipelinePushBlock& push)
    {
        PipelineProbeRenderer& renderer = *viewport.renderer;
        renderer.draw = [push](PipelineProbeRenderer& r, VkCommandBuffer commands) {
            r.deviceFunctions->vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS,
                                                 r.pipelines.measurement);
            r.push(commands, push);
            r.deviceFunctions->vkCmdDraw(commands, 6, 1, 0, 0);
        };
        const QImage image = viewport.grab().rgbSwapped();
        renderer.draw = nullptr;
        EXPECT_FALSE(renderer.failed);
        return image;
    }

    static void expectPixel(const QImage& image, QPoint at, std::array<float, 3> rgb, const char* what)
    {
        ASSERT_FALSE(image.isNull()) << what;
        const QColor colour = image.pixelColor(at);
        EXPECT_NEAR(colour.red(), std::lround(rgb[0] * 255.0f), 1) << what;
        EXPECT_NEAR(colour.green(), std::lround(rgb[1] * 255.0f), 1) << what;
        EXPECT_NEAR(colour.blue(), std::lround(rgb[2] * 255.0f), 1) << what;
    }

    static QPoint centre(const QImage& image) { return QPoint(image.width() / 2, image.height() / 2); }
};

constexpr float pipelineTestLight = 0.55f + 0.45f * 0.84215194f;

TEST_F(TerrainRendererPipelinesTest, EightPipelinesFromTheEmbeddedShaders)
{
    PipelineProbeViewport& viewport = shownViewport();
    const TerrainRenderer& renderer = *viewport.renderer;
    EXPECT_TRUE(viewport.diagnostics.renderError.isEmpty()) << viewport.diagnostics.renderError.toStdString();
    EXPECT_NE(renderer.pipelines.pipelineLayout, VK_NULL_HANDLE);
    for (VkPipeline pipeline :
         {renderer.pipelines.terrain, renderer.pipelines.imageryTile, renderer.pipelines.measurement,
          renderer.pipelines.modelMaterial, renderer.pipelines.orientedAnalysis, renderer.pipelines.transparentModel,
          renderer.pipelines.pointCloud, renderer.pipelines.boundaryInstance})
        EXPECT_NE(pipeline, VK_NULL_HANDLE);
    for (const char* name : {"terrain.vert", "terrain.frag", "model.vert", "model.frag", "measurement.vert",
                             "measurement.frag", "boundary.vert", "building-shadow.vert"}) {
        QFile resource(QStringLiteral(":/shaders/%1.spv").arg(QLatin1String(name)));
        ASSERT_TRUE(resource.open(QIODevice::ReadOnly)) << name;
        const QByteArray bytes = resource.readAll();
        ASSERT_GE(bytes.size(), 8) << name;
        std::uint32_t magic = 0;
        std::memcpy(&magic, bytes.constData(), 4);
        EXPECT_EQ(magic, 0x07230203u) << name;
        // Stored as they are, not compressed.
        EXPECT_FALSE(resource.isSequential());
    }
}

TEST_F(TerrainRendererPipelinesTest, ShaderFilesThatAreNotWholeWordsAreRefused)
{
    PipelineProbeViewport& viewport = shownViewport();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString sixBytes = folder.filePath(QStringLiteral("six.spv"));
    QFile file(sixBytes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("abcdef");
    file.close();

    EXPECT_EQ(viewport.renderer->loadShader(sixBytes.toUtf8().constData()), VK_NULL_HANDLE);
    EXPECT_EQ(viewport.diagnostics.renderError, QStringLiteral("Invalid SPIR-V shader %1").arg(sixBytes));

    const QString empty = folder.filePath(QStringLiteral("empty.spv"));
    QFile emptyFile(empty);
    ASSERT_TRUE(emptyFile.open(QIODevice::WriteOnly));
    emptyFile.close();
    EXPECT_EQ(viewport.renderer->loadShader(empty.toUtf8().constData()), VK_NULL_HANDLE);
    EXPECT_EQ(viewport.diagnostics.renderError, QStringLiteral("Invalid SPIR-V shader %1").arg(empty));

    EXPECT_EQ(viewport.renderer->loadShader(":/shaders/missing.spv"), VK_NULL_HANDLE);
    EXPECT_EQ(viewport.diagnostics.renderError, QStringLiteral("Cannot load shader :/shaders/missing.spv"));
    viewport.diagnostics.renderError.clear();
}

TEST_F(TerrainRendererPipelinesTest, WithoutModelFragmentShaderOnlyTheModelPipelinesAreMissing)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const char* name : {"terrain.vert", "terrain.frag", "model.vert", "measurement.vert", "measurement.frag",
                             "boundary.vert", "building-shadow.vert"}) {
        const QString file = QStringLiteral("%1.spv").arg(QLatin1String(name));
        ASSERT_TRUE(QFile::copy(QStringLiteral(":/shaders/") + file, folder.filePath(file))) << name;
    }
    const QString root = folder.path() + QLatin1Char('/');
    PipelineProbeViewport& viewport = shownViewport(root);
    const TerrainRenderer& renderer = *viewport.renderer;
    EXPECT_EQ(viewport.diagnostics.renderError, QStringLiteral("Cannot load shader %1model.frag.spv").arg(root));
    EXPECT_NE(renderer.pipelines.terrain, VK_NULL_HANDLE);
    EXPECT_NE(renderer.pipelines.imageryTile, VK_NULL_HANDLE);
    EXPECT_NE(renderer.pipelines.measurement, VK_NULL_HANDLE);
    EXPECT_NE(renderer.pipelines.boundaryInstance, VK_NULL_HANDLE);
    EXPECT_EQ(renderer.pipelines.modelMaterial, VK_NULL_HANDLE);
    EXPECT_EQ(renderer.pipelines.orientedAnalysis, VK_NULL_HANDLE);
    EXPECT_EQ(renderer.pipelines.transparentModel, VK_NULL_HANDLE);
    EXPECT_EQ(renderer.pipelines.pointCloud, VK_NULL_HANDLE);
}

TEST_F(TerrainRendererPipelinesTest, FlatTerrainWithoutImageryIsLitGround)
{
    PipelineProbeViewport& viewport = shownViewport();
    const VkPipeline terrain = viewport.renderer->pipelines.terrain;
    ASSERT_NE(terrain, VK_NULL_HANDLE);
    const QImage image = drawTerrain(viewport, terrain, pipelineTestSurface(0, 0, 0), terrainPush({0, 1, 0, 0}, {0, 0, 0, 1}));
    expectPixel(image, centre(image),
                {0.12f * pipelineTestLight, 0.36f * pipelineTestLight, 0.32f * pipelineTestLight}, "flat ground");
}

TEST_F(TerrainRendererPipelinesTest, SlopeAndAspectClasses)
{
    PipelineProbeViewport& viewport = shownViewport();
    const VkPipeline terrain = viewport.renderer->pipelines.terrain;
    ASSERT_NE(terrain, VK_NULL_HANDLE);
    const double degree = std::acos(-1.0) / 180.0;
    const struct {
        const char* name;
        float mode;
        float slopeX;
        std::array<int, 3> rgb;
    } cases[] = {
        {"slope 4.9", -1.0f, float(std::tan(4.9 * degree)), {44, 123, 182}},
        {"slope 14", -1.0f, float(std::tan(14.0 * degree)), {171, 217, 233}},
        {"slope 45", -1.0f, 1.0f, {215, 25, 28}},
        {"flat slope", -1.0f, 0.0f, {44, 123, 182}},
        // Falling towards +x: the face looks east.
        {"aspect east", -2.0f, -float(std::tan(20.0 * degree)), {255, 225, 25}},
        {"aspect west", -2.0f, float(std::tan(20.0 * degree)), {145, 30, 180}},
        {"slope 5.1", -1.0f, float(std::tan(5.1 * degree)), {171, 217, 233}},
        {"slope 44.9", -1.0f, float(std::tan(44.9 * degree)), {253, 174, 97}},
        {"aspect flat", -2.0f, 0.0f, {128, 128, 128}},
    };
    for (const auto& c : cases) {
        const QImage image = drawTerrain(viewport, terrain, pipelineTestSurface(c.slopeX, 0, 0),
                                         terrainPush({c.mode, 1, 0, 0}, {0, 0, 0, 1}));
        expectPixel(image, centre(image), {c.rgb[0] / 255.0f, c.rgb[1] / 255.0f, c.rgb[2] / 255.0f}, c.name);
    }
}

TEST_F(TerrainRendererPipelinesTest, HeightRampAtItsMiddle)
{
    PipelineProbeViewport& viewport = shownViewport();
    const VkPipeline terrain = viewport.renderer->pipelines.terrain;
    ASSERT_NE(terrain, VK_NULL_HANDLE);
    const std::array<float, 3> middle{207.0f / 255.0f * pipelineTestLight, 190.0f / 255.0f * pipelineTestLight,
                                      126.0f / 255.0f * pipelineTestLight};
    // Height 0 in a ramp from -5 over 10 units is t = 0.5.
    QImage image = drawTerrain(viewport, terrain, pipelineTestSurface(0, 0, 0), terrainPush({0, 1, 0, 0}, {1, -5, 10, 1}));
    expectPixel(image, centre(image), middle, "ramp 1 at t = 0.5");
    // A range of 0 means t = 0.5.
    image = drawTerrain(viewport, terrain, pipelineTestSurface(0, 0, 0), terrainPush({0, 1, 0, 0}, {1, 3, 0, 1}));
    expectPixel(image, centre(image), middle, "ramp 1 without range");
}

TEST_F(TerrainRendererPipelinesTest, ImageryAndFacadeTexturesColourTheBase)
{
    PipelineProbeViewport& viewport = shownViewport();
    // Every texture is a half-transparent red (made with the first drawn frame).
    viewport.renderer->textureColour = {1.0f, 0.0f, 0.0f, 0.5f};
    const VkPipeline terrain = viewport.renderer->pipelines.terrain;
    ASSERT_NE(terrain, VK_NULL_HANDLE);
    const float l = pipelineTestLight;

    // Ground with imagery: uv (0, 0) lies inside [0, 1]; half the photo's
    // alpha at opacity 1 mixes the ground colour halfway to red.
    QImage image = drawTerrain(viewport, terrain, pipelineTestSurface(0, 0, 1), terrainPush({1, 1, 0, 1}, {0, 0, 0, 1}));
    expectPixel(image, centre(image), {(0.12f + 0.5f * 0.88f) * l, 0.18f * l, 0.16f * l}, "imagery");
    // Image mode off: no imagery.
    image = drawTerrain(viewport, terrain, pipelineTestSurface(0, 0, 1), terrainPush({0, 1, 0, 1}, {0, 0, 0, 1}));
    expectPixel(image, centre(image), {0.12f * l, 0.36f * l, 0.32f * l}, "imagery off");
    // Detail mode drops ground without imagery.
    image = drawTerrain(viewport, terrain, pipelineTestSurface(0, 0, 0),
                        terrainPush({0, 1, 0, 1}, {0, 0, 0, 1}, {0, 0, 1, 1}, {0, 0, 1, 0}));
    expectPixel(image, centre(image), {0, 0, 0}, "detail mode");

    // A steep building face is a wall: the facade texture is its colour.
    const std::array<float, 4> facade{0, 0, 1, 1};
    image = drawTerrain(viewport, terrain, pipelineTestSurface(2.0f, 0, 2, {0, 0, 1}),
                        terrainPush({0, 1, 0, 0}, {-1, 0, 0, 1}, {0, 0, 0, 0}, facade));
    expectPixel(image, centre(image), {l, 0, 0}, "facade wall");
    // A flat roof keeps its colour in facade mode 1.
    image = drawTerrain(viewport, terrain, pipelineTestSurface(0, 0, 2, {0, 0, 1}),
                        terrainPush({0, 1, 0, 0}, {-1, 0, 0, 1}, {0, 0, 0, 0}, facade));
    expectPixel(image, centre(image), {0, 0, l}, "roof");
}

TEST_F(TerrainRendererPipelinesTest, HalfTransparentBuildingsKeepHalfOfEachDitherBlock)
{
    PipelineProbeViewport& viewport = shownViewport();
    const VkPipeline terrain = viewport.renderer->pipelines.terrain;
    ASSERT_NE(terrain, VK_NULL_HANDLE);
    const QImage image = drawTerrain(viewport, terrain, pipelineTestSurface(0, 0, 2, {1, 0, 0}),
                                     terrainPush({0, 1, 0, 0}, {-1, 0, 0, 0.5f}));
    ASSERT_FALSE(image.isNull());
    for (int block = 0; block < 3; ++block) {
        int kept = 0;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                kept += image.pixelColor(40 + 4 * block + x, 40 + y).red() > 100 ? 1 : 0;
        EXPECT_EQ(kept, 8) << "block " << block;
    }
    // Fully opaque buildings keep every pixel, in their override colour.
    const QImage opaque = drawTerrain(viewport, terrain, pipelineTestSurface(0, 0, 2, {1, 0, 0}),
                                      terrainPush({0, 1, 0, 0}, {0, 0, 1, 1}));
    expectPixel(opaque, centre(opaque), {0, 0, pipelineTestLight}, "override colour");
}

TEST_F(TerrainRendererPipelinesTest, ShadowOutsideTheMapLeavesFullLight)
{
    PipelineProbeViewport& viewport = shownViewport();
    PipelineProbeRenderer& renderer = *viewport.renderer;
    ASSERT_NE(renderer.pipelines.terrain, VK_NULL_HANDLE);
    const std::array<float, 3> lit{0.12f * pipelineTestLight, 0.36f * pipelineTestLight, 0.32f * pipelineTestLight};
    QMatrix4x4 outside;
    outside.translate(10.0f, 0.0f, 0.0f);
    renderer.setShadow(outside, {1.0f, 1.0f / 64.0f, 0.0f, 1.0f});
    QImage image = drawTerrain(viewport, renderer.pipelines.terrain, pipelineTestSurface(0, 0, 0),
                               terrainPush({0, 1, 0, 0}, {0, 0, 0, 1}));
    expectPixel(image, centre(image), lit, "outside the shadow map");

    // Inside the map, behind the stored depth 0: fully shadowed at strength 1.
    const QMatrix4x4 inside(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5f, 0, 0, 0, 1);
    renderer.setShadow(inside, {1.0f, 1.0f / 64.0f, 0.0f, 1.0f});
    image = drawTerrain(viewport, renderer.pipelines.terrain, pipelineTestSurface(0, 0, 0),
                        terrainPush({0, 1, 0, 0}, {0, 0, 0, 1}));
    expectPixel(image, centre(image), {0, 0, 0}, "inside the shadow map");
    renderer.setShadow(QMatrix4x4(), {0, 0, 0, 0});
}

TEST_F(TerrainRendererPipelinesTest, MeasurementMarkers)
{
    PipelineProbeViewport& viewport = shownViewport();
    ASSERT_NE(viewport.renderer->pipelines.measurement, VK_NULL_HANDLE);
    const QSize size = viewport.swapChainImageSize();
    const std::array<float, 3> cyan{0.0f, 0.9f, 1.0f};
    const std::array<float, 3> orange{1.0f, 0.55f, 0.05f};
    const std::array<float, 3> dark{0.02f, 0.02f, 0.02f};
    // Pixels of the letter grid, 22 pixels per unit from the centre: the
    // top-left, top-middle and top-right cells.
    const QPoint topLeft(-6, -12);
    const QPoint topMiddle(0, -12);
    const QPoint topRight(5, -12);
    const struct {
        float mode;
        std::array<float, 3> left, middle, right;
    } cases[] = {
        {1.0f, cyan, dark, cyan},     // A: row 0 is .#.
        {2.0f, dark, dark, orange},   // B: row 0 is ##.
        {3.0f, orange, orange, orange}, // no letter
    };
    for (const auto& c : cases) {
        PipelinePushBlock push{};
        push[4] = float(size.width());
        push[5] = float(size.height());
        push[6] = c.mode;
        push[7] = 1.0f;
        const QImage image = drawOverlay(viewport, push);
        const QPoint middle = centre(image);
        const std::string name = "mode " + std::to_string(int(c.mode));
        expectPixel(image, middle + topLeft, c.left, (name + " top left").c_str());
        expectPixel(image, middle + topMiddle, c.middle, (name + " top middle").c_str());
        expectPixel(image, middle + topRight, c.right, (name + " top right").c_str());
        // Outside the disc nothing is drawn; the rim is dark.
        expectPixel(image, middle + QPoint(17, 17), {0, 0, 0}, (name + " outside").c_str());
        expectPixel(image, middle + QPoint(0, 20), dark, (name + " rim").c_str());
    }
}

TEST_F(TerrainRendererPipelinesTest, PickModeWritesTheTriangleNumber)
{
    PipelineProbeViewport& viewport = shownViewport();
    const VkPipeline model = viewport.renderer->pipelines.modelMaterial;
    ASSERT_NE(model, VK_NULL_HANDLE);
    std::vector<TerrainVertex> triangle(3);
    const float corners[3][2] = {{-1, -1}, {3, -1}, {-1, 3}};
    for (int i = 0; i < 3; ++i) {
        triangle[i].position[0] = corners[i][0];
        triangle[i].position[1] = corners[i][1];
        triangle[i].position[2] = 0.5f;
        triangle[i].normal[1] = 1.0f;
        std::fill(std::begin(triangle[i].baseColor), std::end(triangle[i].baseColor), 1.0f);
        // Alpha 1, no tangent frame.
        triangle[i].morphHeightUv[0] = 1.0f;
    }
    PipelinePushBlock push{};
    const QMatrix4x4 identity;
    std::memcpy(push.data(), identity.constData(), 64);
    push[19] = 1.0f;                       // eyeScale.w
    std::fill(push.begin() + 20, push.begin() + 24, 1.0f); // base
    push[24] = 0.0f;                       // metallic
    push[25] = 1.0f;                       // roughness
    push[26] = -1.0f;                      // no alpha cut-off
    push[27] = float(4096 + 16);           // pick, double sided
    const QImage image = drawTerrain(viewport, model, triangle, push);
    ASSERT_FALSE(image.isNull());
    const QColor id = image.pixelColor(centre(image));
    EXPECT_EQ(id.red(), 1);
    EXPECT_EQ(id.green(), 0);
    EXPECT_EQ(id.blue(), 0);
}

// Model material shading without maps (the atlas is empty), daylight off:
// the formulas computed here in double precision.
std::array<float, 3> modelShadingExpected(std::array<double, 3> base, double metallic, double roughness)
{
    const double pi = 3.14159265358979;
    const std::array<double, 3> l{-0.42107597, 0.84215194, 0.336860776};
    // Normal and view straight up.
    const std::array<double, 3> h0{l[0], l[1] + 1.0, l[2]};
    const double hl = std::sqrt(h0[0] * h0[0] + h0[1] * h0[1] + h0[2] * h0[2]);
    const double nl = l[1];
    const double nh = h0[1] / hl;
    const double nv = 1.0;
    const double vh = h0[1] / hl;
    roughness = std::clamp(roughness, 0.045, 1.0);
    const double a2 = std::pow(roughness * roughness, 2.0);
    const double d = a2 / (pi * std::pow(nh * nh * (a2 - 1.0) + 1.0, 2.0));
    const double k = (roughness + 1.0) * (roughness + 1.0) / 8.0;
    const double g = nl / (nl * (1.0 - k) + k) * (nv / (nv * (1.0 - k) + k));
    std::array<float, 3> out{};
    for (int c = 0; c < 3; ++c) {
        const double f0 = 0.04 + (base[c] - 0.04) * metallic;
        const double f = f0 + (1.0 - f0) * std::pow(1.0 - vh, 5.0);
        const double direct =
            ((1.0 - f) * (1.0 - metallic) * base[c] / pi + d * g * f / std::max(4.0 * nv * nl, 0.001)) * nl * 3.0;
        const double radiance = direct + base[c] * 0.1;
        const double mapped = radiance / (1.0 + radiance);
        out[c] = float(mapped < 0.0031308 ? 12.92 * mapped : 1.055 * std::pow(mapped, 1.0 / 2.4) - 0.055);
    }
    return out;
}

TEST_F(TerrainRendererPipelinesTest, ModelMaterialShading)
{
    PipelineProbeViewport& viewport = shownViewport();
    const VkPipeline model = viewport.renderer->pipelines.modelMaterial;
    ASSERT_NE(model, VK_NULL_HANDLE);
    // One front-facing triangle over the view, normal up, white, alpha 1.
    std::vector<TerrainVertex> triangle(3);
    const float corners[3][2] = {{-1, -1}, {-1, 3}, {3, -1}};
    for (int i = 0; i < 3; ++i) {
        triangle[i].position[0] = corners[i][0];
        triangle[i].position[1] = corners[i][1];
        triangle[i].position[2] = 0.5f;
        triangle[i].normal[1] = 1.0f;
        std::fill(std::begin(triangle[i].baseColor), std::end(triangle[i].baseColor), 1.0f);
        triangle[i].morphHeightUv[0] = 1.0f;
        std::fill(std::begin(triangle[i].morphNormal), std::end(triangle[i].morphNormal), 0.0f);
    }
    auto linearToSrgb = [](float c) {
        return c < 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    };
    const struct {
        const char* name;
        int flags;
        float metallic, roughness;
        std::array<float, 3> expected;
    } cases[] = {
        {"unlit", 1024, 0.0f, 1.0f, {1.0f, 1.0f, 1.0f}},
        {"flat", 8192, 0.0f, 1.0f, {linearToSrgb(0.8f), linearToSrgb(0.4f), linearToSrgb(0.2f)}},
        {"rough dielectric", 0, 0.0f, 0.9f, modelShadingExpected({0.8, 0.4, 0.2}, 0.0, 0.9)},
        {"smooth metal", 0, 1.0f, 0.3f, modelShadingExpected({0.8, 0.4, 0.2}, 1.0, 0.3)},
    };
    for (const auto& c : cases) {
        PipelinePushBlock push{};
        const QMatrix4x4 identity;
        std::memcpy(push.data(), identity.constData(), 64);
        // The eye far above: the view direction is straight up everywhere.
        push[16] = 0.0f;
        push[17] = 1.0e6f;
        push[18] = 0.5f;
        push[19] = 1.0f;
        push[20] = 0.8f;
        push[21] = 0.4f;
        push[22] = 0.2f;
        push[23] = 1.0f;
        push[24] = c.metallic;
        push[25] = c.roughness;
        push[26] = -1.0f;
        push[27] = float(c.flags);
        const QImage image = drawTerrain(viewport, model, triangle, push);
        // Unlit shows the vertex colour; the others the material.
        expectPixel(image, centre(image), c.expected, c.name);
    }
}

} // namespace
