#include "viewer3d/streaming/CopcLodStream.h"

#include "viewer3d/geometry/HeightReference.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/CopcNodeSelection.h"
#include "viewer3d/models/LasPointReading.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include "support/LasTestWriter.h"
#include "tests/viewer3d/viewport/ViewportTestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>
#include <tuple>

namespace {

using Vantrel3D::CopcLodIndex;
using Vantrel3D::CopcLodNode;
using Vantrel3D::CopcNode;
using Vantrel3D::LasPointCloud;
using Vantrel3D::VulkanViewport;
using Vantrel3D::Testing::waitFor;

// Generous: the sanitizer build runs beside seven other test programs.
constexpr int copcStreamWaitMs = 30000;
const QString copcStreamCrs = QStringLiteral("EPSG:32633");

// Three levels: the root, four level-1 and four level-2 nodes.
std::vector<VantrelTest::CopcTestNode> copcStreamNodes()
{
    return {{0, 0, 0, 0, 3000}, {1, 0, 0, 0, 2000}, {1, 1, 0, 0, 2000}, {1, 0, 1, 0, 2000},
            {1, 1, 1, 1, 2000}, {2, 0, 0, 0, 1000}, {2, 1, 0, 0, 1000}, {2, 0, 1, 0, 1000},
            {2, 3, 3, 3, 1000}};
}

// Node cubes of edge 4 at the root, centred on the render origin: file x is
// render x, file z is render y, file y is render −z.
CopcLodIndex copcStreamIndex(const LasPointCloud& cloud)
{
    CopcLodIndex index;
    index.spacingRatio = 0.003;
    for (const CopcNode& node : cloud.copcNodes) {
        const float edge = 4.0f / float(1 << node.level);
        CopcLodNode entry;
        entry.node = node;
        entry.centerX = -2.0f + (float(node.x) + 0.5f) * edge;
        entry.centerY = -2.0f + (float(node.z) + 0.5f) * edge;
        entry.centerZ = 2.0f - (float(node.y) + 0.5f) * edge;
        entry.radius = 0.87f * edge;
        index.nodes.push_back(entry);
    }
    return index;
}

// The generated points lie about a kilometre east of UTM 33N (500000,
// 5000000); a render unit is a kilometre.
std::shared_ptr<Vantrel3D::SceneReference> copcStreamScene()
{
    auto scene = std::make_shared<Vantrel3D::SceneReference>(Vantrel3D::Geodetic{15.0, 45.15, 0.0});
    scene->terrainHeight.datum = Vantrel3D::HeightDatum::Ellipsoidal;
    scene->renderScale = 0.001;
    return scene;
}

// Overwrites the point count word at the start of a layered chunk.
void corruptCopcChunk(const QString& path, std::uint64_t offset)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Format 6 records are 30 bytes; the count follows the first record.
    ASSERT_TRUE(file.seek(qint64(offset) + 30));
    const std::uint32_t wrong = 7;
    ASSERT_EQ(file.write(reinterpret_cast<const char*>(&wrong), 4), 4);
}

// Holds the reading worker after its points are decoded until released.
struct CopcStreamHold {
    std::atomic<int> calls{0};
    std::atomic<bool> release{false};

