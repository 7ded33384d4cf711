// Vector overlays on a lavapipe device: which pages become pooled GPU
// buffers, the frame's upload allowance, buffers taken over from a resident
// overlay, a full vector budget, retirement, and the pixels the frame draws.

#include "tests/globe/renderer/OverlayTestMeshes.h"
#include "tests/globe/renderer/RuntimeFrameTestSupport.h"

#include "globe/renderer/OverlayPageUpload.h"
#include "globe/vector/VectorImport.h"
#include "globe/vector/VectorLabels.h"
#include "globe/vector/VectorPresentation.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QVulkanDeviceFunctions>
#include <QVulkanInstance>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

// Installs overlays and reads the residency state of a live renderer.
struct VulkanRuntimeRendererVectorAccess {
    using Storage = VulkanRuntimeRenderer::OverlayStorage;
    using Buffer = VulkanRuntimeRenderer::Buffer;

    static Storage& addOverlay(VulkanRuntimeRenderer& r, std::shared_ptr<const GlobeVectorMesh> mesh,
        VectorCpuPages pages, std::shared_ptr<VectorDrawChunks> chunks = nullptr)
    {
        // Overlays of no listed layer: the layer update would retire them.
        r.m_vectorUpdateHeldForTesting = true;
        Storage storage;
        storage.pages = std::move(pages);
        r.m_overlays.push_back(std::move(storage));
        r.m_overlayMeshes.push_back(std::move(mesh));
        r.m_overlayChunks.push_back(std::move(chunks));
        return r.m_overlays.back();
    }
    static Storage& overlay(VulkanRuntimeRenderer& r, std::size_t i) { return r.m_overlays[i]; }
    static void setOverlayMesh(VulkanRuntimeRenderer& r, std::size_t i, std::shared_ptr<const GlobeVectorMesh> mesh)
    {
        r.m_overlayMeshes[i] = std::move(mesh);
    }
    static void setLayers(VulkanRuntimeRenderer& r, std::vector<std::shared_ptr<const GlobeVectorMesh>> layers)
    {
        r.m_vectorLayers = std::move(layers);
    }
    static std::shared_ptr<VectorCpuBudget> cpuBudget(VulkanRuntimeRenderer& r) { return r.m_vectorCpuBudget; }
    static std::uint64_t frameUploads(const VulkanRuntimeRenderer& r) { return r.m_vectorUploadsThisFrame; }
    // What a new frame does to the allowance, without drawing one.
    static void newFrameAllowance(VulkanRuntimeRenderer& r) { r.m_vectorUploadsThisFrame = 0; }
    static const std::set<std::pair<std::uint64_t, std::uint64_t>>& pinned(const VulkanRuntimeRenderer& r)
    {
        return r.m_pinnedOverlayBuffers;
    }
    // Page `page` of overlay `i` again, in vertex form; the capsule buffer
    // is retired.
    static void useVertexForm(VulkanRuntimeRenderer& r, QVulkanWindow& window, std::size_t i, std::size_t page)
    {
        Storage& storage = r.m_overlays[i];
        const std::uint64_t n = storage.pages.table[page].vertexCount;
        Buffer buffer = r.createBuffer(n * 28, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, true, true, false);
        OverlayPageUpload::writeVertices(*storage.pages.pages[page], n, buffer.mapped);
        VkMappedMemoryRange range{};
        range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
        range.memory = buffer.block->memory;
        range.offset = buffer.rangeOffset;
        range.size = buffer.rangeSize;
        window.vulkanInstance()->deviceFunctions(window.device())->vkFlushMappedMemoryRanges(
            window.device(), 1, &range);
        VulkanRuntimeRenderer::RetiredResource retired;
        retired.buffer = storage.buffers[page];
        retired.retiredFrame = r.m_frameCount;
        r.m_retired.push_back(retired);
        storage.buffers[page] = buffer;
    }
};

} // namespace Vantrel3D::GlobeRuntime

