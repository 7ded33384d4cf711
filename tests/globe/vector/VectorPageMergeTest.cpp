#include "globe/vector/BudgetAdmission.h"
#include "globe/cells/FrameIntervalStats.h"
#include "globe/vector/VectorMeshInstances.h"
#include "globe/vector/VectorPageMerge.h"

#include "viewer3d/geometry/VectorSourceCacheBudget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

using Vantrel3D::GeographicDensityGrid;
using Vantrel3D::ResourceAdmissionBudget;
using Vantrel3D::GlobeRuntime::budgetAdmission;
using Vantrel3D::GlobeRuntime::mergeLabelMeshes;
using Vantrel3D::GlobeRuntime::mergePageMeshes;
using Vantrel3D::GlobeRuntime::mergeVectorPage;
using Vantrel3D::GlobeRuntime::Vec3;
using Vantrel3D::GlobeRuntime::vectorDensityMesh;
using Vantrel3D::GlobeRuntime::VectorImportResult;
using Vantrel3D::GlobeRuntime::VectorPolygon;
using Vantrel3D::GlobeRuntime::VectorRenderMesh;
using Vantrel3D::GlobeRuntime::VectorQueryCursor;
using MergeTestVertex = Vantrel3D::GlobeRenderVertex<Vantrel3D::GlobeVectorVertexTag>;
using MergeTestArray = Vantrel3D::SharedVertexArray<MergeTestVertex>;

constexpr std::uint64_t mergeTestLimit = 134217728;

std::vector<MergeTestVertex> mergeTestVertices(const VectorRenderMesh& mesh)
{
    std::vector<MergeTestVertex> vertices;
    for (std::uint64_t i = 0; i < mesh.vertices.vertexCount; ++i) {
        vertices.push_back(mesh.vertices.vertexAt(i));
    }
    return vertices;
}

bool mergeTestSameBytes(const std::vector<MergeTestVertex>& a, const std::vector<MergeTestVertex>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0);
}

// `count` vertices from x = `base`, one feature and, when asked, one label
// per three vertices.
std::shared_ptr<VectorRenderMesh> mergeTestMesh(int count, float base,
    const std::shared_ptr<ResourceAdmissionBudget>& budget, bool labels = false)
{
    auto mesh = std::make_shared<VectorRenderMesh>();
    mesh->vertices = MergeTestArray(budgetAdmission(budget));
    for (int i = 0; i < count; ++i) {
        MergeTestVertex vertex;
        vertex.position = {base + static_cast<float>(i), 0.0f, 0.0f};
        mesh->vertices.appendVertex(vertex);
    }
    for (int i = 0; i + 3 <= count; i += 3) {
        const auto first = static_cast<std::uint32_t>(i);
        mesh->features.append({first, 3, QStringLiteral("l"), QString::number(base + i), false, QString()});
        if (labels) {
            mesh->labelRecords.push_back({first, 3, QRectF(0, 0, 4, 4), QString::number(base + i)});
        }
    }
    mesh->primaryVertexCount = static_cast<std::uint32_t>(count);
    return mesh;
}

struct MergeTestPages {
    VectorImportResult accumulated;
    VectorImportResult page;
};

