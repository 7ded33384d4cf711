// Vector layers handed to a shown runtime window: draped within time slices
// over the frame's tiles, reused whole or through their terrain certificate,
// page by page after a tile change, resumed after a terrain-only change and
// drawn while the camera moves, swapped in layer by layer, stopped by a CPU
// budget refusal with the old overlays kept, and drawn.

#include "tests/globe/renderer/OverlayTestMeshes.h"
#include "tests/globe/renderer/RuntimeFrameTestSupport.h"
#include "tests/globe/renderer/TerrariumTestTile.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QVector4D>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

// Reads the resident overlays and changes the CPU limit of a live renderer.
struct VulkanRuntimeRendererVectorAccess {
    static std::size_t overlayCount(const VulkanRuntimeRenderer& r) { return r.m_overlays.size(); }
    static const GlobeVectorMesh* overlayMesh(const VulkanRuntimeRenderer& r, std::size_t i)
    {
        return r.m_overlayMeshes[i].get();
    }
    static const VulkanRuntimeRenderer::OverlayStorage& overlay(const VulkanRuntimeRenderer& r, std::size_t i)
    {
        return r.m_overlays[i];
    }
    static void setCpuLimit(VulkanRuntimeRenderer& r, std::uint64_t bytes) { r.m_options.vectorCpuBudgetBytes = bytes; }
};

} // namespace Vantrel3D::GlobeRuntime

namespace {

using namespace Vantrel3D::GlobeRuntime;
using namespace Vantrel3D::GlobeRuntime::Testing;
using Access = VulkanRuntimeRendererVectorAccess;
using Vantrel3D::SegmentRecord;
using MeshPointer = std::shared_ptr<const GlobeVectorMesh>;

constexpr double kLongitude = 10.5; // inside one tile of level 8 with every vertex
constexpr double kLatitude = 20.0;
const char* const kRefusal
    = "Vector CPU drape budget reached. Zoom in, hide layers or reduce detail; previous coverage may remain.";

// The tile of level z under a point given in degrees.
Key tileAt(int z, double longitude, double latitude)
{
    const double n = std::ldexp(1.0, z);
    const double lat = latitude * std::numbers::pi / 180.0;
    const double u = (longitude + 180.0) / 360.0;
    const double v = (1.0 - std::asinh(std::tan(lat)) / std::numbers::pi) / 2.0;
    return Key{z, int(std::floor(u * n)), int(std::floor(v * n))};
}

std::array<float, 3> relative(const Vec3& p, const Vec3& origin)
{
    return {float(p.x - origin.x), float(p.y - origin.y), float(p.z - origin.z)};
}

// `segments` sealed capsules of a layer listed as visible, around the view
// centre; `shift` moves every segment, so equal shifts give equal content.
MeshPointer lineLayer(const QString& id, std::uint64_t segments, double shift = 0.0)
{
    const Vec3 origin = unitVector(kLongitude, kLatitude);
    OverlayMesh mesh = capsuleOverlayMesh(
        segments, true,
        [&](std::uint64_t i) {
            const double lon = kLongitude - 0.2 + 0.4 * double(i % 97) / 97.0 + shift;
            const double lat = kLatitude - 0.1 + 0.2 * double(i % 89) / 89.0;
            return overlaySegment(relative(unitVector(lon, lat), origin), relative(unitVector(lon + 0.01, lat + 0.01), origin));
        },
        id);
    mesh.origin = origin;
    mesh.spatialChunk = true;
    return std::make_shared<const GlobeVectorMesh>(std::move(mesh));
}

// `firstSegments` capsules in the view centre's tile of level 8 followed by
// `nextSegments` in the tile east of it, whole pages of 512 capsules each.
MeshPointer twoTileLayer(const QString& id, std::uint64_t firstSegments, std::uint64_t nextSegments)
{
    const MeshPointer first = lineLayer(id, firstSegments);
    const MeshPointer next = lineLayer(id, nextSegments, 1.4);
    OverlayMesh mesh = capsuleOverlayMesh(
        firstSegments + nextSegments, true,
        [&](std::uint64_t i) {
            return i < firstSegments ? first->vertices.segmentAt(i * 6).value()
                                     : next->vertices.segmentAt((i - firstSegments) * 6).value();
        },
        id);
    mesh.origin = first->origin;
    mesh.spatialChunk = true;
    return std::make_shared<const GlobeVectorMesh>(std::move(mesh));
}

// `count` points around the view centre.
MeshPointer pointLayer(const QString& id, std::uint64_t count)
{
    OverlayMesh mesh = plainOverlayMesh(count, id);
    mesh.origin = unitVector(kLongitude, kLatitude);
    mesh.spatialChunk = true;
    return std::make_shared<const GlobeVectorMesh>(std::move(mesh));
}

// A number of the preparation status text.
std::uint64_t statusValue(const Renderer& renderer, const QString& name)
{
    const QRegularExpression pattern(QStringLiteral("(^| )%1=(\\d+)").arg(name));
    const QRegularExpressionMatch match = pattern.match(renderer.vectorPreparationStatus());
    return match.hasMatch() ? match.captured(2).toULongLong() : ~std::uint64_t(0);
}

class VectorLayersTest : public RuntimeFrameTest {
protected:
    // A window looking down at the layers, its frames over `keys` alone.
    Shown showOver(RuntimeOptions options = bareGlobe())
    {
        const Shown s = show(options);
        if (s.renderer != nullptr) {
            s.renderer->setCamera(lookingAt(kLongitude, kLatitude, 0.02));
            s.renderer->setSelectionHookForTesting([this](std::vector<Key>& selection) { selection = keys; });
        }
        return s;
    }
    // Frames until the layers are prepared and no vector work pends.
    static bool prepared(RuntimeWindow& window, const Renderer& renderer)
    {
        return waitFor(
            [&] {
                if (!renderer.vectorUploadPending() && renderer.vectorBudgetStatus().isEmpty()) {
                    return true;
                }
                window.requestUpdate();
                return false;
            },
            60000);
    }