    void install()
    {
        Vantrel3D::setLasPointsDecodedHook([this] {
            ++calls;
            for (int i = 0; i < 3000 && !release.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        });
    }
};

class CopcLodStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("stream.copc.laz"));
        const auto nodes = copcStreamNodes();
        std::uint64_t total = 0;
        for (const auto& n : nodes)
            total += n.count;
        offsets = VantrelTest::writeCopcFile(path, VantrelTest::LasFixture{6, 0, total, 0, 5}, nodes);
        ASSERT_EQ(offsets.size(), nodes.size());
        scene = copcStreamScene();
        heights.datum = Vantrel3D::HeightDatum::Ellipsoidal;
        heights.unitAssumed = false;
        viewport = std::make_unique<VulkanViewport>();
        viewport->resize(400, 300);
        viewport->scene.mesh.reference = scene;
        // Far away: only the root passes.
        setCamera(15.0f);
    }

    void TearDown() override
    {
        viewport.reset();
        Vantrel3D::setLasPointsDecodedHook({});
    }

    // Reads the file's stamp and hierarchy; call after any change to the file.
    void readCloud()
    {
        const std::atomic<bool> cancel{false};
        cloud = Vantrel3D::readLasPoints(path, cancel, 1, {});
        index = std::make_shared<CopcLodIndex>(copcStreamIndex(cloud));
    }

    void start()
    {
        if (!index)
            readCloud();
        Vantrel3D::startCopcLod(viewport.get(), cloud, index, copcStreamCrs, heights, Vantrel3D::PointStyle::Height,
                                scene);
    }

    void setCamera(float distance, float targetX = 0.0f)
    {
        viewport->camera.state.distance = distance;
        viewport->camera.state.x = targetX;
    }

    // What the stream must ask for from the viewport's current camera.
    std::vector<std::uint64_t> expectedSelection() const
    {
        return Vantrel3D::selectCopcNodes(*index, viewport->viewProjection(), viewport->width(), viewport->height(),
                                          viewport->display.heightScale, 256, 2000000);
    }

    std::uint64_t sourcePointsOf(const std::vector<std::uint64_t>& selection) const
    {
        std::uint64_t sum = 0;
        for (const CopcNode& node : cloud.copcNodes)
            if (std::find(selection.begin(), selection.end(), node.offset) != selection.end())
                sum += std::uint64_t(node.pointCount);
        return sum;
    }

    ::testing::AssertionResult waitForUpdates(std::uint64_t updates)
    {
        if (waitFor([&] { return viewport->streams.copcUpdates >= updates && !viewport->streams.copcLoading; },
                    copcStreamWaitMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "updates " << viewport->streams.copcUpdates << ", message \""
                                             << viewport->streams.copcMessage.toStdString() << "\"";
    }

    bool waitForStop()
    {
        return waitFor(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return !viewport->streams.copcActive && !viewport->streams.copc;
            },
            copcStreamWaitMs);
    }

    QTemporaryDir dir;
    QString path;
    std::vector<std::uint64_t> offsets;
    std::shared_ptr<Vantrel3D::SceneReference> scene;
    Vantrel3D::HeightReference heights;
    LasPointCloud cloud;
    std::shared_ptr<CopcLodIndex> index;
    std::unique_ptr<VulkanViewport> viewport;
};

TEST_F(CopcLodStreamTest, PointCloudInstallationKeepsSettingsWithTheSceneReference)
{
    auto model = std::make_shared<Vantrel3D::PlacedModel>();
    Vantrel3D::PointCloudSettings settings;
    settings.style = 2;
    viewport->models.pointCloud.message = QStringLiteral("budget");
    viewport->streams.copcMessage = QStringLiteral("stream");
    const std::uint64_t revision = viewport->models.pointCloud.revision;
    viewport->setPlacedPointCloud(model, settings);
    EXPECT_EQ(viewport->models.pointCloud.model, model);
    EXPECT_EQ(viewport->models.pointCloud.revision, revision + 1);
    EXPECT_EQ(viewport->models.pointCloudGeneration, 1u);
    EXPECT_TRUE(viewport->models.pointCloud.uploadPending);
    EXPECT_TRUE(viewport->models.pointCloud.message.isEmpty());
    EXPECT_TRUE(viewport->streams.copcMessage.isEmpty());
    ASSERT_TRUE(viewport->models.pointCloudSettings);
    EXPECT_EQ(viewport->models.pointCloudSettings->style, 2);
    EXPECT_EQ(viewport->models.pointCloudReference, scene);

    // Without settings the earlier ones and their reference go.
    viewport->setPlacedPointCloud(nullptr, std::nullopt);
    EXPECT_FALSE(viewport->models.pointCloud.model);
    EXPECT_EQ(viewport->models.pointCloudGeneration, 2u);
    EXPECT_FALSE(viewport->models.pointCloudSettings);
    EXPECT_FALSE(viewport->models.pointCloudReference);
}