MergeTestPages mergeTestPages(const std::shared_ptr<ResourceAdmissionBudget>& budget)
{
    // The cursor type is opaque here: an aliasing pointer stands in.
    auto holder = std::make_shared<int>(0);
    const std::shared_ptr<VectorQueryCursor> cursor(holder, reinterpret_cast<VectorQueryCursor*>(holder.get()));
    MergeTestPages pages;
    VectorImportResult& acc = pages.accumulated;
    acc.cursor = cursor;
    acc.sourceKey = QStringLiteral("[\"/data/a.gpkg\",0,\"\",4326]");
    acc.cellKeys = {QStringLiteral("4/1/1")};
    acc.nextOffset = 2;
    acc.totalRecords = 4;
    acc.hasMore = true;
    acc.recordCount = 2;
    acc.currentCellKey = QStringLiteral("4/1/1");
    acc.completedCellKeys = {QStringLiteral("a")};
    acc.mesh = mergeTestMesh(6, 0.0f, budget);
    acc.baseMesh = acc.mesh;
    acc.labelMesh = mergeTestMesh(3, 100.0f, budget, true);
    acc.attributes.insert(QStringLiteral("0"), {{QStringLiteral("v"), 0}});
    acc.attributes.insert(QStringLiteral("1"), {{QStringLiteral("v"), 1}});
    acc.allAttributes = false;
    acc.attributeFields = {QStringLiteral("v"), QStringLiteral("w"), QStringLiteral("x")};
    acc.polygons.push_back(VectorPolygon(QStringLiteral("0"), {{Vec3{1, 0, 0}}}));

    VectorImportResult& page = pages.page;
    page.cursor = cursor;
    page.sourceKey = acc.sourceKey;
    page.cellKeys = acc.cellKeys;
    page.pageOffset = 2;
    page.nextOffset = 4;
    page.totalRecords = 4;
    page.recordCount = 2;
    page.recordsWithoutExtent = 1;
    page.completedCellKeys = {QStringLiteral("a"), QStringLiteral("b")};
    page.mesh = mergeTestMesh(9, 50.0f, budget);
    page.baseMesh = page.mesh;
    page.labelMesh = mergeTestMesh(6, 200.0f, budget, true);
    page.attributes.insert(QStringLiteral("1"), {{QStringLiteral("v"), 11}});
    page.attributes.insert(QStringLiteral("2"), {{QStringLiteral("v"), 2}});
    page.allAttributes = false;
    page.attributeFields = {QStringLiteral("x"), QStringLiteral("v")};
    page.polygons.push_back(VectorPolygon(QStringLiteral("2"), {{Vec3{0, 1, 0}}}));
    page.lodPolygons.push_back(VectorPolygon(QStringLiteral("2"), {{Vec3{0, 1, 0}}}));
    return pages;
}

// What a caller can see of a result; a refused merge must leave all of it.
struct MergeTestSnapshot {
    explicit MergeTestSnapshot(const VectorImportResult& r)
        : mesh(r.mesh.get())
        , baseMesh(r.baseMesh.get())
        , labelMesh(r.labelMesh.get())
        , grid(r.densityGrid.get())
        , meshVertices(r.mesh ? mergeTestVertices(*r.mesh) : std::vector<MergeTestVertex>())
        , labelVertices(r.labelMesh ? mergeTestVertices(*r.labelMesh) : std::vector<MergeTestVertex>())
        , features(r.mesh ? r.mesh->features.size() : 0)
        , attributes(r.attributes)
        , fields(r.attributeFields)
        , completed(r.completedCellKeys)
        , currentCellKey(r.currentCellKey)
        , polygons(r.polygons.size())
        , numbers{r.recordCount, r.recordsWithoutExtent, r.simplifiedRecords, r.nextOffset, r.totalRecords,
              r.hasMore ? 1 : 0, r.allAttributes ? 1 : 0}
        , bytes(vectorImportResultBytes(r))
    {
    }

    void expectSame(const VectorImportResult& r) const
    {
        const MergeTestSnapshot now(r);
        EXPECT_EQ(now.mesh, mesh);
        EXPECT_EQ(now.baseMesh, baseMesh);
        EXPECT_EQ(now.labelMesh, labelMesh);
        EXPECT_EQ(now.grid, grid);
        EXPECT_TRUE(mergeTestSameBytes(now.meshVertices, meshVertices));
        EXPECT_TRUE(mergeTestSameBytes(now.labelVertices, labelVertices));
        EXPECT_EQ(now.features, features);
        EXPECT_EQ(now.attributes, attributes);
        EXPECT_EQ(now.fields, fields);
        EXPECT_EQ(now.completed, completed);
        EXPECT_EQ(now.currentCellKey, currentCellKey);
        EXPECT_EQ(now.polygons, polygons);
        EXPECT_EQ(now.numbers, numbers);
        EXPECT_EQ(now.bytes, bytes);
    }

