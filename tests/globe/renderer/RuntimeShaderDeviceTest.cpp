// The shaders' arithmetic read back from pixels: triangles drawn with the
// renderer's own pipelines and known push constants inside a frame.

#include "tests/globe/renderer/RuntimeFrameTestSupport.h"

#include <gtest/gtest.h>

#include <QVulkanDeviceFunctions>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

using namespace Vantrel3D::GlobeRuntime;
using namespace Vantrel3D::GlobeRuntime::Testing;

constexpr int kSize = 64;
constexpr VkShaderStageFlags kBothStages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;

struct OverlayVertex {
    float position[3];
    std::uint8_t colour[3];
    std::int8_t kind;
    float direction[3];
};
static_assert(sizeof(OverlayVertex) == 28);

struct CapsuleInstance {
    float positionA[3];
    std::uint8_t colourA[4];
    float directionA[3];
    float positionB[3];
    std::uint8_t colourB[4];
    float directionB[3];
};
static_assert(sizeof(CapsuleInstance) == 56);

struct SceneVertex {
    float position[3];
    std::uint8_t colour[4];
    float normal[3];
    float alpha;
    float uv[2];
};
static_assert(sizeof(SceneVertex) == 40);

// 128-byte blocks: a matrix and four vectors.
struct Block {
    std::array<float, 32> values{};
    Block(const QMatrix4x4& mvp, std::array<float, 4> a, std::array<float, 4> b, std::array<float, 4> c,
        std::array<float, 4> d)
    {
        std::copy(mvp.constData(), mvp.constData() + 16, values.begin());
        std::copy(a.begin(), a.end(), values.begin() + 16);
        std::copy(b.begin(), b.end(), values.begin() + 20);
        std::copy(c.begin(), c.end(), values.begin() + 24);
        std::copy(d.begin(), d.end(), values.begin() + 28);
    }
};

float packedColour(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    return std::bit_cast<float>(std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16
        | std::uint32_t(a) << 24);
}

class RuntimeShaderTest : public RuntimeFrameTest {
protected:
    void SetUp() override
    {
        RuntimeFrameTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        RuntimeOptions options = offline();
        options.atmosphereEnabled = false; // surfaces keep their own colours
        options.spaceBackgroundEnabled = false;
        m_shown = show(options, kSize, kSize);
        ASSERT_NE(m_shown.renderer, nullptr);
        // No tiles: the draws under test stand on the cleared background.
        m_shown.renderer->setSelectionHookForTesting([](std::vector<Key>&) {});
        m_functions = m_shown.window->vulkanInstance()->deviceFunctions(m_shown.window->device());
    }
    void TearDown() override
    {
        if (m_shown.renderer != nullptr) {
            m_functions->vkDeviceWaitIdle(m_shown.window->device());
            for (Renderer::Buffer& buffer : m_buffers) {
                m_shown.renderer->destroyBuffer(buffer);
            }
        }
        RuntimeFrameTest::TearDown();
    }

    template <typename T>
    VkBuffer vertexBuffer(const std::vector<T>& items)
    {
        Renderer::Buffer buffer = m_shown.renderer->createBuffer(
            sizeof(T) * items.size(), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, true, false, false);
        std::memcpy(buffer.mapped, items.data(), sizeof(T) * items.size());
        m_buffers.push_back(buffer);
        return buffer.buffer;
    }

    // One frame with the draws; the picture read back.
    QImage drawn(const std::function<void(VkCommandBuffer)>& draws)
    {
        m_shown.renderer->setDrawHookForTesting(draws);
        const QImage image = grab(*m_shown.window);
        m_shown.renderer->setDrawHookForTesting({});
        return image;
    }