    std::vector<Key> keys{tileAt(8, kLongitude, kLatitude)};
};

TEST_F(VectorLayersTest, LayersAreDrapedHandedOverAndReusedWholeWhenSetAgain)
{
    const Shown s = showOver();
    ASSERT_NE(s.renderer, nullptr);
    Renderer& renderer = *s.renderer;
    const MeshPointer lines = lineLayer(QStringLiteral("lines"), 700);
    const MeshPointer points = pointLayer(QStringLiteral("points"), 900);
    s.window->setVectorLayers({lines, points});
    EXPECT_TRUE(renderer.vectorUploadPending()) << "pending before the next frame";
    ASSERT_TRUE(prepared(*s.window, renderer));
    EXPECT_EQ(renderer.vectorDrapedVertices(), 700u * 6 + 900u);
    EXPECT_EQ(renderer.vectorCpuReusedVertices(), 0u);
    ASSERT_EQ(Access::overlayCount(renderer), 2u);
    EXPECT_EQ(Access::overlayMesh(renderer, 0), lines.get());
    EXPECT_EQ(Access::overlayMesh(renderer, 1), points.get());
    EXPECT_EQ(statusValue(renderer, QStringLiteral("dirtyRestarts")), 1u);
    EXPECT_TRUE(renderer.vectorPreparationStatus().endsWith(
        QStringLiteral("prepareAttemptVertices[new/cold/noJournal/changed]=5100/0/0/0")));
    EXPECT_EQ(renderer.vectorUploadedVertices(), 700u * 6 + 900u);
    EXPECT_GT(renderer.vectorVerticesDrawn(), 0u);

    // The same meshes, then another publication of the same content.
    const MeshPointer again = std::make_shared<const GlobeVectorMesh>(*lines);
    for (const std::vector<MeshPointer>& list : {std::vector<MeshPointer>{lines, points}, {again, points}}) {
        const std::uint64_t reused = renderer.vectorCpuReusedVertices();
        s.window->setVectorLayers(list);
        ASSERT_TRUE(prepared(*s.window, renderer));
        EXPECT_EQ(renderer.vectorDrapedVertices(), 700u * 6 + 900u) << "nothing draped again";
        EXPECT_EQ(renderer.vectorCpuReusedVertices(), reused + 700u * 6 + 900u);
    }
    EXPECT_EQ(statusValue(renderer, QStringLiteral("dirtyRestarts")), 3u);
    EXPECT_EQ(Access::overlayMesh(renderer, 0), again.get());
    EXPECT_EQ(renderer.vectorUploadedVertices(), 700u * 6 + 900u) << "no buffer made again";

    // A layer left out of the list is retired; an empty list retires all.
    s.window->setVectorLayers({points});
    ASSERT_TRUE(prepared(*s.window, renderer));
    ASSERT_EQ(Access::overlayCount(renderer), 1u);
    EXPECT_EQ(Access::overlayMesh(renderer, 0), points.get());
    s.window->setVectorLayers({});
    ASSERT_TRUE(prepared(*s.window, renderer));
    EXPECT_EQ(Access::overlayCount(renderer), 0u);
    EXPECT_EQ(renderer.lastFrameError(), QString());
}

TEST_F(VectorLayersTest, ATerrainChangeReusesCertifiedLayersAndAnExaggerationChangeDrapesAgain)
{
    const Shown s = showOver();
    ASSERT_NE(s.renderer, nullptr);
    Renderer& renderer = *s.renderer;
    const MeshPointer lines = lineLayer(QStringLiteral("lines"), 600);
    s.window->setVectorLayers({lines});
    ASSERT_TRUE(prepared(*s.window, renderer));
    ASSERT_EQ(renderer.vectorDrapedVertices(), 3600u);
    const std::uint64_t terrainRestarts = statusValue(renderer, QStringLiteral("terrainRestarts"));

    // One more key far from the layer: its tile did not change.
    keys.push_back(tileAt(8, -100.0, -30.0));
    ASSERT_TRUE(waitFor([&] {
        s.window->requestUpdate();
        return statusValue(renderer, QStringLiteral("terrainRestarts")) == terrainRestarts + 1;
    }));
    ASSERT_TRUE(prepared(*s.window, renderer));
    EXPECT_EQ(renderer.vectorTerrainCertificateReuses(), 1u);
    EXPECT_EQ(renderer.vectorDrapedVertices(), 3600u);
    EXPECT_EQ(renderer.vectorCpuReusedVertices(), 3600u);
    std::vector<Key> current = Access::overlay(renderer, 0).terrain.tileKeys;
    const auto byPlace = [](const Key& a, const Key& b) { return std::tie(a.z, a.x, a.y) < std::tie(b.z, b.x, b.y); };
    std::sort(current.begin(), current.end(), byPlace);
    std::sort(keys.begin(), keys.end(), byPlace);
    EXPECT_EQ(current, keys) << "the overlay now stands for the new terrain";

    // Nothing changes: no restart.
    ASSERT_TRUE(drawMore(*s.window, 3));
    EXPECT_EQ(statusValue(renderer, QStringLiteral("terrainRestarts")), terrainRestarts + 1);

    // The layer's own tile goes: its certificate fails and it is draped again.
    keys = {tileAt(7, kLongitude, kLatitude)};
    ASSERT_TRUE(waitFor([&] {
        s.window->requestUpdate();
        return renderer.vectorDrapedVertices() == 7200u;
    }));
    ASSERT_TRUE(prepared(*s.window, renderer));
    EXPECT_EQ(renderer.vectorTerrainCertificateReuses(), 1u);
    EXPECT_TRUE(renderer.vectorPreparationStatus().endsWith(QStringLiteral("=3600/0/0/3600")))
        << renderer.vectorPreparationStatus().toStdString();

    const float before = renderer.terrainExaggeration();
    renderer.adjustTerrain(2.0f);
    ASSERT_NE(renderer.terrainExaggeration(), before);
    ASSERT_TRUE(waitFor([&] {
        s.window->requestUpdate();
        return renderer.vectorDrapedVertices() == 10800u;
    }));
    ASSERT_TRUE(prepared(*s.window, renderer));
    EXPECT_EQ(renderer.vectorTerrainCertificateReuses(), 1u) << "the exaggeration differs";
    EXPECT_EQ(renderer.vectorCpuReusedVertices(), 3600u);
    EXPECT_EQ(renderer.lastFrameError(), QString());
}

TEST_F(VectorLayersTest, EqualPagesOfAChangedLayerAreTakenOverAndTheRestIsDraped)
{
    const Shown s = showOver();
    ASSERT_NE(s.renderer, nullptr);
    Renderer& renderer = *s.renderer;
    s.window->setVectorLayers({lineLayer(QStringLiteral("lines"), 1000)});
    ASSERT_TRUE(prepared(*s.window, renderer));
    ASSERT_EQ(renderer.vectorDrapedVertices(), 6000u);
    const auto firstPage = Access::overlay(renderer, 0).pages.pages.at(0);

    // The first 512 capsules fill the first page and are unchanged.
    const Vec3 origin = unitVector(kLongitude, kLatitude);
    const MeshPointer original = lineLayer(QStringLiteral("lines"), 1000);
    OverlayMesh changed = capsuleOverlayMesh(
        1000, true,
        [&](std::uint64_t i) {
            SegmentRecord segment = original->vertices.segmentAt(i * 6).value();
            if (i >= 512) {
                segment = overlaySegment(relative(unitVector(kLongitude, kLatitude + 0.05), origin),
                    relative(unitVector(kLongitude + 0.01, kLatitude + 0.06), origin));
            }
            return segment;
        },
        QStringLiteral("lines"));
    changed.origin = origin;
    changed.spatialChunk = true;
    s.window->setVectorLayers({std::make_shared<const GlobeVectorMesh>(std::move(changed))});
    ASSERT_TRUE(prepared(*s.window, renderer));
    EXPECT_EQ(renderer.vectorCpuReusedVertices(), 3072u);
    EXPECT_EQ(renderer.vectorDrapedVertices(), 6000u + 6000u - 3072u);
    EXPECT_EQ(Access::overlay(renderer, 0).pages.pages.at(0), firstPage) << "shared, not copied";
    // Not the same content: no overlay matched the changed layer whole.
    EXPECT_TRUE(renderer.vectorPreparationStatus().endsWith(QStringLiteral("=12000/0/0/0")))
        << renderer.vectorPreparationStatus().toStdString();
    EXPECT_EQ(renderer.lastFrameError(), QString());
}

TEST_F(VectorLayersTest, ARestartByATileChangeKeepsThePagesOfTheTilesThatStayed)
{
    const Key east = tileAt(8, kLongitude + 1.4, kLatitude);
    ASSERT_NE(east, keys.front());
    keys.push_back(east);
    const Shown s = showOver();
    ASSERT_NE(s.renderer, nullptr);
    Renderer& renderer = *s.renderer;
    s.window->setVectorLayers({twoTileLayer(QStringLiteral("lines"), 1024, 512)});
    ASSERT_TRUE(prepared(*s.window, renderer));
    ASSERT_EQ(renderer.vectorDrapedVertices(), 9216u);
    const auto& before = Access::overlay(renderer, 0);
    ASSERT_EQ(before.pages.pages.size(), 3u);
    const auto kept = before.pages.pages[0];
    const auto redraped = before.pages.pages[2];

    // The eastern tile leaves the frame: the layer as a whole is no longer
    // vouched for, its two pages on the tile that stayed are.
    keys = {keys.front(), tileAt(8, -100.0, -30.0)};
    const std::uint64_t restarts = statusValue(renderer, QStringLiteral("terrainRestarts"));
    ASSERT_TRUE(waitFor([&] {
        s.window->requestUpdate();
        return statusValue(renderer, QStringLiteral("terrainRestarts")) > restarts;
    }));
    ASSERT_TRUE(prepared(*s.window, renderer));
    EXPECT_EQ(renderer.vectorCpuReusedVertices(), 6144u);
    EXPECT_EQ(renderer.vectorDrapedVertices(), 9216u + 3072u);
    EXPECT_EQ(renderer.vectorTerrainCertificateReuses(), 0u);
    const auto& after = Access::overlay(renderer, 0);
    ASSERT_EQ(after.pages.pages.size(), 3u);
    EXPECT_EQ(after.pages.pages[0], kept) << "shared, not draped again";
    EXPECT_NE(after.pages.pages[2], redraped);
    EXPECT_EQ(after.terrain.tileKeys.size(), 2u);
    EXPECT_EQ(renderer.lastFrameError(), QString());
}

TEST_F(VectorLayersTest, ALayerIsDrawnWhileACameraPathRuns)
{
    // A layer cut from a larger one is handed over alone, a whole layer (as
    // the layer table publishes them) at the generation end.
    for (const bool cut : {true, false}) {
        keys = {tileAt(8, kLongitude, kLatitude)};
        const Shown s = showOver();
        ASSERT_NE(s.renderer, nullptr) << cut;
        Renderer& renderer = *s.renderer;
        // Every frame moves the camera, and every other frame the layer's own
        // tile gives way to its parent: no certificate holds from one frame
        // to the next.
        const std::vector<Key> near = keys;
        const std::vector<Key> far{tileAt(7, kLongitude, kLatitude)};
        std::uint64_t frames = 0;
        std::uint64_t drawnFrames = 0;
        bool running = true;
        renderer.setDrawHookForTesting([&](VkCommandBuffer) {
            if (!running) {
                return;
            }
            ++frames;
            keys = frames % 2 == 0 ? near : far;
            renderer.setCamera(lookingAt(kLongitude + 0.002 * double(frames % 50), kLatitude, 0.02));
            if (Access::overlayCount(renderer) == 1 && !Access::overlay(renderer, 0).pages.pages.empty()) {
                drawnFrames += renderer.vectorVerticesDrawn() > 0 ? 1 : 0;
            }
        });
        auto lines = std::make_shared<GlobeVectorMesh>(*lineLayer(QStringLiteral("lines"), 20000));
        lines->spatialChunk = cut;
        s.window->setVectorLayers({lines});
        ASSERT_TRUE(waitFor([&] {
            s.window->requestUpdate();
            return drawnFrames > 0;
        })) << cut << renderer.vectorPreparationStatus().toStdString();
        EXPECT_EQ(Access::overlayMesh(renderer, 0), lines.get()) << cut;
        EXPECT_LE(renderer.vectorDrapedVertices(), 2u * 120000u) << cut << ": the moves threw nothing away";

        // It stays drawn while the camera goes on moving.
        const std::uint64_t shown = frames;
        const std::uint64_t drawnBefore = drawnFrames;
        ASSERT_TRUE(drawMore(*s.window, 40)) << cut;
        EXPECT_EQ(drawnFrames - drawnBefore, frames - shown) << cut;
        EXPECT_GT(statusValue(renderer, QStringLiteral("prefixResumes")), 0u) << cut;
        EXPECT_GT(statusValue(renderer, QStringLiteral("terrainRestarts")), 10u) << cut;
        EXPECT_LE(renderer.vectorUploadPeakVertices(), 32766u) << cut;

        // Once the camera rests, the drape catches up with the terrain shown.
        running = false;
        renderer.setDrawHookForTesting({});
        ASSERT_TRUE(prepared(*s.window, renderer)) << cut;
        EXPECT_FALSE(Access::overlay(renderer, 0).terrain.mixed) << cut;
        EXPECT_EQ(Access::overlay(renderer, 0).terrain.tileKeys, keys) << cut;
        EXPECT_GT(renderer.vectorVerticesDrawn(), 0u) << cut;
        EXPECT_EQ(renderer.lastFrameError(), QString()) << cut;
        destroyWindows();
    }
}

TEST_F(VectorLayersTest, AnOverlayOutOfViewGoesColdAndIsPreparedAgainWhenSeen)
{
    const Shown s = showOver();
    ASSERT_NE(s.renderer, nullptr);
    Renderer& renderer = *s.renderer;
    const MeshPointer lines = lineLayer(QStringLiteral("lines"), 300);
    s.window->setVectorLayers({lines});
    ASSERT_TRUE(prepared(*s.window, renderer));
    ASSERT_FALSE(Access::overlay(renderer, 0).buffers.empty());

    renderer.setCamera(lookingAt(kLongitude - 180.0, -kLatitude, 0.02));
    ASSERT_TRUE(waitFor([&] {
        s.window->requestUpdate();
        return Access::overlay(renderer, 0).cold;
    }));
    EXPECT_TRUE(Access::overlay(renderer, 0).pages.pages.empty()) << "the CPU pages are released";
    EXPECT_TRUE(Access::overlay(renderer, 0).buffers.empty());
    EXPECT_EQ(Access::overlayMesh(renderer, 0), lines.get()) << "still the layer's overlay";
    ASSERT_TRUE(drawMore(*s.window, 3));
    EXPECT_EQ(renderer.vectorDrapedVertices(), 1800u) << "nothing prepared while out of view";

    renderer.setCamera(lookingAt(kLongitude, kLatitude, 0.02));
    ASSERT_TRUE(waitFor([&] {
        s.window->requestUpdate();
        return renderer.vectorDrapedVertices() == 3600u;
    }));
    ASSERT_TRUE(prepared(*s.window, renderer));
    EXPECT_FALSE(Access::overlay(renderer, 0).cold);
    EXPECT_FALSE(Access::overlay(renderer, 0).pages.pages.empty());
    EXPECT_TRUE(renderer.vectorPreparationStatus().endsWith(QStringLiteral("=1800/1800/0/0")))
        << renderer.vectorPreparationStatus().toStdString();
    EXPECT_EQ(renderer.lastFrameError(), QString());
}

TEST_F(VectorLayersTest, ALargeLayerTakesSeveralFramesAndResumesItsPrefixAfterATerrainChange)
{
    const Shown s = showOver();
    ASSERT_NE(s.renderer, nullptr);
    Renderer& renderer = *s.renderer;
    // An earlier publication of the layer stays drawn until the new one is ready.
    const MeshPointer earlier = pointLayer(QStringLiteral("points"), 10);
    s.window->setVectorLayers({earlier});
    ASSERT_TRUE(prepared(*s.window, renderer));
    ASSERT_EQ(renderer.vectorDrapedVertices(), 10u);
    std::vector<std::uint64_t> progress;
    bool pendingThroughout = true;
    bool earlierShownThroughout = true;
    renderer.setDrawHookForTesting([&](VkCommandBuffer) {
        const std::uint64_t draped = renderer.vectorDrapedVertices() - 10;
        if (progress.empty() || progress.back() != draped) {
            progress.push_back(draped);
            if (draped < 100000) {
                pendingThroughout = pendingThroughout && renderer.vectorUploadPending();
                earlierShownThroughout = earlierShownThroughout && Access::overlayCount(renderer) == 1
                    && Access::overlayMesh(renderer, 0) == earlier.get()
                    && !Access::overlay(renderer, 0).pages.pages.empty();
            }
        }
        if (progress.size() == 2 && keys.size() == 1) {
            keys.push_back(tileAt(8, -100.0, -30.0)); // the next frame restarts
        }
    });
    const MeshPointer large = pointLayer(QStringLiteral("points"), 100000);
    s.window->setVectorLayers({large});
    ASSERT_TRUE(prepared(*s.window, renderer));
    renderer.setDrawHookForTesting({});
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100000u) << "the resumed prefix was not draped again";
    EXPECT_TRUE(earlierShownThroughout);
    ASSERT_EQ(Access::overlayCount(renderer), 1u);
    EXPECT_EQ(Access::overlayMesh(renderer, 0), large.get());
    EXPECT_GE(progress.size(), 4u + (progress.front() == 0 ? 1 : 0));
    for (std::size_t i = 1; i < progress.size(); ++i) {
        EXPECT_LE(progress[i] - progress[i - 1], 32766u);
    }
    EXPECT_TRUE(pendingThroughout);
    EXPECT_LE(renderer.vectorUploadPeakVertices(), 32766u);
    EXPECT_GT(renderer.vectorUploadPeakVertices(), 0u);
    EXPECT_EQ(statusValue(renderer, QStringLiteral("prefixResumes")), 1u);
    EXPECT_EQ(statusValue(renderer, QStringLiteral("terrainRestarts")), 2u) << "the first frame and the new key";
    EXPECT_EQ(renderer.lastFrameError(), QString());
}

