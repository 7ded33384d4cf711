#include "tests/support/ExceptionMessage.h"
#include "tests/viewer3d/interop/InteropTestScene.h"
#include "viewer3d/interop/LodStorageReport.h"
#include "viewer3d/scene/TerrainCpuBytes.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QJsonObject>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

using Vantrel::Testing::exceptionMessage;
using Vantrel3D::RenderMemoryLimits;

using ViewerControllerDiagnosticsTest = Vantrel3D::Testing::InteropSceneTest;

constexpr std::uint64_t diagnosticsTestMiB = 1ull << 20;
constexpr std::uint64_t diagnosticsTestTiB = 1ull << 40;

TEST_F(ViewerControllerDiagnosticsTest, RenderLimitsAcceptOneMiBToOneTiB)
{
    const RenderMemoryLimits defaults = controller.renderMemoryLimits();
    EXPECT_EQ(defaults.combinedGpuBytes, 768 * diagnosticsTestMiB);
    EXPECT_EQ(defaults.texturePreparationBytes, 256 * diagnosticsTestMiB);

    for (const std::uint64_t value : {diagnosticsTestMiB, diagnosticsTestTiB}) {
        controller.setRenderMemoryLimits({value, value});
        EXPECT_EQ(controller.renderMemoryLimits().combinedGpuBytes, value);
        EXPECT_EQ(controller.renderMemoryLimits().texturePreparationBytes, value);
        EXPECT_EQ(viewport().memory.combinedGpuLimit, value);
        EXPECT_EQ(viewport().memory.texturePreparationLimit, value);
    }

    controller.setRenderMemoryLimits({512 * diagnosticsTestMiB, 128 * diagnosticsTestMiB});
    const RenderMemoryLimits refused[] = {{diagnosticsTestMiB - 1, diagnosticsTestMiB},
                                          {diagnosticsTestMiB, diagnosticsTestMiB - 1},
                                          {diagnosticsTestTiB + 1, diagnosticsTestMiB},
                                          {diagnosticsTestMiB, diagnosticsTestTiB + 1}};
    for (const RenderMemoryLimits& limits : refused) {
        EXPECT_EQ(exceptionMessage<std::invalid_argument>([&] { controller.setRenderMemoryLimits(limits); }),
                  "Render memory limits must be between 1 MiB and 1 TiB");
        EXPECT_EQ(controller.renderMemoryLimits().combinedGpuBytes, 512 * diagnosticsTestMiB);
        EXPECT_EQ(controller.renderMemoryLimits().texturePreparationBytes, 128 * diagnosticsTestMiB);
    }
}

TEST_F(ViewerControllerDiagnosticsTest, OnlyAGrowingCombinedBudgetWithImageryAdmitsImageryAgain)
{
    const std::uint32_t start = viewport().imagery.detailRevision;
    // No imagery: raising changes nothing.
    controller.setRenderMemoryLimits({1024 * diagnosticsTestMiB, 256 * diagnosticsTestMiB});
    EXPECT_EQ(viewport().imagery.detailRevision, start);

    viewport().imagery.detailImage = QImage(4, 4, QImage::Format_RGBA8888);
    controller.setRenderMemoryLimits({512 * diagnosticsTestMiB, 256 * diagnosticsTestMiB});
    EXPECT_EQ(viewport().imagery.detailRevision, start);
    controller.setRenderMemoryLimits({512 * diagnosticsTestMiB, 512 * diagnosticsTestMiB});
    EXPECT_EQ(viewport().imagery.detailRevision, start);
    controller.setRenderMemoryLimits({2048 * diagnosticsTestMiB, 512 * diagnosticsTestMiB});
    EXPECT_EQ(viewport().imagery.detailRevision, start + 1);

    // Base imagery of the mesh counts as well.
    viewport().imagery.detailImage = QImage();
    viewport().scene.mesh.imagery = QImage(4, 4, QImage::Format_RGBA8888);
    controller.setRenderMemoryLimits({4096 * diagnosticsTestMiB, 512 * diagnosticsTestMiB});
    EXPECT_EQ(viewport().imagery.detailRevision, start + 2);
}

TEST_F(ViewerControllerDiagnosticsTest, RetainedLoadGeometrySumsItsTermsAndRefusesOverflow)
{
    ASSERT_TRUE(showScene());
    const std::uint64_t terrain = Vantrel3D::terrainCpuBytes(viewport().scene.mesh);
    EXPECT_EQ(controller.retainedLoadGeometryBytes(), terrain + viewport().memory.texturePreparationBytes);
    viewport().imagery.retainedGeometryBytes = 1000;
    viewport().memory.texturePreparationBytes = 24;
    EXPECT_EQ(controller.retainedLoadGeometryBytes(), terrain + 1024);

    viewport().imagery.retainedGeometryBytes = std::numeric_limits<std::uint64_t>::max() - terrain;
    viewport().memory.texturePreparationBytes = 0;
    EXPECT_EQ(controller.retainedLoadGeometryBytes(), std::numeric_limits<std::uint64_t>::max());
    viewport().memory.texturePreparationBytes = 1;
    EXPECT_EQ(exceptionMessage<std::runtime_error>([&] { controller.retainedLoadGeometryBytes(); }),
              "CPU terrain reservation overflow.");
}