    void pushOverlay(VkCommandBuffer commands, const QMatrix4x4& mvp, float packed, float pass, float lineWidth,
        float pointSize)
    {
        const Block block(mvp, {10.0f, 0.0f, 0.0f, 1.0f}, {100.0f, 0.0f, 0.0f, packed}, {1.0f, pass, 1.0f, 0.0f},
            {float(kSize), float(kSize), lineWidth, pointSize});
        m_functions->vkCmdPushConstants(
            commands, pipelines().flatLayout, kBothStages, 0, sizeof block.values, block.values.data());
    }
    void pushScene(VkCommandBuffer commands, float far, float alphaFactor, float cutoff, float logDepth,
        std::array<float, 4> region = {}, float samplerFlags = 0.0f)
    {
        const Block block(QMatrix4x4(), {0.0f, 0.0f, 1.0f, far}, {1.0f, 0.0f, 0.0f, alphaFactor}, region,
            {cutoff, samplerFlags, logDepth, 1.0f});
        m_functions->vkCmdPushConstants(
            commands, pipelines().tileLayout, kBothStages, 0, sizeof block.values, block.values.data());
    }
    void bind(VkCommandBuffer commands, VkPipeline pipeline, VkBuffer vertices)
    {
        m_functions->vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        const VkDeviceSize offset = 0;
        m_functions->vkCmdBindVertexBuffers(commands, 0, 1, &vertices, &offset);
    }
    void bindAtlas(VkCommandBuffer commands, VkDescriptorSet atlas = VK_NULL_HANDLE)
    {
        const VkDescriptorSet set = atlas != VK_NULL_HANDLE ? atlas : pipelines().fallbackColourSet;
        m_functions->vkCmdBindDescriptorSets(
            commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelines().tileLayout, 0, 1, &set, 0, nullptr);
    }

    Renderer::PipelinesForTesting pipelines() const { return m_shown.renderer->pipelinesForTesting(); }
    QColor linear(double r, double g, double b) const { return displayed(*m_shown.window, r, g, b); }

    Shown m_shown;
    QVulkanDeviceFunctions* m_functions = nullptr;
    std::vector<Renderer::Buffer> m_buffers;
};

// A triangle over the whole view at clip depth `z`.
std::vector<OverlayVertex> overlayCover(std::int8_t kind)
{
    const auto v = [kind](float x, float y) { return OverlayVertex{{x, y, 0.5f}, {255, 0, 0}, kind, {0, 0, 0}}; };
    return {v(-1, -1), v(3, -1), v(-1, 3)};
}

std::vector<SceneVertex> sceneCover(float z, float alpha, std::array<std::uint8_t, 3> colour, float u = 0.0f)
{
    const auto v = [&](float x, float y) {
        return SceneVertex{{x, y, z}, {colour[0], colour[1], colour[2], 255}, {0, 0, 1}, alpha, {u, 0.5f}};
    };
    return {v(-1, -1), v(3, -1), v(-1, 3)};
}

TEST_F(RuntimeShaderTest, PackedColourWithHighAlphaReplacesVertexColours)
{
    struct Case {
        std::uint8_t alpha;
        std::int8_t kind;
        bool packedDrawn;
    };
    for (const Case c : {Case{200, 3, true}, Case{128, 3, true}, Case{127, 3, false}, Case{200, 4, false}}) {
        const VkBuffer vertices = vertexBuffer(overlayCover(c.kind));
        const QImage image = drawn([&](VkCommandBuffer commands) {
            bind(commands, pipelines().overlay, vertices);
            pushOverlay(commands, QMatrix4x4(), packedColour(0, 255, 0, c.alpha), 0.0f, 2.0f, 8.0f);
            m_functions->vkCmdDraw(commands, 3, 1, 0, 0);
        });
        const QColor expected = c.packedDrawn ? linear(0, 1, 0) : linear(1, 0, 0);
        EXPECT_TRUE(nearColour(at(image, kSize / 2, kSize / 2), expected, 1))
            << int(c.alpha) << " " << int(c.kind) << " " << at(image, kSize / 2, kSize / 2).name().toStdString();
    }
}

TEST_F(RuntimeShaderTest, PointMarkerOfEightPixelsHasAHalfPixelRim)
{
    std::vector<OverlayVertex> quad;
    for (const auto& corner : {std::array<float, 2>{-1, -1}, {1, -1}, {-1, 1}, {-1, 1}, {1, -1}, {1, 1}}) {
        quad.push_back(OverlayVertex{{0, 0, 0.5f}, {255, 255, 255}, 2, {corner[0], corner[1], 0}});
    }
    const VkBuffer vertices = vertexBuffer(quad);
    const QImage image = drawn([&](VkCommandBuffer commands) {
        bind(commands, pipelines().overlay, vertices);
        for (const float pass : {0.0f, 1.0f}) {
            pushOverlay(commands, QMatrix4x4(), 0.0f, pass, 2.0f, 8.0f);
            m_functions->vkCmdDraw(commands, 6, 1, 0, 0);
        }
    });
    // Reference: coverage clamp(4 + 0.5 - d, 0, 1) at each pixel centre,
    // blended over the cleared background in linear light.
    for (int y = kSize / 2 - 7; y < kSize / 2 + 7; ++y) {
        for (int x = kSize / 2 - 7; x < kSize / 2 + 7; ++x) {
            const double d = std::hypot(x + 0.5 - kSize / 2.0, y + 0.5 - kSize / 2.0);
            const double coverage = std::clamp(4.5 - d, 0.0, 1.0);
            const QColor expected = linear(coverage + (1 - coverage) * 0.01, coverage + (1 - coverage) * 0.01,
                coverage + (1 - coverage) * 0.03);
            EXPECT_TRUE(nearColour(at(image, x, y), expected, 4))
                << x << "," << y << " d=" << d << " " << at(image, x, y).name().toStdString() << " expected "
                << expected.name().toStdString();
        }
    }
}