TEST_F(VectorLayersTest, ARefusalInTheThirdLayerKeepsItsOldOverlayAndStopsUntilSomethingChanges)
{
    const Shown s = showOver();
    ASSERT_NE(s.renderer, nullptr);
    Renderer& renderer = *s.renderer;
    const std::vector<MeshPointer> old{lineLayer(QStringLiteral("a"), 512), lineLayer(QStringLiteral("b"), 512),
        lineLayer(QStringLiteral("c"), 512)};
    s.window->setVectorLayers(old);
    ASSERT_TRUE(prepared(*s.window, renderer));
    ASSERT_EQ(Access::overlayCount(renderer), 3u);
    const std::uint64_t held = renderer.vectorCpuBytes();
    ASSERT_GT(held, 0u);
    // Room for one more page of a layer beside the three held, not for a
    // layer ten times larger.
    Access::setCpuLimit(renderer, held + held / 3 + 1);
    const std::vector<MeshPointer> next{lineLayer(QStringLiteral("a"), 512, 0.05),
        lineLayer(QStringLiteral("b"), 512, 0.05), lineLayer(QStringLiteral("c"), 5120, 0.05)};
    s.window->setVectorLayers(next);
    ASSERT_TRUE(waitFor([&] {
        s.window->requestUpdate();
        return !renderer.vectorBudgetStatus().isEmpty();
    }));
    EXPECT_EQ(renderer.vectorBudgetStatus(), QString::fromUtf8(kRefusal));
    ASSERT_EQ(Access::overlayCount(renderer), 3u);
    EXPECT_EQ(Access::overlayMesh(renderer, 0), next[0].get());
    EXPECT_EQ(Access::overlayMesh(renderer, 1), next[1].get());
    EXPECT_EQ(Access::overlayMesh(renderer, 2), old[2].get()) << "the old overlay stays drawn";
    EXPECT_FALSE(Access::overlay(renderer, 2).pages.pages.empty());

    const std::uint64_t draped = renderer.vectorDrapedVertices();
    ASSERT_TRUE(drawMore(*s.window, 4));
    EXPECT_EQ(renderer.vectorDrapedVertices(), draped) << "no further work";
    EXPECT_TRUE(renderer.vectorPreparationStatus().contains(QStringLiteral(" building=0 ")));
    EXPECT_EQ(renderer.vectorBudgetStatus(), QString::fromUtf8(kRefusal));

    // A change starts again and clears the text.
    Access::setCpuLimit(renderer, 134217728);
    s.window->setVectorLayers(next);
    ASSERT_TRUE(prepared(*s.window, renderer));
    EXPECT_EQ(Access::overlayMesh(renderer, 2), next[2].get());
    EXPECT_EQ(renderer.lastFrameError(), QString());
}