namespace {

using namespace Vantrel3D::GlobeRuntime;
using namespace Vantrel3D::GlobeRuntime::Testing;
using Access = VulkanRuntimeRendererVectorAccess;
using Storage = Access::Storage;
using Vantrel3D::SegmentRecord;

const char* const kBudgetText = "Vector GPU byte or allocation-count budget reached. Zoom in, hide layers or reduce "
                                "detail; previous coverage may remain.";

std::shared_ptr<const GlobeVectorMesh> share(OverlayMesh mesh, float alpha = 1.0f)
{
    mesh.style.opacity = alpha;
    return std::make_shared<const GlobeVectorMesh>(std::move(mesh));
}

std::uint64_t residentCount(const Storage& storage)
{
    std::uint64_t count = 0;
    for (const auto& buffer : storage.buffers) {
        count += buffer.buffer != VK_NULL_HANDLE ? 1 : 0;
    }
    return count;
}

class OverlayResidencyTest : public RuntimeFrameTest {
protected:
    std::vector<std::uint64_t> prepare(Renderer& renderer, Storage& storage, const GlobeVectorMesh& mesh,
        bool noAdoption, bool& deferred)
    {
        return renderer.prepareOverlayResidency(storage, mesh, nullptr, noAdoption, deferred);
    }
};

TEST_F(OverlayResidencyTest, DrawAlphaZeroWantsNoPages)
{
    const Shown s = show(bareGlobe());
    ASSERT_NE(s.renderer, nullptr);
    const auto mesh = share(capsuleOverlayMesh(1000, true, smallSegment), 0.0f);
    Storage storage;
    storage.pages = drapedPages(*mesh, true, Access::cpuBudget(*s.renderer));
    bool deferred = false;
    EXPECT_TRUE(prepare(*s.renderer, storage, *mesh, false, deferred).empty());
    EXPECT_FALSE(deferred);
    EXPECT_EQ(residentCount(storage), 0u);
    EXPECT_EQ(storage.buffers.size(), 2u);
    EXPECT_EQ(s.renderer->vectorUploadedVertices(), 0u);
}

TEST_F(OverlayResidencyTest, AllPagesAreUploadedTenFullPagesAFrame)
{
    RuntimeOptions options = bareGlobe();
    options.overlayVisibilityTest = false;
    const Shown s = show(options);
    ASSERT_NE(s.renderer, nullptr);
    settle(*s.window);
    const auto mesh = share(plainOverlayMesh(100000));
    VectorCpuPages pages = drapedPages(*mesh, false, Access::cpuBudget(*s.renderer));
    ASSERT_EQ(pages.pages.size(), 33u);
    // Chunks are given but the view test is off: every page is wanted.
    auto chunks = drawChunks(*mesh, pages);
    std::vector<std::uint64_t> uploads;
    Renderer& renderer = *s.renderer;
    renderer.setDrawHookForTesting([&](VkCommandBuffer) {
        if (Access::frameUploads(renderer) != 0) {
            uploads.push_back(Access::frameUploads(renderer));
        }
    });
    Access::addOverlay(renderer, mesh, std::move(pages), chunks);
    ASSERT_TRUE(waitFor([&] { return renderer.vectorUploadedVertices() == 100000 || (s.window->requestUpdate(), false); }));
    renderer.setDrawHookForTesting({});
    // The short last page still fits beside ten full ones in the first frame.
    EXPECT_EQ(uploads, (std::vector<std::uint64_t>{30720 + 1696, 30720, 30720, 6144}));
    EXPECT_EQ(residentCount(Access::overlay(renderer, 0)), 33u);
    EXPECT_EQ(renderer.vectorChunksTotal(), 33u);
    EXPECT_EQ(renderer.vectorChunksDrawn(), 33u);
    EXPECT_EQ(renderer.vectorResidentBytes(), 100000u * 28u);
    EXPECT_EQ(renderer.vectorCacheHits(), 0u) << "a page wanted again in the next frame is no hit";
    EXPECT_EQ(renderer.lastFrameError(), QString());
}

TEST_F(OverlayResidencyTest, EqualPagesOfTheSameLayerAreAdoptedOnce)
{
    const Shown s = show(bareGlobe());
    ASSERT_NE(s.renderer, nullptr);
    Renderer& renderer = *s.renderer;
    const auto budget = Access::cpuBudget(renderer);
    const auto made = [&](const QString& key, const Vec3& origin, bool changed) {
        OverlayMesh mesh = capsuleOverlayMesh(1200, false, smallSegment, key);
        mesh.origin = origin;
        if (changed) {
            for (qsizetype block = 0; block < 3; ++block) {
                mesh.vertices.mutableChunk(block).records[0].color[0] ^= 1;
            }
        }
        return share(std::move(mesh));
    };
    const Vec3 origin{1.0, 0.0, 0.0};
    const auto resident = made(QStringLiteral("lines"), origin, false);
    Storage& held = Access::addOverlay(renderer, resident, drapedPages(*resident, false, budget));
    bool deferred = false;
    ASSERT_EQ(prepare(renderer, held, *resident, true, deferred).size(), 3u);
    ASSERT_EQ(residentCount(held), 3u);

    struct Case {
        const char* name;
        std::shared_ptr<const GlobeVectorMesh> mesh;
        bool adopted;
    };
    const Case cases[] = {
        {"another layer", made(QStringLiteral("roads"), origin, false), false},
        {"another origin", made(QStringLiteral("lines"), Vec3{1.0, 0.0, 1e-9}, false), false},
        {"every page changed", made(QStringLiteral("lines"), origin, true), false},
        {"the same layer again", made(QStringLiteral("lines"), origin, false), true},
        {"a second taker", made(QStringLiteral("lines"), origin, false), false},
    };
    for (const Case& c : cases) {
        Access::newFrameAllowance(renderer);
        const std::uint64_t before = renderer.vectorUploadedVertices();
        Storage storage;
        storage.pages = drapedPages(*c.mesh, false, budget);
        deferred = false;
        EXPECT_EQ(prepare(renderer, storage, *c.mesh, false, deferred).size(), 3u) << c.name;
        EXPECT_FALSE(deferred) << c.name;
        if (c.adopted) {
            EXPECT_EQ(residentCount(storage), 0u) << c.name;
            EXPECT_EQ(renderer.vectorUploadedVertices(), before) << c.name;
            for (std::uint64_t p = 0; p < 3; ++p) {
                EXPECT_EQ(storage.adoptions[p].overlay, 0u) << c.name;
                EXPECT_EQ(storage.adoptions[p].buffer, p) << c.name;
                EXPECT_EQ(Access::pinned(renderer).count({0, p}), 1u) << c.name;
            }
        } else {
            EXPECT_EQ(residentCount(storage), 3u) << c.name;
            EXPECT_EQ(renderer.vectorUploadedVertices(), before + 7200) << c.name;
            for (const auto& adoption : storage.adoptions) {
                EXPECT_EQ(adoption.overlay, Storage::noOverlay) << c.name;
            }
        }
        renderer.retireOverlay(storage);
    }
    EXPECT_EQ(Access::pinned(renderer).size(), 3u);
}

TEST_F(OverlayResidencyTest, CapsulePagesTakeAThirdOfTheirVertexForm)
{
    const Shown s = show(bareGlobe());
    ASSERT_NE(s.renderer, nullptr);
    Renderer& renderer = *s.renderer;
    OverlayMesh labelled = capsuleOverlayMesh(512, true, smallSegment);
    labelled.labelRecords.push_back({0, 6, QRectF(-4, -4, 8, 8), QStringLiteral("a")});
    struct Case {
        const char* name;
        std::shared_ptr<const GlobeVectorMesh> mesh;
        bool withSource;
        bool capsules;
    };
    const Case cases[] = {
        {"sealed segments", share(capsuleOverlayMesh(512, true, smallSegment)), true, true},
        {"six-corner runs", share(capsuleOverlayMesh(512, false, smallSegment)), false, true},
        {"a mesh with labels", share(std::move(labelled)), true, false},
    };
    std::uint64_t capsuleRange = 0;
    for (const Case& c : cases) {
        Access::newFrameAllowance(renderer);
        Storage storage;
        storage.pages = drapedPages(*c.mesh, c.withSource, Access::cpuBudget(renderer));
        bool deferred = false;
        prepare(renderer, storage, *c.mesh, true, deferred);
        ASSERT_EQ(residentCount(storage), 1u) << c.name;
        const auto& buffer = storage.buffers[0];
        EXPECT_EQ(buffer.capsules, c.capsules) << c.name;
        EXPECT_EQ(buffer.lastUsedFrame, renderer.frameCount()) << c.name;
        const auto* bytes = static_cast<const unsigned char*>(buffer.mapped);
        if (c.capsules) {
            capsuleRange = buffer.rangeSize;
            EXPECT_GE(buffer.rangeSize, 512u * 56u) << c.name;
            for (std::uint64_t i = 0; i < 512; ++i) {
                const SegmentRecord expected = smallSegment(i);
                ASSERT_EQ(std::memcmp(bytes + i * 56, &expected, 56), 0) << c.name << " capsule " << i;
            }
        } else {
            EXPECT_EQ(buffer.rangeSize, 3 * capsuleRange) << c.name;
            for (std::uint64_t i = 0; i < 3072; ++i) {
                const auto expected = c.mesh->vertices.vertexAt(i);
                ASSERT_EQ(std::memcmp(bytes + i * 28, &expected, 28), 0) << c.name << " vertex " << i;
            }
        }
        renderer.retireOverlay(storage);
    }
}

TEST_F(OverlayResidencyTest, AFullBudgetDefersWhileBuffersCanBeEvicted)
{
    RuntimeOptions options = bareGlobe();
    options.vectorGpuBudgetBytes = 40000; // one 3072-vertex capsule page
    const Shown s = show(options);
    ASSERT_NE(s.renderer, nullptr);
    Renderer& renderer = *s.renderer;
    const auto budget = Access::cpuBudget(renderer);
    OverlayMesh oldMesh = capsuleOverlayMesh(512, true, smallSegment, QStringLiteral("old"));
    const auto old = share(oldMesh);
    Storage& held = Access::addOverlay(renderer, old, drapedPages(*old, true, budget));
    ASSERT_TRUE(waitFor([&] { return residentCount(held) == 1 || (s.window->requestUpdate(), false); }));
    // Hidden now: its buffer protects nothing.
    Access::setOverlayMesh(renderer, 0, share(oldMesh, 0.0f));
    const auto fresh = share(capsuleOverlayMesh(512, true, smallSegment, QStringLiteral("new")));
    Access::addOverlay(renderer, fresh, drapedPages(*fresh, true, budget));
    ASSERT_TRUE(drawMore(*s.window, 1));
    EXPECT_EQ(renderer.vectorEvictions(), 1u);
    EXPECT_EQ(residentCount(Access::overlay(renderer, 0)), 0u);
    EXPECT_EQ(residentCount(Access::overlay(renderer, 1)), 0u) << "deferred until the evicted memory is back";
    EXPECT_EQ(renderer.lastFrameError(), QString());
    // A later frame, once the evicted memory is back, makes the page resident.
    EXPECT_TRUE(waitFor([&] {
        return residentCount(Access::overlay(renderer, 1)) == 1 || (s.window->requestUpdate(), false);
    }));
    EXPECT_EQ(renderer.vectorEvictions(), 1u);
    EXPECT_EQ(renderer.lastFrameError(), QString());
}

TEST_F(OverlayResidencyTest, ABudgetWithNothingToFreeThrows)
{
    struct Case {
        const char* name;
        std::uint64_t bytes;
        std::uint64_t allocations;
    };
    for (const Case& c : {Case{"bytes", 16384, 1024}, Case{"allocations", 1u << 26, 0}}) {
        RuntimeOptions options = bareGlobe();
        options.vectorGpuBudgetBytes = c.bytes;
        options.vectorGpuAllocationLimit = c.allocations;
        const Shown s = show(options);
        ASSERT_NE(s.renderer, nullptr) << c.name;
        const auto mesh = share(capsuleOverlayMesh(600, true, smallSegment));
        Storage storage;
        storage.pages = drapedPages(*mesh, true, Access::cpuBudget(*s.renderer));
        bool deferred = false;
        try {
            prepare(*s.renderer, storage, *mesh, true, deferred);
            ADD_FAILURE() << c.name;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), kBudgetText) << c.name;
        }
        EXPECT_FALSE(deferred) << c.name;
        EXPECT_EQ(residentCount(storage), 0u) << c.name;
        destroyWindows();
    }
}