TEST_F(RuntimeShaderTest, SegmentWithAnEndBehindTheCameraIsAPlainBand)
{
    QMatrix4x4 projection;
    projection.perspective(90.0f, 1.0f, 0.1f, 100.0f);
    const QMatrix4x4 mvp = m_shown.window->clipCorrectionMatrix() * projection;
    const auto segment = [](std::array<float, 3> a, std::array<float, 3> b) {
        CapsuleInstance instance{};
        std::copy(a.begin(), a.end(), instance.positionA);
        std::copy(b.begin(), b.end(), instance.positionB);
        for (int i = 0; i < 3; ++i) {
            instance.directionA[i] = b[i] - a[i];
            instance.directionB[i] = a[i] - b[i];
        }
        const std::uint8_t white[4] = {255, 255, 255, 5};
        std::copy(white, white + 4, instance.colourA);
        std::copy(white, white + 4, instance.colourB);
        return instance;
    };
    const int before = kSize / 2 - 3; // 2.5 px before the start A at the centre
    const int after = kSize / 2 + 8;
    for (const bool behind : {false, true}) {
        const CapsuleInstance instance = behind ? segment({0, 0, -2}, {2, 0, 1}) : segment({0, 0, -2}, {1, 0, -2});
        const VkBuffer instances = vertexBuffer(std::vector<CapsuleInstance>{instance});
        const QImage image = drawn([&](VkCommandBuffer commands) {
            bind(commands, pipelines().overlayCapsule, instances);
            for (const float pass : {0.0f, 1.0f}) {
                pushOverlay(commands, mvp, 0.0f, pass, 8.0f, 8.0f);
                m_functions->vkCmdDraw(commands, 6, 1, 0, 0);
            }
        });
        const QColor white = linear(1, 1, 1);
        EXPECT_TRUE(nearColour(at(image, after, kSize / 2), white, 2)) << behind;
        if (behind) {
            EXPECT_TRUE(nearColour(at(image, before, kSize / 2), clearColour(*m_shown.window), 2))
                << "no round cap: " << at(image, before, kSize / 2).name().toStdString();
        } else {
            EXPECT_TRUE(nearColour(at(image, before, kSize / 2), white, 2))
                << "round cap: " << at(image, before, kSize / 2).name().toStdString();
        }
    }
}

TEST_F(RuntimeShaderTest, SceneFragmentsBelowTheAlphaCutoffAreDiscardedInBothPasses)
{
    for (const float alpha : {0.4f, 0.6f}) {
        const bool kept = alpha >= 0.5f;
        const VkBuffer red = vertexBuffer(sceneCover(0.3f, alpha, {255, 0, 0}));
        const VkBuffer green = vertexBuffer(sceneCover(0.5f, 1.0f, {0, 255, 0}));
        // Colour pass alone.
        QImage image = drawn([&](VkCommandBuffer commands) {
            bind(commands, pipelines().scene, red);
            bindAtlas(commands);
            pushScene(commands, 10.0f, 1.0f, 0.5f, 0.0f);
            m_functions->vkCmdDraw(commands, 3, 1, 0, 0);
        });
        const QColor centre = at(image, kSize / 2, kSize / 2);
        EXPECT_TRUE(nearColour(centre, kept ? linear(1, 0, 0) : clearColour(*m_shown.window), 1)) << alpha;
        // Depth-only pass, then a farther green triangle: hidden only where depth was written.
        image = drawn([&](VkCommandBuffer commands) {
            bind(commands, pipelines().sceneDepthOnly, red);
            bindAtlas(commands);
            pushScene(commands, 10.0f, 1.0f, 0.5f, 0.0f);
            m_functions->vkCmdDraw(commands, 3, 1, 0, 0);
            bind(commands, pipelines().scene, green);
            pushScene(commands, 10.0f, 1.0f, -1.0f, 0.0f);
            m_functions->vkCmdDraw(commands, 3, 1, 0, 0);
        });
        EXPECT_TRUE(nearColour(at(image, kSize / 2, kSize / 2), kept ? clearColour(*m_shown.window) : linear(0, 1, 0), 1))
            << alpha << " " << at(image, kSize / 2, kSize / 2).name().toStdString();
    }
}

