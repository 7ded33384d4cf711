#include "tests/viewer3d/viewport/ViewportTestSupport.h"
#include "viewer3d/imagery/ImageryGpuPreparation.h"
#include "viewer3d/viewport/GpuImageryTiles.h"
#include "viewer3d/imagery/ImagerySha256.h"
#include "viewer3d/viewport/TerrainRenderer.h"
#include "viewer3d/viewport/TextureBudget.h"
#include "viewer3d/viewport/VulkanTexture.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QPainter>
#include <QVulkanDeviceFunctions>

#include <functional>
#include <memory>
#include <vector>

namespace {

using Vantrel3D::GpuImageryTiles;
using Vantrel3D::ImageryGpuTile;
using Vantrel3D::TerrainRenderer;
using Vantrel3D::TextureBudget;
using Vantrel3D::VulkanViewport;
using Vantrel3D::Testing::waitFor;

// Runs `beforeFrame` inside every frame before the renderer records it, so
// that uploads land in the frame's command buffer.
class ImageryTileProbeRenderer : public TerrainRenderer {
public:
    using TerrainRenderer::TerrainRenderer;
    void startNextFrame() override
    {
        if (beforeFrame)
            beforeFrame(viewport->currentFrame());
        TerrainRenderer::startNextFrame();
    }
    std::function<void(int)> beforeFrame;
};

class ImageryTileProbeViewport : public VulkanViewport {
public:
    QVulkanWindowRenderer* createRenderer() override
    {
        renderer = new ImageryTileProbeRenderer(this);
        return renderer;
    }
    ImageryTileProbeRenderer* renderer = nullptr;
};

// Three tiles of a 2100 x 40 detail image whose left part is `left`.
std::vector<ImageryGpuTile> imageryTileProbeTiles(QColor left)
{
    QImage image(2100, 40, QImage::Format_RGBA8888);
    QPainter painter(&image);
    painter.fillRect(image.rect(), QColor(30, 90, 150));
    painter.fillRect(QRect(0, 0, 1024, 40), left);
    painter.end();
    Vantrel3D::ImageryStripRequest request;
    request.outputSize = image.size();
    request.plan.source = QRect(0, 0, image.width(), image.height());
    request.plan.output = image.size();
    request.stripReader = [image](int first, int count) { return image.copy(0, first, image.width(), count); };
    return Vantrel3D::prepareImageryStrip(request);
}

class GpuImageryTilesDeviceTest : public Vantrel3D::Testing::VulkanWindowTest {
protected:
    void TearDown() override
    {
        if (m_viewport && m_viewport->device() != VK_NULL_HANDLE) {
            m_viewport->renderer->beforeFrame = nullptr;
            m_viewport->vulkanInstance()->deviceFunctions(m_viewport->device())->vkDeviceWaitIdle(m_viewport->device());
            tiles.releaseAll();
        }
        VulkanWindowTest::TearDown();
    }

    bool showViewport()
    {
        m_viewport = &makeWindow<ImageryTileProbeViewport>();
        if (!showAndWaitForDevice(*m_viewport))
            return false;
        tiles.window = m_viewport;
        tiles.budget = &budget;
        return true;
    }

    // One update inside a frame.
    void frameUpdate(std::uint32_t generation, const std::vector<ImageryGpuTile>& list,
                     std::function<std::vector<std::uint64_t>()> order = {})
    {
        bool ran = false;
        m_viewport->renderer->beforeFrame = [&, order](int slot) {
            if (!ran)
                tiles.update(generation, list, slot, error, false, order, true, nullptr);
            ran = true;
        };
        EXPECT_TRUE(waitFor([&] {
            m_viewport->requestUpdate();
            return ran;
        }));
        m_viewport->renderer->beforeFrame = nullptr;
    }

    // Updates frame by frame until the generation is complete.
    void buildAll(std::uint32_t generation, const std::vector<ImageryGpuTile>& list)
    {
        for (int i = 0; i < 20 && !(tiles.generation == generation && tiles.complete); ++i)
            frameUpdate(generation, list);
        EXPECT_TRUE(tiles.complete);
        EXPECT_EQ(tiles.generation, generation);
    }

    TextureBudget budget;
    GpuImageryTiles tiles;
    QString error;

private:
    ImageryTileProbeViewport* m_viewport = nullptr;
};

} // namespace