TEST_F(OverlayResidencyTest, RetiredOverlaysLeaveThroughTheQueue)
{
    const Shown s = show(bareGlobe());
    ASSERT_NE(s.renderer, nullptr);
    Renderer& renderer = *s.renderer;
    const std::uint64_t cpuBefore = renderer.vectorCpuBytes();
    const auto mesh = share(capsuleOverlayMesh(1200, true, smallSegment));
    Storage storage;
    storage.pages = drapedPages(*mesh, true, Access::cpuBudget(renderer));
    bool deferred = false;
    prepare(renderer, storage, *mesh, true, deferred);
    ASSERT_EQ(residentCount(storage), 3u);
    EXPECT_GT(renderer.vectorCpuBytes(), cpuBefore);
    const std::size_t queued = renderer.retiredForTesting().size();
    renderer.retireOverlay(storage);
    ASSERT_EQ(renderer.retiredForTesting().size(), queued + 3);
    EXPECT_EQ(renderer.retiredForTesting().back().retiredFrame, renderer.frameCount());
    EXPECT_TRUE(storage.buffers.empty());
    EXPECT_TRUE(storage.pages.pages.empty());
    EXPECT_FALSE(storage.cold);
    EXPECT_EQ(renderer.vectorCpuBytes(), cpuBefore);
    const std::uint64_t blocks = renderer.vectorAllocatedBytes();
    EXPECT_GT(blocks, 0u) << "frames in flight may still read them";
    ASSERT_TRUE(drawMore(*s.window, 4));
    EXPECT_EQ(renderer.vectorAllocatedBytes(), 0u);
}