TEST_F(ViewerControllerDiagnosticsTest, PreparationHooksMoveIntoTheViewport)
{
    int asked = 0;
    Vantrel3D::PreparationMemoryHooks hooks;
    hooks.available = [&asked] {
        ++asked;
        return std::optional<std::uint64_t>(7);
    };
    hooks.sharedReservationHeld = [] { return true; };
    controller.setPreparationMemoryHooks(std::move(hooks));
    const Vantrel3D::ViewportMemory& memory = viewport().memory;
    ASSERT_TRUE(memory.preparationAvailable);
    EXPECT_EQ(memory.preparationAvailable(), std::optional<std::uint64_t>(7));
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(memory.preparationReserve);
    ASSERT_TRUE(memory.sharedPreparationHeld);
    EXPECT_TRUE(memory.sharedPreparationHeld());

    controller.setPreparationMemoryHooks({});
    EXPECT_FALSE(memory.preparationAvailable);
    EXPECT_FALSE(memory.sharedPreparationHeld);
}

TEST_F(ViewerControllerDiagnosticsTest, DiagnosticsCopyTheViewportAndMesh)
{
    ASSERT_TRUE(showScene());
    Vantrel3D::VulkanViewport& window = viewport();
    window.diagnostics.renderError = QStringLiteral("render");
    window.imagery.errorText = QStringLiteral("detail");
    window.models.pointCloud.message = QStringLiteral("points");
    const Vantrel3D::RenderDiagnostics texts = controller.renderDiagnostics();
    EXPECT_EQ(texts.renderError, QStringLiteral("render"));
    EXPECT_EQ(texts.detailImageryError, QStringLiteral("detail"));
    EXPECT_EQ(texts.pointCloudMessage, QStringLiteral("points"));

    const Vantrel3D::RenderMemoryDiagnostics memory = controller.renderMemoryDiagnostics();
    EXPECT_EQ(memory.geometryLimit, window.memory.geometryLimit);
    EXPECT_EQ(memory.stagingLimit, 8 * diagnosticsTestMiB);

    const Vantrel3D::TerrainMesh& mesh = window.scene.mesh;
    const Vantrel3D::SourcePreparationDiagnostics sources = controller.sourcePreparationDiagnostics();
    EXPECT_EQ(sources.vectorVertexBytes, (std::uint64_t{mesh.roadVertexCount} + mesh.buildingVertexCount) * 72);
    const Vantrel3D::TerrainMemoryDiagnostics terrain = controller.terrainMemoryDiagnostics();
    EXPECT_EQ(terrain.totalBytes, Vantrel3D::terrainCpuBytes(mesh));
    EXPECT_EQ(terrain.geometryBytes, Vantrel3D::terrainGeometryCpuBytes(mesh));
    EXPECT_EQ(terrain.vertexReservedBytes, mesh.vertices.capacity() * 72);

    // No device: no GPU name.
    EXPECT_TRUE(controller.presentationDiagnostics().gpuName.isEmpty());
    EXPECT_FALSE(controller.streamingDiagnostics().imageryStreamAttached);
    EXPECT_EQ(controller.lodStorageDiagnostics(), Vantrel3D::lodStorageReport(mesh));
}

TEST_F(ViewerControllerDiagnosticsTest, TimingCollectionSetsBothSwitchesAndClearsSamples)
{
    const std::uint64_t resets = viewport().diagnostics.timingResetCount;
    viewport().diagnostics.cpuFrameTimes.count = 5;
    controller.setTimingCollection(true, false);
    Vantrel3D::TimingDiagnostics timing = controller.timingDiagnostics();
    EXPECT_TRUE(timing.timingCollection);
    EXPECT_FALSE(timing.stageAttribution);
    EXPECT_EQ(timing.cpuFrameTimes.count, 0u);
    EXPECT_EQ(timing.timingResets, resets + 1);

    controller.setTimingCollection(false, true);
    controller.resetTimingSamples();
    timing = controller.timingDiagnostics();
    EXPECT_FALSE(timing.timingCollection);
    EXPECT_TRUE(timing.stageAttribution);
    EXPECT_EQ(timing.timingResets, resets + 3);
}

} // namespace