TEST_F(GpuImageryTilesDeviceTest, TheOrderCallbackChoosesWhichTileGoesFirst)
{
    ASSERT_TRUE(showViewport());
    const std::vector<ImageryGpuTile> list = imageryTileProbeTiles(Qt::red);
    ASSERT_EQ(list.size(), 3u);
    for (const ImageryGpuTile& tile : list)
        ASSERT_TRUE(GpuImageryTiles::isValidImageryTile(tile));

    frameUpdate(1, list, [] { return std::vector<std::uint64_t>{1, 0, 2}; });
    EXPECT_EQ(tiles.uploadOrder, (std::vector<std::uint64_t>{1, 0, 2}));
    ASSERT_EQ(tiles.fallback.size(), 1u);
    EXPECT_EQ(tiles.fallback.front().rect, list[1].source);
    EXPECT_EQ(tiles.tilesUploaded, 1u);
    // Nothing is shown until the whole set is there.
    EXPECT_TRUE(tiles.current.empty());
    buildAll(1, list);
    EXPECT_EQ(tiles.current.size(), 3u);
    EXPECT_TRUE(tiles.fallback.empty());
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();

    // Not a permutation: the list order.
    frameUpdate(2, list, [] { return std::vector<std::uint64_t>{0, 0, 2}; });
    EXPECT_EQ(tiles.uploadOrder, (std::vector<std::uint64_t>{0, 1, 2}));
}

TEST_F(GpuImageryTilesDeviceTest, UnchangedTilesAreReusedAndOnlyChangedOnesUploaded)
{
    ASSERT_TRUE(showViewport());
    const std::vector<ImageryGpuTile> list = imageryTileProbeTiles(Qt::red);
    buildAll(1, list);
    ASSERT_EQ(tiles.current.size(), 3u);
    EXPECT_EQ(tiles.tilesUploaded, 3u);
    EXPECT_EQ(tiles.tilesReused, 0u);
    const auto first = tiles.current;

    // The same tiles under a new generation share every texture.
    buildAll(2, list);
    EXPECT_EQ(tiles.tilesUploaded, 3u);
    EXPECT_EQ(tiles.tilesReused, 3u);
    ASSERT_EQ(tiles.current.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(tiles.current[i].texture, first[i].texture);
    EXPECT_TRUE(tiles.outgoing.empty());

    // One tile's pixels change: it alone goes up again. The new set covers
    // the same area, so the old one stays for the blend.
    std::vector<ImageryGpuTile> changed = list;
    changed[0].atlas = list[0].atlas.copy();
    changed[0].atlas.setPixelColor(10, 10, Qt::yellow);
    changed[0].sha256 = Vantrel3D::imagerySha256(
        QByteArrayView(changed[0].atlas.constBits(), changed[0].atlas.sizeInBytes()));
    ASSERT_NE(changed[0].sha256, list[0].sha256);
    buildAll(3, changed);
    EXPECT_EQ(tiles.tilesUploaded, 4u);
    EXPECT_EQ(tiles.tilesReused, 5u);
    EXPECT_EQ(tiles.outgoing.size(), 3u);
    EXPECT_TRUE(tiles.transitionTimer.isValid());
    EXPECT_NE(tiles.current[0].texture, first[0].texture);
    EXPECT_EQ(tiles.current[1].texture, first[1].texture);

    // While the transition runs, no new list starts.
    frameUpdate(4, list);
    EXPECT_EQ(tiles.generation, 3u);
    tiles.retireSet(tiles.outgoing, 0);

    // A set over another area replaces the old one without a transition.
    const std::vector<ImageryGpuTile> part(list.begin(), list.begin() + 2);
    const std::size_t retiring = tiles.retiring.size();
    buildAll(5, part);
    EXPECT_TRUE(tiles.outgoing.empty());
    EXPECT_EQ(tiles.current.size(), 2u);
    EXPECT_EQ(tiles.retiring.size(), retiring + 3);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
}

TEST_F(GpuImageryTilesDeviceTest, BudgetRefusalKeepsTheCurrentSet)
{
    ASSERT_TRUE(showViewport());
    const std::vector<ImageryGpuTile> list = imageryTileProbeTiles(Qt::red);
    buildAll(1, list);
    const auto shown = tiles.current;
    budget.gpuLimit = budget.gpuBytes;
    buildAll(2, imageryTileProbeTiles(Qt::green));
    EXPECT_EQ(error, QStringLiteral("Texture memory budget reached; keeping the current imagery."));
    EXPECT_EQ(tiles.budgetFailures, 1u);
    ASSERT_EQ(tiles.current.size(), 3u);
    EXPECT_EQ(tiles.current[0].texture, shown[0].texture);
}

TEST_F(GpuImageryTilesDeviceTest, SceneResetRetiresEveryTileSetWithFramesInFlight)
{
    ASSERT_TRUE(showViewport());
    buildAll(1, imageryTileProbeTiles(Qt::red));
    buildAll(2, imageryTileProbeTiles(Qt::blue));
    ASSERT_EQ(tiles.outgoing.size(), 3u);
    tiles.retireAll(1);
    EXPECT_TRUE(tiles.current.empty());
    EXPECT_TRUE(tiles.outgoing.empty());
    EXPECT_EQ(tiles.retiring.size(), 6u);
    EXPECT_EQ(tiles.generation, GpuImageryTiles::noGeneration);
    // Textures stay alive until the retiring tiles are let go.
    for (const auto& retired : tiles.retiring)
        EXPECT_NE(retired.tile.texture->descriptorSet, VK_NULL_HANDLE);
}
