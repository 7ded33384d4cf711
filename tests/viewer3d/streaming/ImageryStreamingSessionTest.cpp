#include "ImageryStreamFixture.h"
#include "tests/viewer3d/viewport/ViewportTestSupport.h"

#include "viewer3d/streaming/ImageryStreamingSession.h"
#include "viewer3d/scene/TerrainCpuBytes.h"

#include <gtest/gtest.h>

#include <QThread>
#include <QWindow>

#include <limits>
#include <stdexcept>
#include <string>
#include <thread>

using Vantrel3D::ImageryStream;
using Vantrel3D::ImageryStreamingSession;
using Vantrel3D::ImageryStreamingSessionAccess;
using Vantrel3D::VulkanViewport;

namespace {

template <typename Call>
std::string imagerySessionLogicError(Call call)
{
    try {
        call();
    } catch (const std::logic_error& error) {
        return error.what();
    }
    return {};
}

} // namespace

TEST(ImageryStreamingSession, RefusesWindowsThatAreNoViewportOfThisThread)
{
    QWindow plain;
    EXPECT_EQ(imagerySessionLogicError([&] { ImageryStreamingSession session(&plain); }), "Expected SDK viewer window");
    EXPECT_EQ(imagerySessionLogicError([&] { ImageryStreamingSession session(nullptr); }), "Expected SDK viewer window");

    auto* foreign = new VulkanViewport;
    QThread other;
    foreign->moveToThread(&other);
    EXPECT_EQ(imagerySessionLogicError([&] { ImageryStreamingSession session(foreign); }),
              "Expected SDK viewer window");
    // Nothing was attached.
    EXPECT_FALSE(foreign->imagery.closeHook);
    EXPECT_FALSE(foreign->imagery.reservationCallback);
    delete foreign;
}

TEST(ImageryStreamingSession, RefusesOtherThreads)
{
    VulkanViewport viewport;
    std::string message;
    std::thread worker([&] { message = imagerySessionLogicError([&] { ImageryStreamingSession session(&viewport); }); });
    worker.join();
    EXPECT_EQ(message, "Imagery session requires GUI thread");
    EXPECT_FALSE(viewport.imagery.closeHook);

    ImageryStreamingSession session(&viewport);
    std::thread member([&] { message = imagerySessionLogicError([&] { session.diagnostics(); }); });
    member.join();
    EXPECT_EQ(message, "Imagery session requires GUI thread");
}

TEST(ImageryStreamingSession, OneSchedulerPerWindow)
{
    VulkanViewport viewport;
    auto first = std::make_unique<ImageryStreamingSession>(&viewport);
    EXPECT_EQ(imagerySessionLogicError([&] { ImageryStreamingSession second(&viewport); }),
              "Imagery scheduler already attached");
    // The refused session left the first one's slots in place.
    EXPECT_TRUE(viewport.imagery.closeHook);
    EXPECT_TRUE(viewport.imagery.reservationCallback);
    first.reset();
    EXPECT_FALSE(viewport.imagery.closeHook);
    EXPECT_FALSE(viewport.imagery.reservationCallback);
    ImageryStreamingSession again(&viewport);
    EXPECT_NO_THROW(again.diagnostics());
}

TEST(ImageryStreamingSession, ClosedWindowRefusesEveryMember)
{
    auto* viewport = new VulkanViewport;
    ImageryStreamingSession session(viewport);
    delete viewport;
    const std::string closed = "Imagery window has closed";
    EXPECT_EQ(imagerySessionLogicError([&] { session.diagnostics(); }), closed);
    EXPECT_EQ(imagerySessionLogicError([&] { session.holdForSceneLoad(); }), closed);
    EXPECT_EQ(imagerySessionLogicError([&] { session.sceneLoadRetainedBytes(); }), closed);
    EXPECT_EQ(imagerySessionLogicError([&] { session.setPreparationMemoryHooks({}, {}); }), closed);
    EXPECT_EQ(imagerySessionLogicError([&] { ImageryStreamingSessionAccess::stream(session); }), closed);
}