TEST_F(OverlayResidencyTest, ColdOverlaysAreVisibleOnlyWhenListedAndShown)
{
    RuntimeOptions options = bareGlobe();
    options.overlayVisibilityTest = false;
    const Shown s = show(options);
    ASSERT_NE(s.renderer, nullptr);
    Renderer& renderer = *s.renderer;
    const auto warm = share(plainOverlayMesh(6, QStringLiteral("warm")));
    const auto cold = share(plainOverlayMesh(6, QStringLiteral("cold")));
    const auto hidden = share(plainOverlayMesh(6, QStringLiteral("hidden")), 0.0f);
    const auto unlisted = share(plainOverlayMesh(6, QStringLiteral("unlisted")));
    Access::addOverlay(renderer, warm, VectorCpuPages{});
    for (const auto& mesh : {cold, hidden, unlisted}) {
        Access::addOverlay(renderer, mesh, VectorCpuPages{}).cold = true;
    }
    // Listed by id: a later publication of the same layer.
    Access::setLayers(renderer, {warm, share(plainOverlayMesh(6, QStringLiteral("cold"))), hidden});
    EXPECT_FALSE(renderer.coldOverlayVisible(0));
    EXPECT_TRUE(renderer.coldOverlayVisible(1));
    EXPECT_FALSE(renderer.coldOverlayVisible(2));
    EXPECT_FALSE(renderer.coldOverlayVisible(3));
    EXPECT_FALSE(renderer.coldOverlayVisible(4));
}



