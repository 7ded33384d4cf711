// Viewport completion: which layer takes a query result, the refusals that
// keep the previous view, the first page replacing the layer's content and
// later pages appended, ending in the status texts of each kind of content.

#include "globe/cells/VectorViewportCompletion.h"

#include "globe/cells/FrameIntervalStats.h"
#include "globe/cells/VectorLayerState.h"
#include "globe/vector/VectorPageMerge.h"
#include "globe/vector/VectorSourceSession.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <limits>

namespace Vantrel3D::GlobeRuntime {
namespace {

using Completion = VectorViewportCompletionResult;

// One keyed feature per three vertices, so that the mesh cuts into spatial
// pages; or plain vertices.
std::shared_ptr<VectorRenderMesh> completionMesh(int vertices, bool keyed = true)
{
    auto mesh = std::make_shared<VectorRenderMesh>();
    mesh->meshKey = QStringLiteral("layer");
    for (int i = 0; keyed && i + 3 <= vertices; i += 3) {
        mesh->features.append({static_cast<std::uint32_t>(i), 3, QStringLiteral("l"), QString::number(i), false,
            QStringLiteral("c1")});
    }
    for (int i = 0; i < vertices; ++i) {
        GlobeRenderVertex<GlobeVectorVertexTag> vertex;
        vertex.position = {static_cast<float>(i) * 1e-6f, 0.0f, 0.0f};
        vertex.color = {10, 20, 30};
        vertex.kind = 0;
        mesh->vertices.appendVertex(vertex);
    }
    mesh->primaryVertexCount = static_cast<std::uint32_t>(vertices);
    return mesh;
}

// A streamed layer of `session` showing a first page of 256 records.
VectorLayerState completionLayer(const std::shared_ptr<VectorSourceSession>& session)
{
    VectorLayerState layer;
    layer.viewportStreaming = true;
    layer.layerId = QStringLiteral("layer-1");
    layer.plannedViewKey = QStringLiteral("v");
    layer.loadedViewKey = QStringLiteral("v");
    layer.status = QStringLiteral("before");
    layer.result.name = QStringLiteral("points");
    layer.result.settings = QJsonObject{{QStringLiteral("autoViewport"), true}};
    layer.result.session = session;
    layer.result.mesh = completionMesh(3);
    layer.result.mesh->style = VectorRenderMesh::Style{3.0f, 7.0f, 0.5f, 0};
    layer.result.recordCount = 256;
    layer.result.nextOffset = 256;
    layer.result.totalRecords = -1;
    layer.result.hasMore = true;
    return layer;
}

// The next page of that layer's query.
VectorImportResult nextPage(const VectorLayerState& layer, int vertices)
{
    VectorImportResult page;
    page.session = layer.result.session;
    page.mesh = completionMesh(vertices);
    page.pageOffset = layer.result.nextOffset;
    page.nextOffset = page.pageOffset + vertices;
    page.recordCount = vertices;
    page.totalRecords = -1;
    return page;
}

std::shared_ptr<GeographicDensityGrid> densityGrid(std::uint64_t count)
{
    auto grid = std::make_shared<GeographicDensityGrid>(8, 64, GeographicDensityGrid::Admission());
    grid->add(11.0, 46.0, count);
    return grid;
}

class VectorViewportCompletionTest : public ::testing::Test {
protected:
    std::shared_ptr<VectorSourceSession> session = std::make_shared<VectorSourceSession>(nullptr);
    std::shared_ptr<VectorSourceSession> other = std::make_shared<VectorSourceSession>(nullptr);
};

TEST_F(VectorViewportCompletionTest, DroppedResultsOnlyLetTheSessionsLayersPlanAgain)
{
    struct Case {
        const char* name;
        bool cancelled;
        bool discard;
        QString current;
    };
    const Case cases[] = {
        {"cancelled", true, false, QStringLiteral("v")},
        {"discarded", false, true, QStringLiteral("v")},
        {"another view", false, false, QStringLiteral("w")},
    };
    for (const Case& c : cases) {
        std::vector<VectorLayerState> layers;
        layers.push_back(completionLayer(session));
        layers.push_back(completionLayer(other));
        layers.push_back(completionLayer(session));
        layers[2].viewportStreaming = false; // still the session's layer
        const auto mesh = layers[0].result.mesh;
        const Completion done = completeVectorViewport(layers, nextPage(layers[0], 6), session, QStringLiteral("v"),
            c.current, c.cancelled, c.discard, nullptr);
        EXPECT_EQ(done.outcome, Completion::NotApplied) << c.name;
        EXPECT_FALSE(done.morePages) << c.name;
        EXPECT_TRUE(layers[0].plannedViewKey.isEmpty()) << c.name;
        EXPECT_EQ(layers[1].plannedViewKey, QStringLiteral("v")) << c.name;
        EXPECT_TRUE(layers[2].plannedViewKey.isEmpty()) << c.name;
        EXPECT_EQ(layers[0].result.mesh, mesh) << c.name;
        EXPECT_EQ(layers[0].status, QStringLiteral("before")) << c.name;
    }
}

TEST_F(VectorViewportCompletionTest, OnlyTheFirstStreamingLayerOfTheSessionTakesAResult)
{
    std::vector<VectorLayerState> layers;
    layers.push_back(completionLayer(session));
    layers[0].result.settings = QJsonObject{}; // no "autoViewport"
    layers.push_back(completionLayer(other));
    EXPECT_EQ(completeVectorViewport(layers, nextPage(layers[0], 6), session, QStringLiteral("v"), QStringLiteral("v"),
                  false, false, nullptr)
                  .outcome,
        Completion::NotApplied);
    EXPECT_EQ(layers[0].status, QStringLiteral("before"));
    EXPECT_EQ(layers[1].status, QStringLiteral("before"));

    layers.push_back(completionLayer(session));
    layers.push_back(completionLayer(session));
    const Completion done = completeVectorViewport(
        layers, nextPage(layers[2], 6), session, QStringLiteral("v"), QStringLiteral("v"), false, false, nullptr);
    EXPECT_EQ(done.outcome, Completion::Applied);
    EXPECT_EQ(layers[2].result.recordCount, 262);
    EXPECT_EQ(layers[3].result.recordCount, 256);
    EXPECT_EQ(layers[3].status, QStringLiteral("before"));
}

TEST_F(VectorViewportCompletionTest, RefusalsKeepThePreviousViewAndSayWhy)
{
    // Meshes of 72 MB each: one fits a page, two do not. Pages carry them
    // as their base and label meshes, beside an empty mesh that needs no
    // presentation.
    static const std::shared_ptr<VectorRenderMesh> bigA = completionMesh(2'600'001, false);
    static const std::shared_ptr<VectorRenderMesh> bigB = completionMesh(2'600'001, false);
    struct Case {
        const char* name;
        std::function<void(VectorLayerState&, VectorImportResult&)> change;
        QString status;
    };
    const Case cases[] = {
        {"import error", [](VectorLayerState&, VectorImportResult& p) { p.error = QStringLiteral("Disk gone."); },
            QStringLiteral("Area load failed: Disk gone. Previous view retained.")},
        {"no page mesh", [](VectorLayerState&, VectorImportResult& p) { p.mesh.reset(); },
            QStringLiteral("Viewport mesh is missing; previous view retained.")},
        {"no layer mesh", [](VectorLayerState& l, VectorImportResult&) { l.result.mesh.reset(); },
            QStringLiteral("Viewport mesh is missing; previous view retained.")},
        {"page of another view", [](VectorLayerState& l, VectorImportResult&) { l.loadedViewKey = QStringLiteral("u"); },
            QStringLiteral("Partial viewport: page belongs to a different view.")},
        {"noncontiguous page", [](VectorLayerState&, VectorImportResult& p) { p.pageOffset = 300; },
            QStringLiteral("Partial viewport: Stale or noncontiguous vector page.")},
        {"page over the payload budget",
            [&](VectorLayerState&, VectorImportResult& p) {
                p.mesh = std::make_shared<VectorRenderMesh>();
                p.baseMesh = bigA;
                p.labelMesh = bigB;
            },
            QStringLiteral("Viewport page exceeds retained-payload budget; previous coverage retained.")},
        {"assembled result over the payload budget",
            [&](VectorLayerState& l, VectorImportResult& p) {
                // The page's base mesh shares the layer's vertex blocks, yet
                // counts in both.
                p.mesh = std::make_shared<VectorRenderMesh>();
                p.baseMesh = std::make_shared<VectorRenderMesh>(*bigA);
                l.result.baseMesh = bigA;
            },
            QStringLiteral(
                "Partial viewport: Viewport retained-payload budget reached; zoom in. Loaded pages remain visible.")},
        {"density count overflow",
            [](VectorLayerState& l, VectorImportResult& p) {
                l.result.overview = true;
                l.result.densityGrid = densityGrid(std::numeric_limits<std::uint64_t>::max() - 5);
                l.result.mesh = vectorDensityMesh(*l.result.densityGrid, Vec3{});
                p.overview = true;
                p.densityGrid = densityGrid(10);
                p.mesh = vectorDensityMesh(*p.densityGrid, Vec3{});
            },
            QStringLiteral("Partial viewport: Density count overflow.")},
    };
    for (const Case& c : cases) {
        std::vector<VectorLayerState> layers;
        layers.push_back(completionLayer(session));
        VectorLayerState& layer = layers[0];
        layer.cellMeshes = {completionMesh(3)};
        VectorImportResult page = nextPage(layer, 6);
        c.change(layer, page);
        const auto mesh = layer.result.mesh;
        const auto cells = layer.cellMeshes;
        const QString loadedKey = layer.loadedViewKey;
        const Completion done = completeVectorViewport(
            layers, std::move(page), session, QStringLiteral("v"), QStringLiteral("v"), false, false, nullptr);
        EXPECT_EQ(done.outcome, Completion::Refused) << c.name;
        EXPECT_FALSE(done.morePages) << c.name;
        EXPECT_EQ(layer.status, c.status) << c.name;
        EXPECT_EQ(layer.result.mesh, mesh) << c.name;
        EXPECT_EQ(layer.result.recordCount, 256) << c.name;
        EXPECT_EQ(layer.result.nextOffset, 256) << c.name;
        EXPECT_EQ(layer.cellMeshes, cells) << c.name;
        EXPECT_EQ(layer.loadedViewKey, loadedKey) << c.name;
        EXPECT_EQ(layer.plannedViewKey, QStringLiteral("v")) << c.name;
    }
}

TEST_F(VectorViewportCompletionTest, AFirstPageWithAnEmptyMeshIsAppliedWithoutPresentation)
{
    std::vector<VectorLayerState> layers;
    layers.push_back(completionLayer(session));
    VectorLayerState& layer = layers[0];
    // Presenting anything with this style would fail.
    layer.result.style = QJsonObject{{QStringLiteral("baseColor"), QStringLiteral("no colour")}};
    layer.result.camera.distance = 0.25;
    layer.cellMeshes = {completionMesh(3)};
    VectorImportResult page;
    page.session = session;
    page.mesh = std::make_shared<VectorRenderMesh>();
    page.settings = QJsonObject{{QStringLiteral("overviewBounds"), QJsonArray{10, 45, 11, 46}}};
    page.recordCount = 0;
    FrameIntervalStats stats;
    const Completion done = completeVectorViewport(
        layers, std::move(page), session, QStringLiteral("w"), QStringLiteral("w"), false, false, &stats);
    EXPECT_EQ(done.outcome, Completion::Applied);
    EXPECT_FALSE(done.morePages);
    EXPECT_EQ(stats.count, 1u);
    EXPECT_TRUE(layer.cellMeshes.empty());
    EXPECT_EQ(layer.result.pageOffset, 0);
    EXPECT_EQ(layer.result.name, QStringLiteral("points"));
    EXPECT_EQ(layer.result.settings, (QJsonObject{{QStringLiteral("autoViewport"), true}}));
    EXPECT_EQ(layer.result.camera.distance, 0.25);
    EXPECT_EQ(layer.result.style.value(QStringLiteral("baseColor")).toString(), QStringLiteral("no colour"));
    EXPECT_EQ(layer.loadedViewKey, QStringLiteral("w"));
    EXPECT_EQ(layer.loadedOverviewBounds, (QJsonArray{10, 45, 11, 46}));
    EXPECT_EQ(layer.status, QStringLiteral("Viewport: 0 records loaded"));
    EXPECT_EQ(layer.plannedViewKey, QStringLiteral("v"));
}

TEST_F(VectorViewportCompletionTest, PagesCarryTheLayersStyleAndEndInTheirStatus)
{
    struct Case {
        const char* name;
        std::function<void(VectorImportResult&)> change;
        float pointSize;
        QString status;
        bool more;
    };
    const Case cases[] = {
        {"first page of unknown total", [](VectorImportResult& p) { p.hasMore = true; }, 7.0f,
            QStringLiteral("Loading viewport: 6 records prepared"), true},
        {"first page of a known total",
            [](VectorImportResult& p) {
                p.hasMore = true;
                p.totalRecords = 40;
            },
            7.0f, QStringLiteral("Loading viewport: 6 / 40 records prepared"), true},
        {"complete", [](VectorImportResult&) {}, 7.0f, QStringLiteral("Viewport: 6 records loaded"), false},
        {"simplified overview",
            [](VectorImportResult& p) {
                p.overview = true;
                p.simplifiedRecords = 4;
            },
            2.0f, QStringLiteral("SDK overview: 6 records (4 simplified); zoom in for detail"), false},
        {"density overview",
            [](VectorImportResult& p) {
                p.overview = true;
                p.densityGrid = densityGrid(6);
                p.densityGrid->add(-20.0, 10.0, 3);
                p.mesh = vectorDensityMesh(*p.densityGrid, Vec3{});
                p.recordCount = 9;
            },
            2.0f, QStringLiteral("Density overview: 9 records in 2 cells; zoom in for geometry"), false},
    };
    for (const Case& c : cases) {
        std::vector<VectorLayerState> layers;
        layers.push_back(completionLayer(session));
        VectorLayerState& layer = layers[0];
        layer.result.style = QJsonObject{{QStringLiteral("baseColor"), QStringLiteral("#102030")}};
        VectorImportResult page = nextPage(layer, 6);
        page.pageOffset = 0;
        page.nextOffset = 6;
        c.change(page);
        const Completion done = completeVectorViewport(
            layers, std::move(page), session, QStringLiteral("v"), QStringLiteral("v"), false, false, nullptr);
        ASSERT_EQ(done.outcome, Completion::Applied) << c.name;
        EXPECT_EQ(done.morePages, c.more) << c.name;
        EXPECT_EQ(layer.status, c.status) << c.name;
        EXPECT_EQ(layer.plannedViewKey.isEmpty(), c.more) << c.name;
        const VectorRenderMesh::Style& style = layer.result.mesh->style;
        EXPECT_EQ(style.lineWidth, 3.0f) << c.name;
        EXPECT_EQ(style.pointSize, c.pointSize) << c.name;
        EXPECT_EQ(style.opacity, 0.5f) << c.name;
        EXPECT_EQ(layer.overviewSize, 7.0f) << c.name;
        // Density markers take the base colour as a whole, other content per
        // vertex; only keyed content cuts into spatial pages.
        if (layer.result.densityGrid) {
            EXPECT_NE(style.packedColor, 0u) << c.name;
            EXPECT_TRUE(layer.cellMeshes.empty()) << c.name;
        } else {
            EXPECT_EQ(layer.result.mesh->vertices.vertexAt(0).color[0], 0x10) << c.name;
            ASSERT_FALSE(layer.cellMeshes.empty()) << c.name;
            EXPECT_EQ(layer.styledMesh, layer.result.mesh) << c.name;
            EXPECT_EQ(layer.committedStyle.pointSize, c.pointSize) << c.name;
        }
    }

    // Content shown as an overview keeps the size of the layer's own points.
    std::vector<VectorLayerState> layers;
    layers.push_back(completionLayer(session));
    layers[0].result.overview = true;
    layers[0].overviewSize = 5.0f;
    VectorImportResult page = nextPage(layers[0], 6);
    page.pageOffset = 0;
    ASSERT_EQ(completeVectorViewport(
                  layers, std::move(page), session, QStringLiteral("v"), QStringLiteral("v"), false, false, nullptr)
                  .outcome,
        Completion::Applied);
    EXPECT_EQ(layers[0].overviewSize, 5.0f);
    EXPECT_EQ(layers[0].result.mesh->style.pointSize, 5.0f);
}

TEST_F(VectorViewportCompletionTest, ALaterPageIsAppendedToTheFirst)
{
    std::vector<VectorLayerState> layers;
    layers.push_back(completionLayer(session));
    VectorLayerState& layer = layers[0];
    VectorImportResult first = nextPage(layer, 6);
    first.pageOffset = 0;
    first.nextOffset = 6;
    first.hasMore = true;
    ASSERT_EQ(completeVectorViewport(
                  layers, std::move(first), session, QStringLiteral("v"), QStringLiteral("v"), false, false, nullptr)
                  .outcome,
        Completion::Applied);
    const std::size_t firstPages = layer.cellMeshes.size();
    ASSERT_GT(firstPages, 0u);
    VectorImportResult second = nextPage(layer, 9);
    const Completion done = completeVectorViewport(
        layers, std::move(second), session, QStringLiteral("v"), QStringLiteral("v"), false, false, nullptr);
    EXPECT_EQ(done.outcome, Completion::Applied);
    EXPECT_FALSE(done.morePages);
    EXPECT_EQ(layer.result.recordCount, 15);
    EXPECT_EQ(layer.result.mesh->vertices.vertexCount, 15u);
    EXPECT_GT(layer.cellMeshes.size(), firstPages);
    for (const auto& chunk : layer.cellMeshes) {
        EXPECT_FALSE(chunk->partial);
    }
    EXPECT_EQ(layer.status, QStringLiteral("Viewport: 15 records loaded"));
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