TEST(ImageryStreamingSession, HoldsCountOncePerTokenAndCancelTheJob)
{
    ImageryStreamFixture f;
    ImageryStream& s = f.stream();
    auto job = std::make_shared<ImageryStream::Job>();
    s.job = job;
    std::shared_ptr<void> a = f.session->holdForSceneLoad();
    EXPECT_TRUE(job->cancelled.load());
    std::shared_ptr<void> b = f.session->holdForSceneLoad();
    std::shared_ptr<void> copy = a;
    EXPECT_EQ(s.sceneLoadHolds->load(), 2u);
    EXPECT_TRUE(f.session->diagnostics().sceneLoadHeld);
    a.reset();
    EXPECT_EQ(s.sceneLoadHolds->load(), 2u);
    // Released on another thread.
    std::thread([&copy] { copy.reset(); }).join();
    EXPECT_EQ(s.sceneLoadHolds->load(), 1u);
    s.tick();
    EXPECT_TRUE(s.lastViewProjection.isIdentity());
    b.reset();
    EXPECT_FALSE(f.session->diagnostics().sceneLoadHeld);
    job->done.store(true);
    s.tick();
    EXPECT_FALSE(s.job);
    EXPECT_EQ(s.cancelledJobs, 1u);
}

TEST(ImageryStreamingSession, HoldOutlivesTheSession)
{
    ImageryStreamFixture f;
    std::shared_ptr<void> hold = f.session->holdForSceneLoad();
    f.session.reset();
    hold.reset();
}

TEST(ImageryStreamingSession, SceneLoadRetainedBytes)
{
    ImageryStreamFixture f;
    f.installScene(QStringLiteral("/nonexistent/ortho.tif"), QRect(0, 0, 1500, 1200), QSize(150, 120));
    f.viewport.imagery.retainedGeometryBytes = 1000;
    f.viewport.imagery.rendererCpuBytes = 200;
    f.viewport.imagery.rendererStagingCpuBytes = 30;
    f.viewport.imagery.detailImage = QImage(100, 100, QImage::Format_RGBA8888);
    const std::uint64_t terrain = Vantrel3D::terrainCpuBytes(f.viewport.scene.mesh);
    EXPECT_EQ(f.session->sceneLoadRetainedBytes(), terrain + 2 * 67108864ull + 1230 + 40000);
    // A job's reservation counts when it is larger than what is in use.
    auto job = std::make_shared<ImageryStream::Job>();
    job->reservedBytes = 1000000;
    f.stream().job = job;
    EXPECT_EQ(f.session->sceneLoadRetainedBytes(), terrain + 2 * 67108864ull + 1230 + 1000000);
    EXPECT_EQ(f.viewport.imageryCpuReservationBytes(), 2 * 67108864ull + 1000000);
    job->done.store(true);

    f.viewport.imagery.retainedGeometryBytes = std::numeric_limits<std::uint64_t>::max();
    try {
        f.session->sceneLoadRetainedBytes();
        ADD_FAILURE() << "no overflow";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "CPU imagery reservation overflow.");
    }
    f.viewport.imagery.retainedGeometryBytes = 0;
    f.viewport.scene.mesh.retainedCpuBytes = std::numeric_limits<std::uint64_t>::max();
    try {
        f.session->sceneLoadRetainedBytes();
        ADD_FAILURE() << "no overflow";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "CPU scene accounting overflow.");
    }
    EXPECT_THROW(f.session->diagnostics(), std::runtime_error);
}