TEST_F(CopcLodStreamTest, AppliesTheCameraSelectionAndFollowsTheCamera)
{
    readCloud();
    Vantrel3D::PointCloudSettings settings;
    settings.source = path;
    settings.crs = copcStreamCrs;
    settings.cameraLod = true;
    viewport->setPlacedPointCloud(nullptr, settings);
    viewport->streams.copcMessage = QStringLiteral("old");
    const std::uint64_t generation = viewport->models.pointCloudGeneration;

    start();
    EXPECT_TRUE(viewport->streams.copcActive);
    EXPECT_FALSE(viewport->streams.copcLoading);
    EXPECT_EQ(viewport->streams.copcUpdates, 0u);
    EXPECT_TRUE(viewport->streams.copcMessage.isEmpty());
    EXPECT_TRUE(viewport->streams.copc);

    const std::vector<std::uint64_t> far = expectedSelection();
    ASSERT_EQ(far, std::vector<std::uint64_t>{offsets[0]});
    ASSERT_TRUE(waitForUpdates(1));
    EXPECT_EQ(viewport->streams.copcNodes, 1u);
    EXPECT_EQ(viewport->streams.copcSourcePoints, 3000u);
    EXPECT_TRUE(viewport->streams.copcMessage.isEmpty());
    ASSERT_TRUE(viewport->models.pointCloud.model);
    EXPECT_EQ(viewport->models.pointCloud.model->reference, scene);
    EXPECT_EQ(viewport->models.pointCloud.model->vertices.size(), 3000u);
    EXPECT_EQ(viewport->models.pointCloudGeneration, generation + 1);
    // The settings found at the start go with every installed model.
    ASSERT_TRUE(viewport->models.pointCloudSettings);
    EXPECT_TRUE(viewport->models.pointCloudSettings->cameraLod);
    EXPECT_EQ(viewport->models.pointCloudReference, scene);

    // Nothing changes while the camera stands still.
    EXPECT_FALSE(waitFor([&] { return viewport->streams.copcLoading || viewport->streams.copcUpdates > 1; }, 1200));

    setCamera(2.5f);
    const std::vector<std::uint64_t> near = expectedSelection();
    ASSERT_GT(near.size(), 1u);
    ASSERT_TRUE(waitForUpdates(2));
    EXPECT_EQ(viewport->streams.copcNodes, near.size());
    EXPECT_EQ(viewport->streams.copcSourcePoints, sourcePointsOf(near));
    EXPECT_EQ(viewport->models.pointCloud.model->vertices.size(), sourcePointsOf(near));
    EXPECT_TRUE(viewport->streams.copcActive);
}

TEST_F(CopcLodStreamTest, CameraMoveCancelsTheRunningLoad)
{
    readCloud();
    CopcStreamHold hold;
    hold.install();
    start();
    ASSERT_TRUE(waitFor([&] { return hold.calls.load() == 1; }, copcStreamWaitMs));
    EXPECT_TRUE(viewport->streams.copcLoading);
    setCamera(2.5f);
    const std::vector<std::uint64_t> near = expectedSelection();
    ASSERT_GT(near.size(), 1u);
    // A few ticks see the camera while the worker is held.
    waitFor([] { return false; }, 700);
    hold.release = true;

    ASSERT_TRUE(waitForUpdates(1));
    // The root-only load was never applied; the next one read the new nodes.
    EXPECT_EQ(hold.calls.load(), 2);
    EXPECT_EQ(viewport->streams.copcUpdates, 1u);
    EXPECT_EQ(viewport->streams.copcNodes, near.size());
    EXPECT_EQ(viewport->streams.copcSourcePoints, sourcePointsOf(near));
    EXPECT_TRUE(viewport->streams.copcMessage.isEmpty());
}

TEST_F(CopcLodStreamTest, CameraSeeingNoNodeInstallsNothing)
{
    setCamera(3.0f, 500.0f);
    readCloud();
    ASSERT_TRUE(expectedSelection().empty());
    const std::uint64_t generation = viewport->models.pointCloudGeneration;
    start();
    ASSERT_TRUE(waitForUpdates(1));
    EXPECT_FALSE(viewport->models.pointCloud.model);
    EXPECT_EQ(viewport->models.pointCloudGeneration, generation + 1);
    EXPECT_EQ(viewport->streams.copcNodes, 0u);
    EXPECT_EQ(viewport->streams.copcSourcePoints, 0u);
    EXPECT_TRUE(viewport->streams.copcMessage.isEmpty());
    EXPECT_TRUE(viewport->streams.copcActive);
}