// ---- The frame's overlay draws ----

class OverlayDrawTest : public OverlayResidencyTest {
protected:
    // A line across the view centre at longitude 0, latitude 0.
    static std::shared_ptr<const GlobeVectorMesh> lineMesh(Vec3& a, Vec3& b)
    {
        const Vec3 origin = unitVector(0.0, 0.0);
        a = unitVector(-0.3, -0.05);
        b = unitVector(0.3, 0.05);
        const auto relative = [&](const Vec3& p) {
            return std::array<float, 3>{float(p.x - origin.x), float(p.y - origin.y), float(p.z - origin.z)};
        };
        OverlayMesh mesh = capsuleOverlayMesh(
            1, true, [&](std::uint64_t) { return overlaySegment(relative(a), relative(b)); });
        mesh.origin = origin;
        mesh.style.lineWidth = 6.0f;
        return share(std::move(mesh));
    }
    static QPointF screenPoint(const Renderer& renderer, const Vec3& p, QSize size)
    {
        const QVector4D clip = renderer.viewProjection() * QVector4D(float(p.x), float(p.y), float(p.z), 1.0f);
        return {(clip.x() / clip.w() * 0.5 + 0.5) * size.width(), (clip.y() / clip.w() * 0.5 + 0.5) * size.height()};
    }
};