// The atlas texel a scene fragment reads for u in a region (reference of
// "scene.frag.spv"): wrap 1 clamp, 2 mirrored, else repeat; kept half a texel
// inside the region; snapped to the texel centre.
int wrappedTexel(float u, int mode, float regionX, float regionWidth)
{
    float w = u - std::floor(u);
    if (mode == 1) {
        w = std::clamp(u, 0.0f, 1.0f);
    } else if (mode == 2) {
        w = 1.0f - std::abs((u - 2.0f * std::floor(u / 2.0f)) - 1.0f);
    }
    const float pixel = std::clamp(regionX + w * regionWidth, regionX + 0.5f, regionX + regionWidth - 0.5f);
    return int(std::floor(pixel));
}

TEST_F(RuntimeShaderTest, SceneWrapModesReadTheAtlasLikeTheReference)
{
    // Atlas: red = column, so the texel read shows in the pixel.
    const Key atlasKey{3, 0, 0};
    m_shown.renderer->setTileTextureForTesting(atlasKey, false, colourTexture([](int x, int) { return QColor(x, 0, 0); }));
    ASSERT_TRUE(drawMore(*m_shown.window, 1));
    const VkDescriptorSet atlas = m_shown.renderer->tilesForTesting().at(atlasKey).descriptorSet;
    ASSERT_NE(atlas, VK_NULL_HANDLE);
    const std::array<float, 4> region{64.0f, 0.0f, 64.0f, 256.0f};
    struct Case {
        float u;
        int mode;
    };
    for (const Case c : {Case{1.25f, 0}, Case{-0.25f, 0}, Case{1.25f, 1}, Case{-0.25f, 1}, Case{1.25f, 2},
             Case{-0.25f, 2}, Case{2.6f, 2}}) {
        const VkBuffer vertices = vertexBuffer(sceneCover(0.5f, 1.0f, {255, 255, 255}, c.u));
        // u mode in bits 0-1, v mode 1 (clamp) in bits 2-3, snapping (16).
        const float flags = float(c.mode | 1 << 2 | 16);
        const QImage image = drawn([&](VkCommandBuffer commands) {
            bind(commands, pipelines().scene, vertices);
            bindAtlas(commands, atlas);
            pushScene(commands, 10.0f, 1.0f, -1.0f, 0.0f, region, flags);
            m_functions->vkCmdDraw(commands, 3, 1, 0, 0);
        });
        const int texel = wrappedTexel(c.u, c.mode, region[0], region[2]);
        const QColor expected = linear(texel / 255.0, 0, 0);
        EXPECT_TRUE(nearColour(at(image, kSize / 2, kSize / 2), expected, 1))
            << c.u << " mode " << c.mode << " texel " << texel << " got "
            << at(image, kSize / 2, kSize / 2).name().toStdString() << " expected " << expected.name().toStdString();
    }
}

TEST_F(RuntimeShaderTest, LogDepthPutsTheFarPlaneAtOne)
{
    // A fragment at view distance 1 (clip w of an identity transform) with
    // far plane `far`; then a green one at rasterised depth exactly 1, which
    // passes less-or-equal only when the first wrote 1.
    for (const float far : {1.0f, 1.001f}) {
        const VkBuffer red = vertexBuffer(sceneCover(0.5f, 1.0f, {255, 0, 0}));
        const VkBuffer green = vertexBuffer(sceneCover(1.0f, 1.0f, {0, 255, 0}));
        const QImage image = drawn([&](VkCommandBuffer commands) {
            bind(commands, pipelines().scene, red);
            bindAtlas(commands);
            pushScene(commands, far, 1.0f, -1.0f, 1.0f);
            m_functions->vkCmdDraw(commands, 3, 1, 0, 0);
            bind(commands, pipelines().scene, green);
            pushScene(commands, far, 1.0f, -1.0f, 0.0f);
            m_functions->vkCmdDraw(commands, 3, 1, 0, 0);
        });
        const QColor expected = far == 1.0f ? linear(0, 1, 0) : linear(1, 0, 0);
        EXPECT_TRUE(nearColour(at(image, kSize / 2, kSize / 2), expected, 1))
            << far << " " << at(image, kSize / 2, kSize / 2).name().toStdString();
    }
}

} // namespace