TEST_F(CopcLodStreamTest, VerticalExaggerationAloneSelectsAgain)
{
    setCamera(3.5f);
    readCloud();
    const std::vector<std::uint64_t> flat = expectedSelection();
    start();
    ASSERT_TRUE(waitForUpdates(1));
    EXPECT_EQ(viewport->streams.copcNodes, flat.size());

    viewport->display.heightScale = 4.0f;
    const std::vector<std::uint64_t> raised = expectedSelection();
    ASSERT_NE(raised, flat);
    ASSERT_TRUE(waitForUpdates(2));
    EXPECT_EQ(viewport->streams.copcNodes, raised.size());
    EXPECT_EQ(viewport->streams.copcSourcePoints, sourcePointsOf(raised));
}

TEST_F(CopcLodStreamTest, ReplacedSceneOrPointCloudEndsTheStreamSilently)
{
    for (const bool replaceScene : {true, false}) {
        SCOPED_TRACE(replaceScene ? "scene" : "point cloud");
        index.reset();
        viewport->scene.mesh.reference = scene;
        start();
        ASSERT_TRUE(waitForUpdates(1));
        const auto shown = viewport->models.pointCloud.model;
        if (replaceScene) {
            viewport->scene.mesh.reference = copcStreamScene();
        } else {
            viewport->setPlacedPointCloud(nullptr, std::nullopt);
        }
        ASSERT_TRUE(waitForStop());
        EXPECT_FALSE(viewport->streams.copcLoading);
        EXPECT_TRUE(viewport->streams.copcMessage.isEmpty());
        if (replaceScene)
            EXPECT_EQ(viewport->models.pointCloud.model, shown);
        else
            EXPECT_FALSE(viewport->models.pointCloud.model);
    }
}

TEST_F(CopcLodStreamTest, RewrittenSourceEndsTheStreamWithAMessage)
{
    for (const bool grow : {true, false}) {
        SCOPED_TRACE(grow ? "size" : "time");
        index.reset();
        start();
        ASSERT_TRUE(waitForUpdates(1));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        if (grow) {
            ASSERT_TRUE(file.seek(file.size()));
            ASSERT_EQ(file.write("x", 1), 1);
        } else {
            ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(120), QFileDevice::FileModificationTime));
        }
        file.close();
        ASSERT_TRUE(waitForStop());
        EXPECT_EQ(viewport->streams.copcMessage.toStdString(), "Source changed. Reopen the point cloud.");
        EXPECT_FALSE(viewport->streams.copcLoading);
        EXPECT_TRUE(viewport->models.pointCloud.model);
    }
}

TEST_F(CopcLodStreamTest, FailedLoadShowsItsErrorAndWaitsForAnotherSelection)
{
    // The level-1 node (1, 0, 0, 0) is broken; the root alone reads fine.
    corruptCopcChunk(path, offsets[1]);
    readCloud();
    setCamera(2.5f);
    const std::vector<std::uint64_t> near = expectedSelection();
    ASSERT_NE(std::find(near.begin(), near.end(), offsets[1]), near.end());
    start();
    ASSERT_TRUE(waitFor([&] { return !viewport->streams.copcMessage.isEmpty() && !viewport->streams.copcLoading; },
                        copcStreamWaitMs));
    EXPECT_EQ(viewport->streams.copcMessage,
              QStringLiteral("Damaged LAZ chunk 1 in %1: LAZ layered chunk count mismatch.")
                  .arg(QFileInfo(path).absoluteFilePath()));
    EXPECT_EQ(viewport->streams.copcUpdates, 0u);
    EXPECT_TRUE(viewport->streams.copcActive);
    EXPECT_FALSE(viewport->models.pointCloud.model);
    // The same selection is not loaded again.
    EXPECT_FALSE(waitFor([&] { return viewport->streams.copcLoading; }, 1200));

    setCamera(15.0f);
    ASSERT_EQ(expectedSelection(), std::vector<std::uint64_t>{offsets[0]});
    ASSERT_TRUE(waitForUpdates(1));
    EXPECT_TRUE(viewport->streams.copcMessage.isEmpty());
    EXPECT_EQ(viewport->streams.copcNodes, 1u);
    EXPECT_TRUE(viewport->models.pointCloud.model);
}