TEST_F(OverlayDrawTest, CapsuleAndVertexFormsColourTheSamePixels)
{
    const Shown s = show(bareGlobe(), 200, 150);
    ASSERT_NE(s.renderer, nullptr);
    Renderer& renderer = *s.renderer;
    renderer.setCamera(lookingAt(0.0, 0.0, 0.02));
    Vec3 a;
    Vec3 b;
    const auto mesh = lineMesh(a, b);
    Access::addOverlay(renderer, mesh, drapedPages(*mesh, true, Access::cpuBudget(renderer)));
    settle(*s.window);
    ASSERT_EQ(residentCount(Access::overlay(renderer, 0)), 1u);
    ASSERT_TRUE(Access::overlay(renderer, 0).buffers[0].capsules);
    const QImage capsules = grab(*s.window);

    Access::useVertexForm(renderer, *s.window, 0, 0);
    renderer.setCamera(lookingAt(0.0, 0.0, 0.02));
    settle(*s.window);
    ASSERT_FALSE(Access::overlay(renderer, 0).buffers[0].capsules);
    const QImage vertices = grab(*s.window);
    ASSERT_EQ(capsules.size(), vertices.size());
    EXPECT_EQ(renderer.vectorVerticesDrawn(), 6u);
    EXPECT_EQ(renderer.lastFrameError(), QString());

    const QSize size = capsules.size();
    const QPointF pa = screenPoint(renderer, a, size);
    const QPointF pb = screenPoint(renderer, b, size);
    ASSERT_GT(std::hypot(pb.x() - pa.x(), pb.y() - pa.y()), 60.0) << "the line crosses the view";
    const QColor line = displayed(*s.window, 250 / 255.0, 20 / 255.0, 20 / 255.0);
    const QPointF along = (pb - pa) / std::hypot(pb.x() - pa.x(), pb.y() - pa.y());
    const QPointF normal(-along.y(), along.x());
    for (double t : {0.1, 0.3, 0.5, 0.7, 0.9}) {
        const QPointF on = pa + (pb - pa) * t;
        const QPointF off = on + normal * 15.0;
        EXPECT_TRUE(nearColour(at(capsules, int(on.x()), int(on.y())), line, 4)) << "on the line at " << t;
        EXPECT_FALSE(nearColour(at(capsules, int(off.x()), int(off.y())), line, 60)) << "beside it at " << t;
    }
    int differing = 0;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            differing += nearColour(at(capsules, x, y), at(vertices, x, y), 1) ? 0 : 1;
        }
    }
    EXPECT_EQ(differing, 0);
}

