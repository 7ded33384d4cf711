#include "globe/renderer/VectorCpuPages.h"

#include "globe/vector/VectorMeshInstances.h"
#include "globe/renderer/VectorCpuBudget.h"
#include "viewer3d/geometry/ResourceAdmissionBudget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace Vantrel3D::GlobeRuntime {
namespace {

using Vantrel3D::ResourceAdmissionBudget;
using Vantrel3D::SegmentRecord;
using Vertex = VectorCpuPages::Vertex;
using Mesh = VectorCpuPages::Mesh;
using Page = VectorCpuPages::Page;

const char* const kDrapeMessage
    = "Vector CPU drape budget reached. Zoom in, hide layers or reduce detail; previous coverage may remain.";

Vertex plainVertex(int i)
{
    Vertex v;
    v.position = {float(i), float(i) * 0.25f, 1.0f};
    v.color = {1, 2, 3};
    v.kind = 3;
    v.offset = {0.5f, 0.0f, float(i % 7)};
    return v;
}

// The vertex as draping returns it: moved, attribute word kept.
Vertex drapedVertex(Vertex v)
{
    v.position[2] += 100.0f;
    v.offset[0] += 1.0f;
    return v;
}

bool sameBytes(const Vertex& a, const Vertex& b)
{
    return std::memcmp(&a, &b, sizeof(Vertex)) == 0;
}

Mesh plainMesh(int count)
{
    Mesh mesh;
    mesh.meshKey = QStringLiteral("layer");
    for (int i = 0; i < count; ++i) {
        mesh.vertices.appendVertex(plainVertex(i));
    }
    return mesh;
}

SegmentRecord segment(int i)
{
    SegmentRecord s;
    s.start = plainVertex(2 * i);
    s.end = plainVertex(2 * i + 1);
    s.start.offset = {1.0f, 2.0f, 3.0f};
    s.end.offset = {-1.0f, -2.0f, -3.0f};
    return s;
}

// Six-corner runs of `segments` segments; sealed into segment blocks when asked.
Mesh capsuleMesh(int segments, bool sealed)
{
    Mesh mesh;
    mesh.meshKey = QStringLiteral("lines");
    for (int i = 0; i < segments; ++i) {
        for (std::size_t c = 0; c < 6; ++c) {
            mesh.vertices.appendVertex(segment(i).corner(c));
        }
    }
    if (sealed) {
        mesh.vertices.compact({}, 0, mesh.vertices.chunks.size());
    }
    return mesh;
}

void addRange(Mesh& mesh, std::uint32_t first, std::uint32_t count, const QString& id, const QString& key)
{
    Mesh::FeatureRecord record;
    record.firstVertex = first;
    record.vertexCount = count;
    record.featureKey = id;
    record.spatialKey = key;
    mesh.features.append(record);
}

struct Row {
    std::uint64_t first;
    std::uint64_t count;
    const char* key;
};

void expectTable(const VectorCpuPages& pages, const std::vector<Row>& rows)
{
    ASSERT_EQ(pages.table.size(), rows.size());
    ASSERT_EQ(pages.keyIndex.size(), qsizetype(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(pages.table[i].firstVertex, rows[i].first) << i;
        EXPECT_EQ(pages.table[i].vertexCount, rows[i].count) << i;
        EXPECT_EQ(pages.table[i].key, QString::fromLatin1(rows[i].key)) << i;
        EXPECT_EQ(pages.keyIndex.value(QString::fromLatin1(rows[i].key), 99), i) << i;
    }
}

std::shared_ptr<VectorCpuBudget> budgetWithRoot(std::shared_ptr<ResourceAdmissionBudget> root = {})
{
    auto budget = std::make_shared<VectorCpuBudget>();
    budget->root = std::move(root);
    return budget;
}

template <class Function>
std::string thrownMessage(Function function)
{
    try {
        function();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

TEST(VectorCpuPagesTest, PlanWithoutUsableRangesCutsOneRangeGroup)
{
    VectorCpuPages pages;
    pages.configurePages(plainMesh(7000), false);
    expectTable(pages, {{0, 3072, "range/0"}, {3072, 3072, "range/1"}, {6144, 856, "range/2"}});
    EXPECT_EQ(pages.source, nullptr);
    EXPECT_EQ(pages.preparedVertexCount(), 0u);
    EXPECT_EQ(thrownMessage([&] { pages.configurePages(plainMesh(3), false); }), "Pages already configured");
}

TEST(VectorCpuPagesTest, PlanGroupsRecordsBySpatialKeyOrIdBlock)
{
    // Unsorted keys, increasing ids: groups by id / 128, each cut at 3072.
    Mesh records = plainMesh(6306);
    addRange(records, 0, 3000, QStringLiteral("5"), QStringLiteral("b"));
    addRange(records, 3000, 3300, QStringLiteral("130"), QStringLiteral("a"));
    addRange(records, 6300, 6, QStringLiteral("300"), QStringLiteral("c"));
    VectorCpuPages byRecords;
    byRecords.configurePages(records, false);
    expectTable(byRecords,
        {{0, 3000, "records/0/0"}, {3000, 3072, "records/1/0"}, {6072, 228, "records/1/1"},
            {6300, 6, "records/2/0"}});

    // Sorted keys (an equal key with a larger id): one group per key, even
    // though the ids decrease across keys.
    Mesh spatial = plainMesh(12);
    addRange(spatial, 0, 3, QStringLiteral("9"), QStringLiteral("k1"));
    addRange(spatial, 3, 3, QStringLiteral("10"), QStringLiteral("k1"));
    addRange(spatial, 6, 6, QStringLiteral("2"), QStringLiteral("k2"));
    VectorCpuPages bySpatial;
    bySpatial.configurePages(spatial, false);
    expectTable(bySpatial, {{0, 6, "spatial/k1/0"}, {6, 6, "spatial/k2/0"}});

    // Neither sorted keys nor increasing ids: one range group.
    Mesh neither = plainMesh(6);
    addRange(neither, 0, 3, QStringLiteral("9"), QStringLiteral("b"));
    addRange(neither, 3, 3, QStringLiteral("2"), QStringLiteral("a"));
    VectorCpuPages whole;
    whole.configurePages(neither, false);
    expectTable(whole, {{0, 6, "range/0"}});
}

TEST(VectorCpuPagesTest, UnusableRangesGiveOneRangeGroup)
{
    struct Case {
        const char* name;
        std::function<void(Mesh&)> damage;
    };
    const Case cases[] = {
        {"repeated id", [](Mesh& m) { m.features[1].featureKey = QStringLiteral("1"); }},
        {"count not divisible by 3", [](Mesh& m) { m.features[1].vertexCount = 4; }},
        {"gap", [](Mesh& m) { m.features[1].firstVertex = 4; }},
        {"first not at 0", [](Mesh& m) { m.features[0].firstVertex = 3; }},
        {"zero count", [](Mesh& m) { m.features[1].vertexCount = 0; }},
        {"id not decimal", [](Mesh& m) { m.features[1].featureKey = QStringLiteral("x2"); }},
        {"negative id", [](Mesh& m) { m.features[1].featureKey = QStringLiteral("-2"); }},
        {"id too large", [](Mesh& m) { m.features[1].featureKey = QStringLiteral("99999999999999999999"); }},
        {"range beyond the mesh", [](Mesh& m) { m.features[1].vertexCount = 9; }},
        {"short of the mesh", [](Mesh& m) { m.features.removeLast(); }},
        {"no mesh id", [](Mesh& m) { m.meshKey.clear(); }},
        {"auxiliary records", [](Mesh& m) { m.labelRecords.emplace_back(); }},
        {"no ranges", [](Mesh& m) { m.features.clear(); }},
    };
    for (const Case& c : cases) {
        Mesh mesh = plainMesh(9);
        addRange(mesh, 0, 3, QStringLiteral("1"), QStringLiteral("a"));
        addRange(mesh, 3, 3, QStringLiteral("2"), QStringLiteral("b"));
        addRange(mesh, 6, 3, QStringLiteral("3"), QStringLiteral("c"));
        c.damage(mesh);
        VectorCpuPages pages;
        pages.configurePages(mesh, false);
        ASSERT_EQ(pages.table.size(), 1u) << c.name;
        EXPECT_EQ(pages.table[0].key, QStringLiteral("range/0")) << c.name;
        EXPECT_EQ(pages.table[0].vertexCount, 9u) << c.name;
    }
}

TEST(VectorCpuPagesTest, AppendFillsFullPagesAndRefusesOverflow)
{
    const Mesh mesh = plainMesh(7000);
    auto budget = budgetWithRoot();
    {
        VectorCpuPages pages;
        pages.configurePages(mesh, false);
        for (int i = 0; i < 7000; ++i) {
            pages.appendPreparedVertex(drapedVertex(plainVertex(i)), 7000, budget, 1u << 20);
        }
        ASSERT_EQ(pages.pages.size(), 3u);
        EXPECT_EQ(pages.preparedVertexCount(), 7000u);
        EXPECT_EQ(pages.pages[2]->firstVertex, 6144u);
        EXPECT_EQ(pages.pages[2]->form, Page::Form::Full);
        EXPECT_TRUE(sameBytes(pages.pages[2]->vertexAt(855), drapedVertex(plainVertex(6999))));
        EXPECT_EQ(budget->usedBytes, 7000u * 28);

        EXPECT_EQ(thrownMessage([&] { pages.appendPreparedVertex(plainVertex(0), 7000, budget, 1u << 20); }),
            "Vector CPU page overflow");
        EXPECT_EQ(pages.pages.size(), 3u);
        EXPECT_EQ(pages.pages[2]->count, 856u);
        EXPECT_EQ(budget->usedBytes, 7000u * 28);
    }
    EXPECT_EQ(budget->usedBytes, 0u) << "destroyed pages give their bytes back";
    EXPECT_EQ(budget->peakBytes, 7000u * 28);

    // Without a plan, rows are added as pages are needed.
    VectorCpuPages unplanned;
    for (int i = 0; i < 3073; ++i) {
        unplanned.appendPreparedVertex(plainVertex(i), 3100, budget, 1u << 20);
    }
    expectTable(unplanned, {{0, 3072, "range/0"}, {3072, 28, "range/1"}});
}

TEST(VectorCpuPagesTest, BudgetRefusalsChargeNothing)
{
    const Mesh mesh = plainMesh(10);

    // A limit of 0 refuses the first page; the peak does not rise.
    auto budget = budgetWithRoot();
    VectorCpuPages pages;
    pages.configurePages(mesh, false);
    EXPECT_EQ(thrownMessage([&] { pages.appendPreparedVertex(plainVertex(0), 10, budget, 0); }), kDrapeMessage);
    EXPECT_TRUE(pages.pages.empty());
    EXPECT_EQ(budget->usedBytes, 0u);
    EXPECT_EQ(budget->peakBytes, 0u);

    // Used bytes already over a smaller limit refuse as well.
    budget->usedBytes = 500;
    EXPECT_EQ(thrownMessage([&] { pages.appendPreparedVertex(plainVertex(0), 10, budget, 400); }), kDrapeMessage);
    EXPECT_EQ(budget->usedBytes, 500u);
    budget->usedBytes = 0;

    // A child of a real root with room for one 10-vertex page only.
    auto root = std::make_shared<ResourceAdmissionBudget>(1u << 30, nullptr);
    auto child = std::make_shared<ResourceAdmissionBudget>(300, root);
    auto leased = budgetWithRoot(child);
    VectorCpuPages first;
    first.configurePages(mesh, false);
    first.appendPreparedVertex(plainVertex(0), 10, leased, 1u << 20);
    EXPECT_EQ(leased->usedBytes, 280u);
    EXPECT_EQ(child->state->used.load(), 280u);
    EXPECT_EQ(root->state->used.load(), 280u);

    VectorCpuPages second;
    second.configurePages(mesh, false);
    EXPECT_EQ(thrownMessage([&] { second.appendPreparedVertex(plainVertex(0), 10, leased, 1u << 20); }),
        "Shared CPU admission denied vector drape page; previous coverage retained.");
    EXPECT_TRUE(second.pages.empty());
    EXPECT_EQ(leased->usedBytes, 280u);
    EXPECT_EQ(child->state->used.load(), 280u);

    first.pages.clear();
    EXPECT_EQ(leased->usedBytes, 0u);
    EXPECT_EQ(child->state->used.load(), 0u) << "the lease goes with the page";
    EXPECT_EQ(root->state->used.load(), 0u);
}

TEST(VectorCpuPagesTest, SourceFormKeepsTheAttributeWordOfTheSource)
{
    const Mesh mesh = plainMesh(100);
    auto budget = budgetWithRoot();
    VectorCpuPages pages;
    pages.configurePages(mesh, true);
    ASSERT_NE(pages.source, nullptr);
    EXPECT_EQ(pages.source->vertexCount, 100u);
    for (int i = 0; i < 100; ++i) {
        Vertex v = drapedVertex(plainVertex(i));
        v.color = {9, 9, 9}; // not stored: the source's word wins
        pages.appendPreparedVertex(v, 100, budget, 1u << 20);
    }
    const Page& page = *pages.pages.front();
    EXPECT_EQ(page.form, Page::Form::Source);
    EXPECT_EQ(page.source, pages.source);
    EXPECT_EQ(budget->usedBytes, 100u * 24);
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(sameBytes(page.vertexAt(std::uint64_t(i)), drapedVertex(plainVertex(i)))) << i;
    }

    // A page whose range leaves its source is refused before any charge.
    EXPECT_EQ(thrownMessage([&] { Page(10, budget, 1u << 20, pages.source, 95); }),
        "Invalid compact drape source range");
    EXPECT_EQ(budget->usedBytes, 100u * 24);
}

TEST(VectorCpuPagesTest, CapsuleSourcesGiveCompactPages)
{
    for (bool sealed : {false, true}) {
        const Mesh mesh = capsuleMesh(4, sealed);
        ASSERT_EQ(mesh.vertices.segmentAt(0).has_value(), sealed);
        auto budget = budgetWithRoot();
        VectorCpuPages pages;
        pages.configurePages(mesh, true);
        for (std::uint64_t i = 0; i < 24; ++i) {
            pages.appendPreparedVertex(drapedVertex(mesh.vertices.vertexAt(i)), 24, budget, 1u << 20);
        }
        const Page& page = *pages.pages.front();
        EXPECT_EQ(page.form, Page::Form::Compact) << sealed;
        EXPECT_EQ(page.capsules.size(), 4u);
        EXPECT_EQ(budget->usedBytes, 4u * 48) << sealed;
        for (std::uint64_t i = 0; i < 24; ++i) {
            ASSERT_TRUE(sameBytes(page.vertexAt(i), drapedVertex(mesh.vertices.vertexAt(i)))) << sealed << " " << i;
        }
    }

    // A source corner that is not its endpoint, or a count that is not a
    // multiple of 6, gives a source-form page.
    Mesh broken = capsuleMesh(2, false);
    {
        auto& block = *broken.vertices.chunks[0].block;
        block.records[10].offset[0] += 1.0f; // corner 4 of capsule 1
    }
    auto budget = budgetWithRoot();
    EXPECT_EQ(Page(12, budget, 1u << 20, std::make_shared<const VectorCpuPages::VertexArray>(broken.vertices), 0).form,
        Page::Form::Source);
    const auto whole = std::make_shared<const VectorCpuPages::VertexArray>(capsuleMesh(2, true).vertices);
    EXPECT_EQ(Page(12, budget, 1u << 20, whole, 0).form, Page::Form::Compact);
    EXPECT_EQ(Page(6, budget, 1u << 20, whole, 3).form, Page::Form::Source) << "not aligned to a segment";
    EXPECT_EQ(Page(9, budget, 1u << 20, whole, 0).form, Page::Form::Source);
    EXPECT_EQ(budget->usedBytes, 0u);
}

TEST(VectorCpuPagesTest, MismatchedCornerFallsBackToSourceForm)
{
    const Mesh mesh = capsuleMesh(2, true);
    auto root = std::make_shared<ResourceAdmissionBudget>(1u << 30, nullptr);
    auto budget = budgetWithRoot(root);
    VectorCpuPages pages;
    pages.configurePages(mesh, true);
    std::vector<Vertex> sent;
    for (std::uint64_t i = 0; i < 4; ++i) {
        Vertex v = drapedVertex(mesh.vertices.vertexAt(i));
        if (i == 3) {
            v.position[0] += 0.5f; // corner of endpoint B, differing from B
        }
        sent.push_back(v);
        pages.appendPreparedVertex(v, 12, budget, 1u << 20);
        if (i < 3) {
            EXPECT_EQ(pages.pages.front()->form, Page::Form::Compact) << i;
        }
    }
    const Page& page = *pages.pages.front();
    EXPECT_EQ(page.form, Page::Form::Source);
    EXPECT_TRUE(page.capsules.empty());
    EXPECT_EQ(page.chargedBytes, 12u * 24);
    EXPECT_EQ(budget->usedBytes, 12u * 24);
    EXPECT_EQ(budget->peakBytes, 12u * 24 + 2u * 48) << "both forms were held at once";
    EXPECT_EQ(root->state->used.load(), 12u * 24) << "the compact lease was given back";
    for (std::uint64_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(sameBytes(page.vertexAt(i), sent[i])) << i;
    }
    for (std::uint64_t i = 4; i < 12; ++i) {
        pages.appendPreparedVertex(drapedVertex(mesh.vertices.vertexAt(i)), 12, budget, 1u << 20);
        EXPECT_TRUE(sameBytes(page.vertexAt(i), drapedVertex(mesh.vertices.vertexAt(i)))) << i;
    }
}

TEST(VectorCpuPagesTest, RefusedFallbackKeepsTheCompactPage)
{
    const Mesh mesh = capsuleMesh(2, false);
    struct Case {
        const char* message;
        std::uint64_t limit;     // vector CPU limit
        std::uint64_t rootLimit; // child budget
    };
    const Case cases[] = {
        {"Capsule drape fallback CPU budget denied", 200, 1u << 20},
        {"Capsule drape fallback shared admission denied", 1u << 20, 200},
    };
    for (const Case& c : cases) {
        auto root = std::make_shared<ResourceAdmissionBudget>(1u << 30, nullptr);
        auto child = std::make_shared<ResourceAdmissionBudget>(c.rootLimit, root);
        auto budget = budgetWithRoot(child);
        VectorCpuPages pages;
        pages.configurePages(mesh, true);
        for (std::uint64_t i = 0; i < 3; ++i) {
            pages.appendPreparedVertex(mesh.vertices.vertexAt(i), 12, budget, c.limit);
        }
        Vertex odd = mesh.vertices.vertexAt(3);
        odd.offset[2] = 42.0f;
        EXPECT_EQ(thrownMessage([&] { pages.appendPreparedVertex(odd, 12, budget, c.limit); }), c.message);
        const Page& page = *pages.pages.front();
        EXPECT_EQ(page.form, Page::Form::Compact) << c.message;
        EXPECT_EQ(page.count, 3u) << c.message;
        EXPECT_EQ(budget->usedBytes, 96u) << c.message;
        EXPECT_EQ(child->state->used.load(), 96u) << c.message;
        for (std::uint64_t i = 0; i < 3; ++i) {
            EXPECT_TRUE(sameBytes(page.vertexAt(i), mesh.vertices.vertexAt(i))) << c.message << " " << i;
        }
    }
}

// Pages filled from runs equal pages filled vertex by vertex: same rows,
// forms, charges, leases, contents and errors, whatever the run lengths.
TEST(VectorCpuPagesTest, RunAppendMatchesVertexByVertex)
{
    struct Case {
        const char* name;
        Mesh mesh;
        bool withSource;
        std::vector<std::size_t> runs; // lengths, the last one repeated
        std::uint64_t limit;
        int extra;     // vertices sent past the mesh
        int oddCorner; // draped vertex moved off its endpoint, or -1
    };
    std::vector<Case> cases;
    cases.push_back({"source pages", plainMesh(7000), true, {1000}, 1u << 20, 0, -1});
    cases.push_back({"full pages", plainMesh(7000), false, {3071, 2, 1}, 1u << 20, 0, -1});
    cases.push_back({"one run with overflow", plainMesh(3100), true, {4000}, 1u << 20, 5, -1});
    cases.push_back({"refused second page", plainMesh(7000), true, {7000}, 3072u * 24 + 100, 0, -1});
    cases.push_back({"compact pages", capsuleMesh(600, true), true, {6, 1000}, 1u << 20, 0, -1});
    cases.push_back({"compact fallback", capsuleMesh(600, false), true, {2500}, 1u << 20, 0, 3075});
    cases.push_back({"compact capsule by capsule", capsuleMesh(600, true), true, {6}, 1u << 20, 0, -1});
    cases.push_back({"compact capsule off its endpoint", capsuleMesh(600, true), true, {6}, 1u << 20, 0, 3079});
    cases.push_back({"compact capsules past the mesh", capsuleMesh(600, true), true, {6}, 1u << 20, 6, -1});
    for (const Case& c : cases) {
        const auto count = c.mesh.vertices.vertexCount;
        std::vector<Vertex> draped;
        for (std::uint64_t i = 0; i < count + std::uint64_t(c.extra); ++i) {
            draped.push_back(drapedVertex(c.mesh.vertices.vertexAt(i % count)));
        }
        if (c.oddCorner >= 0) {
            draped[std::size_t(c.oddCorner)].position[1] += 0.5f;
        }
        auto oneRoot = std::make_shared<ResourceAdmissionBudget>(1u << 30, nullptr);
        auto runRoot = std::make_shared<ResourceAdmissionBudget>(1u << 30, nullptr);
        auto oneBudget = budgetWithRoot(oneRoot);
        auto runBudget = budgetWithRoot(runRoot);
        VectorCpuPages one;
        VectorCpuPages byRuns;
        one.configurePages(c.mesh, c.withSource);
        byRuns.configurePages(c.mesh, c.withSource);
        std::string oneError;
        for (const Vertex& v : draped) {
            oneError = thrownMessage([&] { one.appendPreparedVertex(v, count, oneBudget, c.limit); });
            if (!oneError.empty()) {
                break;
            }
        }
        std::string runError;
        std::size_t sent = 0;
        for (std::size_t r = 0; sent < draped.size() && runError.empty(); ++r) {
            const std::size_t length = std::min(c.runs[std::min(r, c.runs.size() - 1)], draped.size() - sent);
            runError = thrownMessage([&] {
                byRuns.appendPreparedVertices(std::span(draped).subspan(sent, length), count, runBudget, c.limit);
            });
            sent += length;
        }
        EXPECT_EQ(runError, oneError) << c.name;
        ASSERT_EQ(byRuns.pages.size(), one.pages.size()) << c.name;
        EXPECT_EQ(byRuns.table.size(), one.table.size()) << c.name;
        EXPECT_EQ(byRuns.preparedVertexCount(), one.preparedVertexCount()) << c.name;
        EXPECT_EQ(runBudget->usedBytes, oneBudget->usedBytes) << c.name;
        EXPECT_EQ(runBudget->peakBytes, oneBudget->peakBytes) << c.name;
        EXPECT_EQ(runRoot->state->used.load(), oneRoot->state->used.load()) << c.name;
        for (std::size_t p = 0; p < one.pages.size(); ++p) {
            const Page& a = *one.pages[p];
            const Page& b = *byRuns.pages[p];
            EXPECT_EQ(b.form, a.form) << c.name << " " << p;
            EXPECT_EQ(b.chargedBytes, a.chargedBytes) << c.name << " " << p;
            ASSERT_EQ(b.count, a.count) << c.name << " " << p;
            for (std::uint64_t i = 0; i < a.count; ++i) {
                ASSERT_TRUE(sameBytes(b.vertexAt(i), a.vertexAt(i))) << c.name << " " << p << " " << i;
            }
        }
    }
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