TEST(ImageryStreamingSession, DiagnosticsAndAccounting)
{
    ImageryStreamFixture f;
    f.installScene(QStringLiteral("/nonexistent/ortho.tif"), QRect(0, 0, 1500, 1200), QSize(150, 120));
    f.viewport.imagery.gpuDetail = false;
    f.viewport.imagery.rendererCpuBytes = 5;
    const QImage shared(64, 64, QImage::Format_RGBA8888);
    f.viewport.imagery.detailImage = shared;
    Vantrel3D::ImageryGpuTile tile;
    tile.atlas = shared; // the same buffer counts once
    f.viewport.imagery.detailTiles = {tile};
    const Vantrel3D::ImageryStreamingDiagnostics d = f.session->diagnostics();
    EXPECT_EQ(d.displayedBytes, 16384u);
    EXPECT_EQ(d.savedBytes, 0u);
    EXPECT_EQ(d.tileCacheCapacity, 67108864u);
    EXPECT_EQ(d.compositeCacheCapacity, 67108864u);
    const std::uint64_t reserved =
        Vantrel3D::terrainCpuBytes(f.viewport.scene.mesh) + 2 * 67108864ull + 8388608ull + 5;
    EXPECT_EQ(d.reservedCpuBytes, reserved);
    EXPECT_EQ(Vantrel3D::retainedBytesExceptImagery(f.stream()), reserved);
    EXPECT_EQ(d.budgetBytes, 268435456u);
    EXPECT_EQ(d.cpuCapBytes, 268435456u);
    EXPECT_EQ(d.readBudgetBytes, 33554432u);
    EXPECT_FALSE(d.jobActive);
    EXPECT_FALSE(d.sceneLoadHeld);
    EXPECT_FALSE(d.lastCommitProbe);

    f.viewport.scene.mesh.cpuBudgetBytes = reserved + 1000;
    EXPECT_EQ(f.session->diagnostics().budgetBytes, 1000u);
    f.viewport.scene.mesh.cpuBudgetBytes = reserved;
    EXPECT_EQ(f.session->diagnostics().budgetBytes, 0u);

    auto job = std::make_shared<ImageryStream::Job>();
    job->savedTiles = {tile};
    Vantrel3D::ImageryGpuTile pending;
    pending.atlas = QImage(32, 32, QImage::Format_RGBA8888);
    job->pendingTiles = {pending};
    job->buffers[pending.atlas.constBits()] = 4096;
    job->buffers[reinterpret_cast<const void*>(&reserved)] = 100;
    job->plannedBytes = 7;
    job->reservedBytes = 9;
    f.stream().job = job;
    const Vantrel3D::ImageryCpuUsage usage = Vantrel3D::imageryCpuUsage(f.stream());
    EXPECT_EQ(usage.viewportBytes, 16384u);
    EXPECT_EQ(usage.readyTileBytes, 4096u);
    EXPECT_EQ(usage.tileCacheEntryBytes, 0u);
    EXPECT_EQ(usage.tileCacheReservedBytes, 67108864u);
    const Vantrel3D::ImageryPreparationSnapshot snapshot = Vantrel3D::preparationSnapshot(f.stream());
    EXPECT_EQ(snapshot.preparingBytes, 4196u);
    EXPECT_EQ(snapshot.plannedBytes, 7u);
    EXPECT_EQ(snapshot.pendingTiles, 1u);
    EXPECT_EQ(snapshot.reservedBytes, 9u);
    const Vantrel3D::ImageryMemoryUse use = f.stream().inUseBytes();
    EXPECT_EQ(use.displayedBytes, 16384u);
    EXPECT_EQ(use.savedBytes, 0u); // the saved tile shares the displayed buffer
    EXPECT_EQ(use.preparingBytes, 4196u);
    EXPECT_EQ(use.plannedBytes, 7u);
    EXPECT_TRUE(f.session->diagnostics().jobActive);
    job->done.store(true);
}

namespace {

class ImageryStreamingWindowTest : public Vantrel3D::Testing::VulkanWindowTest {};

} // namespace

TEST_F(ImageryStreamingWindowTest, GpuDetailArrivesOnAShownWindowAndClosesWithIt)
{
    const QString raster = imageryStreamRaster();
    ASSERT_FALSE(raster.isEmpty());
    VulkanViewport& viewport = makeWindow<VulkanViewport>();
    installImageryStreamScene(viewport, raster, QRect(0, 0, 1500, 1200), QSize(150, 120));
    ImageryStreamingSession session(&viewport);
    ASSERT_TRUE(showAndWaitForDevice(viewport, 640, 480));
    ASSERT_TRUE(Vantrel3D::Testing::waitFor(
        [&] { return !viewport.imagery.detailTiles.empty() && viewport.imagery.detailComplete; }))
        << viewport.imagery.statusMessage.toStdString();
    const ImageryStream& stream = ImageryStreamingSessionAccess::stream(session);
    EXPECT_GE(stream.publishedJobs, 1u);
    EXPECT_FALSE(viewport.imagery.detailSourceRect.isEmpty());
    EXPECT_FALSE(viewport.imagery.detailOutputSize.isEmpty());
    EXPECT_TRUE(viewport.imagery.statusMessage.isEmpty());
    const Vantrel3D::ImageryStreamingDiagnostics diagnostics = session.diagnostics();
    EXPECT_GT(diagnostics.displayedBytes, 0u);
    EXPECT_GE(diagnostics.submittedJobs, 1u);

    // The window goes first: the session stays, closed.
    destroyWindows();
    EXPECT_EQ(imagerySessionLogicError([&] { session.diagnostics(); }), "Imagery window has closed");
}