TEST_F(VectorLayersTest, LayersNotListedAsVisibleReplaceTheOverlaysAllAtOnce)
{
    const Shown s = showOver();
    ASSERT_NE(s.renderer, nullptr);
    Renderer& renderer = *s.renderer;
    const auto hidden = [](const MeshPointer& mesh) {
        auto copy = std::make_shared<GlobeVectorMesh>(*mesh);
        copy->spatialChunk = false;
        return MeshPointer(std::move(copy));
    };
    const std::vector<MeshPointer> layers{
        hidden(lineLayer(QStringLiteral("a"), 100)), hidden(pointLayer(QStringLiteral("b"), 30))};
    s.window->setVectorLayers(layers);
    ASSERT_TRUE(prepared(*s.window, renderer));
    ASSERT_EQ(Access::overlayCount(renderer), 2u);
    EXPECT_EQ(Access::overlayMesh(renderer, 0), layers[0].get());
    EXPECT_EQ(Access::overlayMesh(renderer, 1), layers[1].get());
    EXPECT_EQ(renderer.vectorDrapedVertices(), 630u);
    EXPECT_EQ(Access::overlay(renderer, 0).journal, nullptr) << "journals only serve visible layers";
    // Not reused whole, but page by page.
    s.window->setVectorLayers(layers);
    ASSERT_TRUE(prepared(*s.window, renderer));
    EXPECT_EQ(renderer.vectorDrapedVertices(), 630u);
    EXPECT_EQ(renderer.vectorCpuReusedVertices(), 630u);
    EXPECT_TRUE(renderer.vectorPreparationStatus().endsWith(QStringLiteral("=0/0/0/0")))
        << renderer.vectorPreparationStatus().toStdString();
    EXPECT_EQ(Access::overlayCount(renderer), 2u);
    EXPECT_GT(renderer.vectorVerticesDrawn(), 0u);
    EXPECT_EQ(renderer.lastFrameError(), QString());
}