TEST_F(CopcLodStreamTest, ReplacingTheStreamEndsTheOldOne)
{
    start();
    QPointer<QObject> first = viewport->streams.copc;
    ASSERT_TRUE(waitForUpdates(1));
    start();
    EXPECT_FALSE(first);
    EXPECT_TRUE(viewport->streams.copc);
    EXPECT_EQ(viewport->streams.copcUpdates, 0u);
    ASSERT_TRUE(waitForUpdates(1));
    // The viewer's stop: deleting the controller.
    delete viewport->streams.copc.data();
    EXPECT_FALSE(viewport->streams.copc);
}

TEST_F(CopcLodStreamTest, ErrorInATickEndsTheStreamWithItsText)
{
    readCloud();
    EXPECT_THROW(Vantrel3D::startCopcLod(viewport.get(), cloud, nullptr, copcStreamCrs, heights,
                                         Vantrel3D::PointStyle::Height, scene),
                 std::invalid_argument);
    EXPECT_FALSE(viewport->streams.copc);
    start();
    ASSERT_TRUE(waitForUpdates(1));
    // The selection refuses an exaggeration of 0.
    viewport->display.heightScale = 0.0f;
    ASSERT_TRUE(waitForStop());
    EXPECT_EQ(viewport->streams.copcMessage.toStdString(), "Invalid COPC camera/budget.");
    EXPECT_FALSE(viewport->streams.copcLoading);
}

TEST_F(CopcLodStreamTest, ViewportDestroyedWhileAWorkerDecodes)
{
    // One root node of the largest chunk size, so that the worker is still decoding.
    const QString large = dir.filePath(QStringLiteral("large.copc.laz"));
    ASSERT_EQ(VantrelTest::writeCopcFile(large, VantrelTest::LasFixture{6, 0, 1000000, 0, 9}, {{0, 0, 0, 0, 1000000}})
                  .size(),
              1u);
    path = large;
    readCloud();
    CopcStreamHold hold;
    hold.release = true;
    hold.install();
    start();
    QPointer<QObject> controller = viewport->streams.copc;
    ASSERT_TRUE(waitFor([&] { return viewport->streams.copcLoading; }, copcStreamWaitMs));
    viewport.reset();
    EXPECT_FALSE(controller);
    EXPECT_LE(hold.calls.load(), 1);
}

TEST_F(CopcLodStreamTest, ViewportDestroyedWhileAWorkerIsHeld)
{
    readCloud();
    CopcStreamHold hold;
    hold.install();
    start();
    QPointer<QObject> controller = viewport->streams.copc;
    ASSERT_TRUE(waitFor([&] { return hold.calls.load() == 1; }, copcStreamWaitMs));
    // The destructor cancels first and then waits for the held worker.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        hold.release = true;
    });
    viewport.reset();
    releaser.join();
    EXPECT_FALSE(controller);
    EXPECT_EQ(hold.calls.load(), 1);
}

// The stream on a shown window with a Vulkan device under the validation layer.
class CopcLodStreamDeviceTest : public Vantrel3D::Testing::VulkanWindowTest {};

TEST_F(CopcLodStreamDeviceTest, StreamsIntoAShownViewport)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("device.copc.laz"));
    ASSERT_EQ(VantrelTest::writeCopcFile(path, VantrelTest::LasFixture{6, 0, 4000, 0, 6},
                                         {{0, 0, 0, 0, 2000}, {1, 0, 0, 0, 2000}})
                  .size(),
              2u);
    const std::atomic<bool> cancel{false};
    const LasPointCloud cloud = Vantrel3D::readLasPoints(path, cancel, 1, {});
    auto index = std::make_shared<CopcLodIndex>(copcStreamIndex(cloud));
    auto scene = copcStreamScene();
    Vantrel3D::HeightReference heights;
    heights.datum = Vantrel3D::HeightDatum::Ellipsoidal;
    heights.unitAssumed = false;

    VulkanViewport& viewport = makeWindow<VulkanViewport>();
    ASSERT_TRUE(showAndWaitForDevice(viewport));
    viewport.scene.mesh.reference = scene;
    Vantrel3D::startCopcLod(&viewport, cloud, index, copcStreamCrs, heights, Vantrel3D::PointStyle::Rgb, scene);
    ASSERT_TRUE(waitFor([&] { return viewport.streams.copcUpdates >= 1; }, copcStreamWaitMs));
    EXPECT_TRUE(viewport.models.pointCloud.model);
    EXPECT_TRUE(viewport.streams.copcMessage.isEmpty());
    destroyWindows();
}

} // namespace
