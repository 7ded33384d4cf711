#include "globe/renderer/VulkanRuntimeRenderer.h"

#include <gtest/gtest.h>

#include <QVulkanWindow>

#include <memory>

namespace {

using namespace Vantrel3D::GlobeRuntime;

// Shows the renderer's copy of its options.
struct OptionsRenderer : VulkanRuntimeRenderer {
    using VulkanRuntimeRenderer::options;
    using VulkanRuntimeRenderer::VulkanRuntimeRenderer;
};

TEST(VulkanRuntimeRendererVectorStatusTest, FreshRendererReportsZerosButTheAllocationLimit)
{
    RuntimeOptions options;
    options.vectorGpuAllocationLimit = 77;
    QVulkanWindow window;
    const VulkanRuntimeRenderer renderer(&window, options);
    EXPECT_EQ(renderer.vectorPreparationStatus(),
        QStringLiteral("layer=0/0 vertex=0 dirtyRestarts=0 terrainRestarts=0 building=0 gpuPending=0 "
                       "gpuAllocations=0/77 prefixResumes=0 prepareAttemptVertices[new/cold/noJournal/changed]=0/0/0/0"));
    EXPECT_TRUE(renderer.vectorBudgetStatus().isEmpty());
    EXPECT_FALSE(renderer.vectorUploadPending());
    for (const std::uint64_t value : {renderer.vectorAllocatedBytes(), renderer.vectorPeakAllocatedBytes(),
             renderer.vectorCpuBytes(), renderer.vectorCpuPeakBytes(), renderer.vectorCacheHits(),
             renderer.vectorEvictions(), renderer.vectorReusedBuffers(), renderer.vectorUploadedVertices(),
             renderer.vectorCpuReusedVertices(), renderer.vectorDrapedVertices(), renderer.vectorResidentBytes(),
             renderer.vectorGpuUploadPeak(), renderer.vectorChunksDrawn(), renderer.vectorChunksTotal(),
             renderer.vectorUploadPeakVertices(), renderer.vectorTerrainCertificateReuses()})
        EXPECT_EQ(value, 0u);
    EXPECT_EQ(renderer.vectorVerticesDrawn(), 0u);
}

TEST(VulkanRuntimeRendererVectorStatusTest, NewLayersPendUntilTheNextFrame)
{
    QVulkanWindow window;
    VulkanRuntimeRenderer renderer(&window);
    auto mesh = std::make_shared<GlobeVectorMesh>();
    renderer.setVectorLayers({mesh, mesh});
    EXPECT_TRUE(renderer.vectorUploadPending());
    EXPECT_TRUE(renderer.vectorDirty());
    EXPECT_TRUE(renderer.vectorPreparationStatus().startsWith(QStringLiteral("layer=0/2 vertex=0 ")));
    renderer.setVectorLayers({});
    EXPECT_TRUE(renderer.vectorUploadPending()) << "an empty list is a change too";
    EXPECT_TRUE(renderer.vectorPreparationStatus().startsWith(QStringLiteral("layer=0/0 ")));
    EXPECT_EQ(mesh.use_count(), 1) << "the previous list is released";
}

TEST(VulkanRuntimeRendererVectorStatusTest, VisibilityWritesBothRangeFlags)
{
    QVulkanWindow window;
    OptionsRenderer renderer(&window, RuntimeOptions{});
    const struct {
        bool first;
        bool second;
    } cases[] = {{false, true}, {true, false}, {false, false}, {true, true}};
    for (const auto& c : cases) {
        renderer.setVectorVisibility(c.first, c.second);
        EXPECT_EQ(renderer.options().vectorFirstRangeVisible, c.first);
        EXPECT_EQ(renderer.options().vectorSecondRangeVisible, c.second);
    }
    EXPECT_FALSE(renderer.vectorUploadPending()) << "visibility needs no preparation";
}

} // namespace