TEST_F(VectorLayersTest, AGpuBudgetRefusalAtTheHandOverIsReportedAndStopsTheWork)
{
    const char* const refusal = "Vector GPU byte or allocation-count budget reached. Zoom in, hide layers or reduce "
                                "detail; previous coverage may remain.";
    for (const bool visible : {true, false}) {
        RuntimeOptions options = bareGlobe();
        options.vectorGpuAllocationLimit = 0;
        const Shown s = showOver(options);
        ASSERT_NE(s.renderer, nullptr) << visible;
        Renderer& renderer = *s.renderer;
        auto mesh = std::make_shared<GlobeVectorMesh>(*lineLayer(QStringLiteral("lines"), 50));
        mesh->spatialChunk = visible;
        s.window->setVectorLayers({mesh});
        ASSERT_TRUE(waitFor([&] {
            s.window->requestUpdate();
            return !renderer.vectorBudgetStatus().isEmpty();
        })) << visible;
        EXPECT_EQ(renderer.vectorBudgetStatus(), QString::fromUtf8(refusal)) << visible;
        EXPECT_EQ(Access::overlayCount(renderer), 0u) << visible;
        const std::uint64_t draped = renderer.vectorDrapedVertices();
        ASSERT_TRUE(drawMore(*s.window, 3));
        EXPECT_EQ(renderer.vectorDrapedVertices(), draped) << visible;
        EXPECT_FALSE(renderer.vectorUploadPending()) << visible;
        EXPECT_EQ(renderer.lastFrameError(), QString()) << visible;
        destroyWindows();
    }
}