TEST_F(OverlayDrawTest, ALabelIsDrawnAndCountedOnlyWhereItsFootprintFits)
{
    const Shown s = show(bareGlobe(), 200, 150);
    ASSERT_NE(s.renderer, nullptr);
    Renderer& renderer = *s.renderer;
    Vec3 a;
    Vec3 b;
    const auto line = lineMesh(a, b);
    // The label of the line at its middle, in a mesh of its own.
    VectorRenderMesh labels;
    const Vec3 anchor = unitVector(0.0, 0.0);
    labels.origin = anchor;
    appendVectorLabel(labels, anchor, QStringLiteral("Label"), 16, QColor(255, 255, 0));
    ASSERT_EQ(labels.labelRecords.size(), 1u);
    const QRectF footprint = labels.labelRecords[0].placement;
    const auto labelVertices = unsigned(labels.vertices.vertexCount);
    ASSERT_GT(labelVertices, 0u);
    s.window->setVectorLayers({line, std::make_shared<const GlobeVectorMesh>(std::move(labels))});

    struct Case {
        const char* name;
        double longitude; // of the camera target
        bool fits;
    };
    // Half a degree west, the anchor is 80 pixels right of the centre: on
    // screen, but the label would run past the window's edge.
    for (const Case& c : {Case{"centred", 0.0, true}, Case{"near the right edge", -0.5, false}}) {
        renderer.setCamera(lookingAt(c.longitude, 0.0, 0.02));
        settle(*s.window);
        const QImage image = grab(*s.window);
        const QPointF point = screenPoint(renderer, anchor, image.size());
        ASSERT_TRUE(QRectF(0, 0, image.width(), image.height()).contains(point)) << c.name;
        const QRectF placed = footprint.translated(point).adjusted(-2, -2, 2, 2);
        ASSERT_EQ(QRectF(0, 0, image.width(), image.height()).contains(placed), c.fits) << c.name;
        const QColor glyph = displayed(*s.window, 1.0, 1.0, 0.0);
        int inside = 0;
        int outside = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (nearColour(at(image, x, y), glyph, 8)) {
                    (placed.contains(QPointF(x + 0.5, y + 0.5)) ? inside : outside) += 1;
                }
            }
        }
        EXPECT_EQ(outside, 0) << c.name;
        if (c.fits) {
            EXPECT_GT(inside, 20) << c.name << ": glyph pixels";
        } else {
            EXPECT_EQ(inside, 0) << c.name;
        }
        // The line's capsule always, the label's vertices only when drawn.
        EXPECT_EQ(renderer.vectorVerticesDrawn(), 6u + (c.fits ? labelVertices : 0u)) << c.name;
        EXPECT_EQ(renderer.lastFrameError(), QString()) << c.name;
    }
}

TEST_F(OverlayDrawTest, AFilledPolygonLayerColoursItsInsideAndNotTheGapsBetween)
{
    // Three squares of 0.05 degrees, 0.05 degrees apart, as a Shapefile
    // written from GeoJSON with ogr2ogr. Around (0, 0), where the flat
    // globe's coarse tile and the sphere meet, so that draping keeps them in
    // place.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const double west[] = {-0.125, -0.025, 0.075};
    const double south = -0.025;
    const double size = 0.05;
    QStringList features;
    for (int i = 0; i < 3; ++i) {
        const double e = west[i] + size;
        const double n = south + size;
        features.append(QStringLiteral("{\"type\":\"Feature\",\"properties\":{\"name\":\"s%1\"},\"geometry\":"
                                       "{\"type\":\"Polygon\",\"coordinates\":[[[%2,%3],[%4,%3],[%4,%5],[%2,%5],[%2,%3]]]}}")
                            .arg(i)
                            .arg(west[i])
                            .arg(south)
                            .arg(e)
                            .arg(n));
    }
    const QString json = folder.filePath(QStringLiteral("squares.geojson"));
    QFile file(json);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("{\"type\":\"FeatureCollection\",\"features\":[%1]}").arg(features.join(QLatin1Char(','))).toUtf8());
    file.close();
    const QString shapes = folder.filePath(QStringLiteral("squares.shp"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("ogr2ogr"), {QStringLiteral("-f"), QStringLiteral("ESRI Shapefile"), shapes, json}), 0);

    // Imported and presented as a host's style asks.
    const std::atomic<bool> cancel{false};
    VectorImportResult layer = importVector(shapes, 0, QString(), cancel, QJsonObject(), {}, nullptr, nullptr, nullptr);
    ASSERT_TRUE(layer.error.isEmpty()) << layer.error.toStdString();
    ASSERT_TRUE(layer.mesh);
    const std::uint64_t outlineVertices = layer.mesh->vertices.vertexCount;
    QString error;
    ASSERT_TRUE(applyVectorPresentation(layer, QJsonObject{{QStringLiteral("fill"), true}, {QStringLiteral("baseColor"), QStringLiteral("#00ff00")}}, error, &cancel,
        VectorLabelBudget{1000, 1000000}, VectorPresentationMode::Build, false))
        << error.toStdString();
    ASSERT_GT(layer.mesh->vertices.vertexCount, outlineVertices);

    const Shown s = show(bareGlobe(), 200, 150);
    ASSERT_NE(s.renderer, nullptr);
    Renderer& renderer = *s.renderer;
    s.window->setVectorLayers({layer.mesh});
    renderer.setCamera(lookingAt(0.0, 0.0, 0.005));
    ASSERT_TRUE(waitFor([&] {
        s.window->requestUpdate();
        return renderer.vectorVerticesDrawn() == layer.mesh->vertices.vertexCount;
    }));
    settle(*s.window);
    const QImage image = grab(*s.window);
    const QColor fill = displayed(*s.window, 0.0, 1.0, 0.0);
    for (int i = 0; i < 3; ++i) {
        const QPointF inside = screenPoint(renderer, unitVector(west[i] + size / 2, south + size / 2), image.size());
        EXPECT_TRUE(nearColour(at(image, int(inside.x()), int(inside.y())), fill, 4)) << "inside square " << i;
    }
    for (double gap : {-0.05, 0.05}) {
        const QPointF outside = screenPoint(renderer, unitVector(gap, south + size / 2), image.size());
        EXPECT_FALSE(nearColour(at(image, int(outside.x()), int(outside.y())), fill, 60)) << "between at " << gap;
    }
    EXPECT_EQ(renderer.lastFrameError(), QString());
}