    const void* mesh;
    const void* baseMesh;
    const void* labelMesh;
    const void* grid;
    std::vector<MergeTestVertex> meshVertices;
    std::vector<MergeTestVertex> labelVertices;
    qsizetype features;
    QMap<QString, QVariantMap> attributes;
    QStringList fields;
    QStringList completed;
    QString currentCellKey;
    std::size_t polygons;
    std::vector<int> numbers;
    std::uint64_t bytes;
};

TEST(VectorPageMergeTest, MergeAppendsTheNextPage)
{
    auto budget = std::make_shared<ResourceAdmissionBudget>(1 << 22, nullptr);
    {
        MergeTestPages pages = mergeTestPages(budget);
        VectorImportResult& acc = pages.accumulated;
        const auto expected = [&] {
            std::vector<MergeTestVertex> all = mergeTestVertices(*acc.mesh);
            const std::vector<MergeTestVertex> more = mergeTestVertices(*pages.page.mesh);
            all.insert(all.end(), more.begin(), more.end());
            return all;
        }();
        const auto previousMesh = acc.mesh;
        QString error = QStringLiteral("old");
        ASSERT_TRUE(mergeVectorPage(acc, pages.page, error, mergeTestLimit));
        EXPECT_TRUE(error.isEmpty());
        EXPECT_TRUE(mergeTestSameBytes(mergeTestVertices(*acc.mesh), expected));
        EXPECT_EQ(previousMesh->vertices.vertexCount, 6u) << "the shown mesh is not changed";
        EXPECT_EQ(acc.mesh.get(), acc.baseMesh.get());
        ASSERT_EQ(acc.mesh->features.size(), 5);
        EXPECT_EQ(acc.mesh->features[2].firstVertex, 6u);
        EXPECT_EQ(acc.mesh->primaryVertexCount, 15u);
        ASSERT_EQ(acc.labelMesh->labelRecords.size(), 3u);
        EXPECT_EQ(acc.labelMesh->labelRecords[2].firstVertex, 6u);
        EXPECT_EQ(acc.labelMesh->vertices.vertexAt(6).position[0], 203.0f);
        EXPECT_EQ(acc.attributes.value(QStringLiteral("1")).value(QStringLiteral("v")).toInt(), 11);
        EXPECT_EQ(acc.attributes.size(), 3);
        EXPECT_EQ(acc.polygons.size(), 2u);
        EXPECT_EQ(acc.lodPolygons.size(), 1u);
        EXPECT_EQ(acc.recordCount, 4);
        EXPECT_EQ(acc.recordsWithoutExtent, 1);
        EXPECT_EQ(acc.attributeFields, (QStringList{QStringLiteral("v"), QStringLiteral("x")}));
        EXPECT_FALSE(acc.allAttributes);
        EXPECT_TRUE(acc.currentCellKey.isEmpty());
        EXPECT_EQ(acc.completedCellKeys, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        EXPECT_EQ(acc.nextOffset, 4);
        EXPECT_FALSE(acc.hasMore);
    }
    EXPECT_EQ(budget->state->used.load(), 0u);
}

TEST(VectorPageMergeTest, RefusedPagesLeaveTheAccumulatedResult)
{
    auto budget = std::make_shared<ResourceAdmissionBudget>(1 << 22, nullptr);
    {
        struct Case {
            const char* name;
            void (*change)(VectorImportResult& page);
            std::uint64_t limit;
            const char* error;
        };
        const Case cases[] = {
            {"stale offset", [](VectorImportResult& p) { p.pageOffset = 1; }, mergeTestLimit,
                "Stale or noncontiguous vector page."},
            {"other source", [](VectorImportResult& p) { p.sourceKey = QStringLiteral("x"); }, mergeTestLimit,
                "Stale or noncontiguous vector page."},
            {"other cursor", [](VectorImportResult& p) { p.cursor.reset(); }, mergeTestLimit,
                "Stale or noncontiguous vector page."},
            {"other total", [](VectorImportResult& p) { p.totalRecords = 9; }, mergeTestLimit,
                "Stale or noncontiguous vector page."},
            {"density into geometry",
                [](VectorImportResult& p) {
                    p.densityGrid = std::make_shared<GeographicDensityGrid>(3, 16, GeographicDensityGrid::Admission());
                },
                mergeTestLimit, "Overview representation changed between pages."},
            {"origin change",
                [](VectorImportResult& p) {
                    auto moved = std::make_shared<VectorRenderMesh>(*p.labelMesh);
                    moved->origin = {0.0, 1.0, 0.0};
                    p.labelMesh = moved;
                },
                mergeTestLimit, "Vector page coordinate frame changed."},
            {"retained payload", [](VectorImportResult&) {}, 12000,
                "Viewport retained-payload budget reached; zoom in. Loaded pages remain visible."},
            {"retained payload of the accumulated", [](VectorImportResult&) {}, 4096,
                "Viewport retained-payload budget reached; zoom in. Loaded pages remain visible."},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            MergeTestPages pages = mergeTestPages(budget);
            c.change(pages.page);
            const MergeTestSnapshot before(pages.accumulated);
            QString error;
            EXPECT_FALSE(mergeVectorPage(pages.accumulated, pages.page, error, c.limit));
            EXPECT_EQ(error, QString::fromUtf8(c.error));
            before.expectSame(pages.accumulated);
        }
    }
    EXPECT_EQ(budget->state->used.load(), 0u);
}

TEST(VectorPageMergeTest, AdmissionRefusalOnTheLabelMergeLeavesTheAccumulatedResult)
{
    auto budget = std::make_shared<ResourceAdmissionBudget>(1 << 22, nullptr);
    {
        MergeTestPages pages = mergeTestPages(budget);
        // Label ranges inside a block are copied: refuse that copy.
        auto labels = std::make_shared<VectorRenderMesh>(*pages.accumulated.labelMesh);
        labels->vertices.admission = [](std::uint64_t) -> std::shared_ptr<void> { return {}; };
        labels->labelRecords.front().vertexCount = 2;
        pages.accumulated.labelMesh = labels;
        const MergeTestSnapshot before(pages.accumulated);
        QString error;
        EXPECT_THROW(mergeVectorPage(pages.accumulated, pages.page, error, mergeTestLimit),
            Vantrel3D::VectorGeometryAdmissionError);
        before.expectSame(pages.accumulated);
    }
    EXPECT_EQ(budget->state->used.load(), 0u);
}

TEST(VectorPageMergeTest, AllAttributesTakesThePageFields)
{
    auto budget = std::make_shared<ResourceAdmissionBudget>(1 << 22, nullptr);
    {
        MergeTestPages pages = mergeTestPages(budget);
        pages.accumulated.allAttributes = true;
        pages.accumulated.baseMesh = mergeTestMesh(3, 10.0f, budget);
        QString error;
        ASSERT_TRUE(mergeVectorPage(pages.accumulated, pages.page, error, mergeTestLimit));
        EXPECT_EQ(pages.accumulated.attributeFields, pages.page.attributeFields);
        EXPECT_FALSE(pages.accumulated.allAttributes);
        EXPECT_NE(pages.accumulated.mesh.get(), pages.accumulated.baseMesh.get());
        EXPECT_EQ(pages.accumulated.baseMesh->vertices.vertexCount, 12u);
    }
    EXPECT_EQ(budget->state->used.load(), 0u);
}

TEST(VectorPageMergeTest, PageMeshMergeSharesBlocks)
{
    auto budget = std::make_shared<ResourceAdmissionBudget>(1 << 22, nullptr);
    {
        const auto a = mergeTestMesh(6, 0.0f, budget, true);
        const auto b = mergeTestMesh(3, 9.0f, budget, true);
        const std::uint64_t used = budget->state->used.load();
        const auto merged = mergePageMeshes(a, b);
        EXPECT_EQ(budget->state->used.load(), used);
        EXPECT_EQ(merged->vertices.chunks.last().block.get(), b->vertices.chunks.first().block.get());
        EXPECT_EQ(merged->labelRecords.size(), 3u);
        EXPECT_EQ(merged->labelRecords[2].firstVertex, 6u);
        EXPECT_EQ(mergePageMeshes(nullptr, nullptr), nullptr);
        const auto onlyB = mergePageMeshes(std::make_shared<VectorRenderMesh>(), b);
        EXPECT_NE(onlyB.get(), b.get());
        EXPECT_EQ(onlyB->vertices.vertexCount, 3u);
        EXPECT_EQ(mergePageMeshes(a, nullptr)->vertices.vertexCount, 6u);
        EXPECT_EQ(mergeLabelMeshes(nullptr, nullptr), nullptr);
    }
    EXPECT_EQ(budget->state->used.load(), 0u);
}

TEST(VectorPageMergeTest, LabelMergeKeepsTheFirstThousandLabels)
{
    auto budget = std::make_shared<ResourceAdmissionBudget>(1 << 24, nullptr);
    {
        const auto a = mergeTestMesh(600 * 3, 0.0f, budget, true);
        const auto b = mergeTestMesh(600 * 3, 5000.0f, budget, true);
        const auto merged = mergeLabelMeshes(a, b);
        ASSERT_EQ(merged->labelRecords.size(), 1000u);
        EXPECT_EQ(merged->vertices.vertexCount, 3000u);
        EXPECT_EQ(merged->primaryVertexCount, 3000u);
        EXPECT_TRUE(merged->features.isEmpty());
        EXPECT_EQ(merged->labelRecords[600].text, QString::number(5000.0f));
        EXPECT_EQ(merged->labelRecords[600].firstVertex, 1800u);
        EXPECT_EQ(merged->vertices.vertexAt(1800).position[0], 5000.0f);
        EXPECT_EQ(merged->labelRecords[999].firstVertex, 2997u);
    }
    EXPECT_EQ(budget->state->used.load(), 0u);
}

TEST(VectorPageMergeTest, DensityPagesMergeTheirGrids)
{
    auto budget = std::make_shared<ResourceAdmissionBudget>(1 << 22, nullptr);
    {
        const auto admission = budgetAdmission(budget);
        MergeTestPages pages = mergeTestPages(budget);
        VectorImportResult& acc = pages.accumulated;
        acc.densityGrid = std::make_shared<GeographicDensityGrid>(2, 16, admission);
        ASSERT_TRUE(acc.densityGrid->add(10.0, 10.0, 5));
        acc.mesh->style.packedColor = 0xff00ff00u;
        acc.mesh->style.opacity = 0.5f;
        pages.page.densityGrid = std::make_shared<GeographicDensityGrid>(2, 16, admission);
        ASSERT_TRUE(pages.page.densityGrid->add(-100.0, -60.0, 3));
        const auto shownGrid = acc.densityGrid;
        QString error;
        ASSERT_TRUE(mergeVectorPage(acc, pages.page, error, mergeTestLimit));
        EXPECT_NE(acc.densityGrid.get(), shownGrid.get());
        EXPECT_EQ(shownGrid->total, 5u);
        EXPECT_EQ(acc.densityGrid->total, 8u);
        EXPECT_EQ(acc.mesh.get(), acc.baseMesh.get());
        EXPECT_EQ(acc.mesh->vertices.vertexCount, 12u);
        EXPECT_EQ(acc.mesh->style.packedColor, 0xff00ff00u);
        EXPECT_EQ(acc.mesh->style.opacity, 0.5f);
        EXPECT_EQ(acc.recordCount, 4);
        EXPECT_EQ(acc.nextOffset, 4);

        // Overflow and the payload limit refuse.
        MergeTestPages full = mergeTestPages(budget);
        full.accumulated.densityGrid = std::make_shared<GeographicDensityGrid>(2, 16, admission);
        ASSERT_TRUE(full.accumulated.densityGrid->add(0.0, 0.0, std::numeric_limits<std::uint64_t>::max() - 1));
        full.page.densityGrid = std::make_shared<GeographicDensityGrid>(2, 16, admission);
        ASSERT_TRUE(full.page.densityGrid->add(0.0, 0.0, 5));
        MergeTestSnapshot before(full.accumulated);
        EXPECT_FALSE(mergeVectorPage(full.accumulated, full.page, error, mergeTestLimit));
        EXPECT_EQ(error, QStringLiteral("Density count overflow."));
        before.expectSame(full.accumulated);

        full.accumulated.densityGrid = std::make_shared<GeographicDensityGrid>(2, 16, admission);
        const MergeTestSnapshot small(full.accumulated);
        EXPECT_FALSE(mergeVectorPage(full.accumulated, full.page, error, 4096));
        EXPECT_EQ(error, QStringLiteral("Density overview exceeds retained-payload budget."));
        EXPECT_EQ(full.accumulated.densityGrid->total, 0u);
        small.expectSame(full.accumulated);
    }
    EXPECT_EQ(budget->state->used.load(), 0u);
}

TEST(VectorPageMergeTest, DensityMeshDrawsOneMarkerPerCell)
{
    GeographicDensityGrid grid(1, 16, GeographicDensityGrid::Admission());
    const auto empty = vectorDensityMesh(grid, Vec3{});
    EXPECT_EQ(empty->vertices.vertexCount, 0u);
    EXPECT_EQ(empty->primaryVertexCount, 0u);
    EXPECT_EQ(empty->style.pointSize, 4.0f);

    // Level 1: the cell east of 0° and north of the equator has its centre
    // at longitude 90°, latitude 45°.
    ASSERT_TRUE(grid.add(120.0, 30.0, 1000));
    const auto root = Vantrel3D::GlobeRuntime::VectorSourceCacheBudget::sharedCpuRoot();
    const std::uint64_t rootUsed = root->state->used.load();
    {
        const auto mesh = vectorDensityMesh(grid, Vec3{0.0, 0.5, 0.0});
        ASSERT_EQ(mesh->vertices.vertexCount, 6u);
        EXPECT_EQ(mesh->primaryVertexCount, 6u);
        EXPECT_GT(root->state->used.load(), rootUsed);
        const MergeTestVertex first = mesh->vertices.vertexAt(0);
        EXPECT_NEAR(first.position[0], 0.0f, 1e-6f);
        EXPECT_NEAR(first.position[1], static_cast<float>(std::sqrt(0.5) - 0.5), 1e-6f);
        EXPECT_NEAR(first.position[2], static_cast<float>(std::sqrt(0.5)), 1e-6f);
        EXPECT_EQ(first.color, (std::array<std::uint8_t, 3>{64, 242, 194}));
        EXPECT_EQ(first.kind, 2);
        const float expected[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
        for (int i = 0; i < 6; ++i) {
            const MergeTestVertex vertex = mesh->vertices.vertexAt(i);
            EXPECT_EQ(vertex.offset[0], expected[i][0]);
            EXPECT_EQ(vertex.offset[1], expected[i][1]);
            EXPECT_EQ(vertex.offset[2], 0.0f);
        }
    }
    EXPECT_EQ(root->state->used.load(), rootUsed);
}

TEST(VectorPageMergeTest, FrameIntervalsFillARing)
{
    auto stats = std::make_unique<Vantrel3D::FrameIntervalStats>();
    stats->record(std::numeric_limits<double>::quiet_NaN());
    stats->record(-1.0);
    stats->record(std::numeric_limits<double>::infinity());
    EXPECT_EQ(stats->count, 0u);
    for (int i = 0; i < 4097; ++i) {
        stats->record(static_cast<double>(i));
    }
    EXPECT_EQ(stats->count, 4097u);
    EXPECT_EQ(stats->samples[0], 4096.0);
    EXPECT_EQ(stats->samples[1], 1.0);
    Vantrel3D::recordFrameInterval(stats.get(), std::chrono::steady_clock::now());
    EXPECT_EQ(stats->count, 4098u);
    EXPECT_GE(stats->samples[1], 0.0);
    Vantrel3D::recordFrameInterval(nullptr, std::chrono::steady_clock::now());
}

} // namespace