TEST_F(VectorLayersTest, APointOutsideEveryCachedTileWithTerrainOffKeepsItsPosition)
{
    const Shown s = showOver();
    ASSERT_NE(s.renderer, nullptr);
    Renderer& renderer = *s.renderer;
    keys = {tileAt(8, -100.0, -30.0)};
    const MeshPointer points = pointLayer(QStringLiteral("points"), 12);
    s.window->setVectorLayers({points});
    ASSERT_TRUE(prepared(*s.window, renderer));
    ASSERT_EQ(Access::overlayCount(renderer), 1u);
    const auto& overlay = Access::overlay(renderer, 0);
    ASSERT_EQ(overlay.pages.preparedVertexCount(), 12u);
    for (std::uint64_t i = 0; i < 12; ++i) {
        const OverlayVertex v = overlay.pages.pages[0]->vertexAt(i);
        const OverlayVertex source = points->vertices.vertexAt(i);
        EXPECT_EQ(v.position, source.position) << i;
    }
    EXPECT_EQ(overlay.journal, nullptr) << "nothing certifies an undraped layer";
}

TEST_F(VectorLayersTest, ADrapedVertexLiesOnThePlateauTimesTheExaggeration)
{
    RuntimeOptions options = bareGlobe();
    options.terrainEnabled = true;
    const Shown s = showOver(options);
    ASSERT_NE(s.renderer, nullptr);
    Renderer& renderer = *s.renderer;
    keys = {tileAt(14, kLongitude, kLatitude)};
    ASSERT_TRUE(drawMore(*s.window, 2));
    const Key elevation = renderer.tilesForTesting().at(keys.front()).elevKey;
    ElevTile& tile = renderer.elevTilesForTesting()[elevation];
    tile.state = 2;
    tile.pixels = terrariumTestTile([](int, int) { return 500.0; });
    tile.minHeight = 500.0;
    tile.maxHeight = 500.0;
    tile.rangeValid = true;

    const MeshPointer points = pointLayer(QStringLiteral("points"), 1);
    s.window->setVectorLayers({points});
    ASSERT_TRUE(prepared(*s.window, renderer));
    ASSERT_EQ(Access::overlayCount(renderer), 1u);
    const OverlayVertex v = Access::overlay(renderer, 0).pages.pages[0]->vertexAt(0);
    const Vec3 origin = points->origin;
    const Vec3 draped{origin.x + v.position[0], origin.y + v.position[1], origin.z + v.position[2]};
    const double radius = std::sqrt(draped.x * draped.x + draped.y * draped.y + draped.z * draped.z);
    const double height = (radius - 1.0) * kR;
    const std::optional<double> ground = renderer.displayedGroundHeightAt(draped);
    ASSERT_TRUE(ground.has_value());
    EXPECT_NEAR(*ground, 500.0 * renderer.terrainExaggeration(), 1e-3);
    // Float positions relative to the origin resolve about 0.1 m here.
    EXPECT_NEAR(height, *ground, 0.5);
    EXPECT_EQ(renderer.lastFrameError(), QString());
}