TEST_F(OverlayDrawTest, PanChurnEvictsWithinTheBudget)
{
    RuntimeOptions options = bareGlobe();
    // Room for four of the 24 pages.
    options.vectorGpuBudgetBytes = 4 * 28672 + 4096;
    const Shown s = show(options);
    ASSERT_NE(s.renderer, nullptr);
    Renderer& renderer = *s.renderer;
    // Page k holds 512 short segments near longitude 5k - 60 on the equator.
    const Vec3 origin = unitVector(0.0, 0.0);
    OverlayMesh built = capsuleOverlayMesh(24 * 512, true, [&](std::uint64_t i) {
        const double longitude = 5.0 * double(i / 512) - 60.0 + double(i % 512) * 0.0004;
        const Vec3 p = unitVector(longitude, 0.0);
        const Vec3 q = unitVector(longitude + 0.0003, 0.0002);
        return overlaySegment({float(p.x - origin.x), float(p.y - origin.y), float(p.z - origin.z)},
            {float(q.x - origin.x), float(q.y - origin.y), float(q.z - origin.z)});
    });
    built.origin = origin;
    const auto mesh = share(std::move(built));
    VectorCpuPages pages = drapedPages(*mesh, true, Access::cpuBudget(renderer));
    ASSERT_EQ(pages.pages.size(), 24u);
    auto chunks = drawChunks(*mesh, pages);
    Access::addOverlay(renderer, mesh, std::move(pages), chunks);
    std::uint64_t mostResident = 0;
    for (int frame = 0; frame < 200; ++frame) {
        renderer.setCamera(lookingAt(-60.0 + 0.3 * frame, 0.0, 0.02));
        ASSERT_TRUE(drawMore(*s.window, 1)) << frame;
        mostResident = std::max(mostResident, residentCount(Access::overlay(renderer, 0)));
    }
    settle(*s.window);
    EXPECT_GT(renderer.vectorEvictions(), 5u);
    EXPECT_LE(mostResident, 4u);
    EXPECT_LE(renderer.vectorPeakAllocatedBytes(), options.vectorGpuBudgetBytes);
    EXPECT_GT(renderer.vectorUploadedVertices(), 8u * 3072u);
    EXPECT_EQ(renderer.lastFrameError(), QString());
    EXPECT_EQ(validationErrors(), 0);
}

} // namespace