TEST_F(VectorLayersTest, ADrapedLineIsDrawnAcrossTheView)
{
    const Shown s = showOver();
    ASSERT_NE(s.renderer, nullptr);
    Renderer& renderer = *s.renderer;
    const Vec3 origin = unitVector(kLongitude, kLatitude);
    const Vec3 a = unitVector(kLongitude - 0.3, kLatitude);
    const Vec3 b = unitVector(kLongitude + 0.3, kLatitude);
    OverlayMesh mesh = capsuleOverlayMesh(
        1, true, [&](std::uint64_t) { return overlaySegment(relative(a, origin), relative(b, origin)); });
    mesh.origin = origin;
    mesh.spatialChunk = true;
    mesh.style.lineWidth = 8.0f;
    s.window->setVectorLayers({std::make_shared<const GlobeVectorMesh>(std::move(mesh))});
    ASSERT_TRUE(prepared(*s.window, renderer));
    ASSERT_EQ(renderer.vectorDrapedVertices(), 6u);
    settle(*s.window);
    const QImage image = grab(*s.window);
    ASSERT_FALSE(image.isNull());
    const QColor line = displayed(*s.window, 250 / 255.0, 20 / 255.0, 20 / 255.0);
    const QVector4D clip = renderer.viewProjection() * QVector4D(float(origin.x), float(origin.y), float(origin.z), 1.0f);
    const int x = int((clip.x() / clip.w() * 0.5 + 0.5) * image.width());
    const int y = int((clip.y() / clip.w() * 0.5 + 0.5) * image.height());
    EXPECT_TRUE(nearColour(at(image, x, y), line, 4)) << at(image, x, y).name().toStdString();
    EXPECT_FALSE(nearColour(at(image, x, y + 25), line, 60)) << "beside the line";
    EXPECT_EQ(renderer.vectorVerticesDrawn(), 6u);
}

} // namespace
