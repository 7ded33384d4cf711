// The draw cache's update over small residencies made in code: which cells
// are reused, recoloured or rebuilt, the failures that leave the cache as it
// was, and the lookups of one feature.

#include "CellDrawTestSupport.h"

#include "globe/cells/VectorCellResidency.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace {

using namespace CellDrawTestSupport;
using Membership = VectorCellDrawCache::Membership;

const QString cellA = cellKey(1, 1);
const QString cellB = cellKey(2, 1);
const QString cellC = cellKey(3, 1);

struct TwoCells : DrawFixture {
    TwoCells()
    {
        admit(cellA, drawablePage(cellA, {"1", "2", "3"}));
        admit(cellB, drawablePage(cellB, {"3", "4"}));
    }
    const QList<QString> cells{cellB, cellA};
};

TEST(VectorCellDrawCacheUpdateTest, NoCellsSucceedOnlyForAnEmptyView)
{
    DrawFixture f;
    VectorCellDrawCache cache;
    MeshList meshes{nullptr};
    QString error = QStringLiteral("stale");
    EXPECT_TRUE(cache.update(f.residency, {}, drawView(0, colourStyle("red")), QStringLiteral("l"), meshes, error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(meshes.empty());
    EXPECT_EQ(cache.cells(), 0u);

    EXPECT_EQ(f.failure(cache, {}, drawView(3, colourStyle("red"))),
        QStringLiteral("Cell residency differs from the published view."));
    VectorImportResult noMesh = drawView(0, colourStyle("red"));
    noMesh.mesh.reset();
    EXPECT_EQ(f.failure(cache, {}, noMesh), QStringLiteral("Missing cell presentation mesh."));
}

TEST(VectorCellDrawCacheUpdateTest, EveryFeatureIsDrawnOnceByItsOwnerInCellOrder)
{
    TwoCells f;
    VectorCellDrawCache cache;
    int ready = 0;
    MeshList meshes;
    QString error;
    ASSERT_TRUE(cache.update(f.residency, f.cells, drawView(4, colourStyle("#102030"), 3.5f), QStringLiteral("roads"),
        meshes, error, nullptr, nullptr, [&ready] { ++ready; }))
        << error.toStdString();
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(cache.cells(), 2u);
    EXPECT_EQ(cache.builds(), 2u);
    ASSERT_EQ(meshes.size(), 2u);
    // Cells order: "b" first, which owns only "4" ("3" belongs to the smaller "a").
    EXPECT_TRUE(meshes[0]->meshKey.contains(QStringLiteral("/cell/") + cellB + QLatin1Char('/')));
    EXPECT_TRUE(meshes[1]->meshKey.contains(QStringLiteral("/instance/roads/")));
    ASSERT_EQ(meshes[0]->features.size(), 1);
    EXPECT_EQ(meshes[0]->features[0].featureKey, QStringLiteral("4"));
    EXPECT_EQ(featureRecords(meshes), 4u);
    EXPECT_EQ(featureKeys(meshes), keySet({"1", "2", "3", "4"}));
    for (const auto& mesh : meshes) {
        EXPECT_TRUE(mesh->spatialChunk);
        EXPECT_FALSE(mesh->partial);
        EXPECT_EQ(mesh->style.lineWidth, 3.5f);
        EXPECT_EQ(mesh->style.pointSize, 6.0f);
        EXPECT_EQ(mesh->style.opacity, 0.75f);
        EXPECT_EQ(mesh->style.packedColor, packed(0x10, 0x20, 0x30));
    }
    auto& entries = VectorCellDrawCacheAccess::entries(cache);
    EXPECT_EQ(entries[cellA].ownership, keyList({"1", "2", "3"}));
    EXPECT_EQ(entries[cellB].ownership, keyList({"4"}));
    EXPECT_EQ(entries[cellA].result.lock(), f.residency.currentSnapshot(cellA));
    EXPECT_TRUE(entries[cellA].ownershipLease);
    EXPECT_TRUE(entries[cellA].metadataLease);
    EXPECT_EQ(entries[cellA].chunkOwners.size(), 1);
    EXPECT_TRUE(cache.labels().empty()); // label meshes without vertices are left out

    // A given membership is used as it is, without the callback; a map of
    // owners is used in place of the residency's.
    Membership membership;
    ASSERT_TRUE(cache.prepareMembership(f.residency, f.cells, membership, error));
    ready = 0;
    VectorCellDrawCache given;
    ASSERT_TRUE(given.update(f.residency, f.cells, drawView(4, colourStyle("#102030")), QStringLiteral("roads"),
        meshes, error, nullptr, nullptr, [&ready] { ++ready; }, &membership));
    EXPECT_EQ(ready, 0);
    QMap<QString, QString> owners;
    for (const char* key : {"1", "2"}) {
        owners.insert(QString::fromLatin1(key), cellA);
    }
    for (const char* key : {"3", "4"}) {
        owners.insert(QString::fromLatin1(key), cellB);
    }
    VectorCellDrawCache mapped;
    ASSERT_TRUE(mapped.update(f.residency, f.cells, drawView(4, colourStyle("#102030")), QStringLiteral("roads"),
        meshes, error, nullptr, &owners));
    EXPECT_EQ(VectorCellDrawCacheAccess::entries(mapped)[cellB].ownership, keyList({"3", "4"}));
    EXPECT_EQ(f.failure(mapped, f.cells, drawView(5, colourStyle("red"))),
        QStringLiteral("Cell residency differs from the published view."));

    // The view's paging flag reaches every chunk, reused ones included.
    VectorImportResult loading = drawView(4, colourStyle("#102030"), 3.5f);
    loading.hasMore = true;
    meshes = f.update(cache, f.cells, loading, QStringLiteral("roads"));
    ASSERT_EQ(meshes.size(), 2u);
    EXPECT_TRUE(meshes[0]->partial && meshes[1]->partial);
    EXPECT_TRUE(entries[cellA].chunks[0]->partial);
}

TEST(VectorCellDrawCacheUpdateTest, CellsWithoutResidentResultOrOwnedFeaturesLeaveNoEntry)
{
    TwoCells f;
    f.admit(cellC, drawablePage(cellC, {"4"})); // owned by "b"
    VectorCellDrawCache cache;
    f.update(cache, {cellA, cellB, cellC}, drawView(4, colourStyle("red")));
    EXPECT_EQ(cache.cells(), 2u);
    EXPECT_FALSE(VectorCellDrawCacheAccess::entries(cache).contains(cellC));

    // "b" is no longer resident and "a" is listed twice: one entry, drawn once.
    f.residency.retainCells({cellA, cellC});
    const MeshList meshes = f.update(cache, {cellA, cellB, cellA, cellC}, drawView(4, colourStyle("red")));
    EXPECT_EQ(cache.cells(), 2u);
    EXPECT_FALSE(VectorCellDrawCacheAccess::entries(cache).contains(cellB));
    EXPECT_EQ(featureRecords(meshes), 4u);
    EXPECT_EQ(featureKeys(meshes), keySet({"1", "2", "3", "4"}));
}

TEST(VectorCellDrawCacheUpdateTest, UnchangedCellsAreReusedAndABaseColourRestyles)
{
    TwoCells f;
    VectorCellDrawCache cache;
    const MeshList first = f.update(cache, f.cells, drawView(4, colourStyle("red")));
    const std::uint64_t builds = cache.builds();
    const auto before = VectorCellDrawCacheAccess::entries(cache);

    const MeshList same = f.update(cache, f.cells, drawView(4, colourStyle("red")));
    EXPECT_EQ(same, first);
    EXPECT_EQ(cache.builds(), builds);

    const MeshList blue = f.update(cache, f.cells, drawView(4, colourStyle("blue")));
    EXPECT_EQ(cache.builds(), builds);
    ASSERT_EQ(blue.size(), first.size());
    const auto& entries = VectorCellDrawCacheAccess::entries(cache);
    for (std::size_t i = 0; i < blue.size(); ++i) {
        EXPECT_NE(blue[i], first[i]);
        EXPECT_EQ(blue[i]->meshKey, first[i]->meshKey);
        EXPECT_EQ(blue[i]->style.packedColor, packed(0, 0, 255));
        EXPECT_EQ(first[i]->style.packedColor, packed(255, 0, 0)); // published meshes never change
        ASSERT_EQ(blue[i]->vertices.chunks.size(), first[i]->vertices.chunks.size());
        for (qsizetype c = 0; c < blue[i]->vertices.chunks.size(); ++c) {
            EXPECT_EQ(blue[i]->vertices.chunks[c].block, first[i]->vertices.chunks[c].block);
        }
        const auto* owner = static_cast<const VectorCellDrawCache::RestyleOwner*>(blue[i]->owner.get());
        EXPECT_TRUE(owner->lease);
        EXPECT_EQ(owner->previousOwner, first[i]->owner);
    }
    for (const QString& cell : {cellA, cellB}) {
        EXPECT_EQ(entries[cell].chunkOwners, before[cell].chunkOwners);
        EXPECT_EQ(entries[cell].estimatedBytes, before[cell].estimatedBytes);
        EXPECT_EQ(entries[cell].metadataLease, before[cell].metadataLease);
        EXPECT_NE(entries[cell].styleKey, before[cell].styleKey);
        EXPECT_EQ(entries[cell].geometryKey, before[cell].geometryKey);
    }
    // Restyling again still points at the owner that pays for the geometry.
    const MeshList green = f.update(cache, f.cells, drawView(4, colourStyle("#00ff00")));
    EXPECT_EQ(static_cast<const VectorCellDrawCache::RestyleOwner*>(green[0]->owner.get())->previousOwner,
        first[0]->owner);
    EXPECT_EQ(cache.builds(), builds);
}

TEST(VectorCellDrawCacheUpdateTest, AnyOtherChangeRebuildsEveryCell)
{
    struct Case {
        const char* name;
        QJsonObject style;
        float lineWidth;
        float pointSize;
        float opacity;
        const char* layer;
        bool chunksKept; // the chunks come out the same and keep their meshes
    };
    const QJsonObject base = colourStyle("red");
    QJsonObject sized = base;
    sized.insert(QStringLiteral("labelSize"), 14);
    QJsonObject categories = base;
    categories.insert(QStringLiteral("categoryField"), QStringLiteral("cell"));
    const Case cases[] = {
        {"other style key", sized, 2.0f, 6.0f, 0.75f, "layer", true},
        {"line width", base, 4.0f, 6.0f, 0.75f, "layer", false},
        {"point size", base, 2.0f, 9.0f, 0.75f, "layer", false},
        {"opacity", base, 2.0f, 6.0f, 0.5f, "layer", false},
        {"layer id", base, 2.0f, 6.0f, 0.75f, "other", false},
        {"category field", categories, 2.0f, 6.0f, 0.75f, "layer", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoCells f;
        VectorCellDrawCache cache;
        const MeshList first = f.update(cache, f.cells, drawView(4, base));
        VectorImportResult changed = drawView(4, c.style, c.lineWidth);
        changed.mesh->style.pointSize = c.pointSize;
        changed.mesh->style.opacity = c.opacity;
        const MeshList next = f.update(cache, f.cells, changed, QString::fromLatin1(c.layer));
        EXPECT_EQ(cache.builds(), 4u);
        ASSERT_EQ(next.size(), first.size());
        for (std::size_t i = 0; i < next.size(); ++i) {
            EXPECT_EQ(next[i] == first[i], c.chunksKept);
            EXPECT_EQ(next[i]->style.pointSize, c.pointSize);
            EXPECT_EQ(next[i]->style.opacity, c.opacity);
        }
    }
}

TEST(VectorCellDrawCacheUpdateTest, FailuresLeaveTheCacheAndTheMeshesUnchanged)
{
    struct Case {
        const char* name;
        std::function<void(DrawFixture&)> residency;
        QJsonObject style;
        const char* expected;
    };
    const auto cellOf = [](std::initializer_list<const char*> keys, int vertices,
                            std::function<void(VectorRenderMesh&)> change = {}) {
        return [keys = std::vector<const char*>(keys), vertices, change](DrawFixture& f) {
            VectorImportResult page = cellPage(cellC, [&] {
                std::vector<Feature> list;
                for (const char* key : keys) {
                    list.push_back({QString::fromLatin1(key), vertices});
                }
                return list;
            }());
            page.mesh->meshKey = QStringLiteral("source/c");
            for (auto& record : page.mesh->features) {
                record.spatialKey = QStringLiteral("s");
            }
            if (change) {
                change(*page.mesh);
            }
            f.admit(cellC, page);
        };
    };
    QJsonObject categories = colourStyle("red");
    categories.insert(QStringLiteral("categoryField"), QStringLiteral("name"));
    QJsonObject badFlag = colourStyle("red");
    badFlag.insert(QStringLiteral("fill"), QStringLiteral("yes"));
    const Case cases[] = {
        {"simple layout that cannot be split", cellOf({"5", "6"}, 2), colourStyle("red"),
            "Unsupported filtered cell draw layout."},
        {"layout that falls back to the whole mesh", cellOf({"5", "6"}, 2), categories,
            "Cell draw did not produce independent chunks."},
        {"records that do not tile the mesh", cellOf({"5", "6"}, 3,
                                                  [](VectorRenderMesh& m) { m.features[1].firstVertex += 1; }),
            categories, "Unsupported cell draw layout."},
        {"presentation refuses the style", cellOf({"5", "6"}, 3), badFlag,
            "Cell wgs84-grid-v1/100/1/1 stage=presentation: Invalid vector display flag."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoCells f;
        VectorCellDrawCache cache;
        const MeshList first = f.update(cache, f.cells, drawView(4, colourStyle("red")));
        const auto entries = VectorCellDrawCacheAccess::entries(cache);
        const std::uint64_t used = f.budget->state->used.load();
        c.residency(f);
        const std::uint64_t resident = f.budget->state->used.load();
        EXPECT_EQ(f.failure(cache, {cellA, cellB, cellC}, drawView(6, c.style)), QString::fromLatin1(c.expected));
        EXPECT_EQ(cache.cells(), 2u);
        EXPECT_EQ(VectorCellDrawCacheAccess::entries(cache)[cellA].chunks, entries[cellA].chunks);
        EXPECT_EQ(f.budget->state->used.load(), resident); // the failed update's leases are gone
        EXPECT_GE(resident, used);
        EXPECT_EQ(f.update(cache, f.cells, drawView(4, colourStyle("red"))), first);
    }
}

TEST(VectorCellDrawCacheUpdateTest, AnInvalidRestyleColourOrADeniedRestyleLeaseFails)
{
    TwoCells f;
    auto budget = std::make_shared<VectorSourceCacheBudget>(drawTestLimit, nullptr);
    VectorCellDrawCache cache(drawTestLimit, VectorLabelBudget{}, budget);
    const MeshList first = f.update(cache, f.cells, drawView(4, colourStyle("red")));
    EXPECT_EQ(f.failure(cache, f.cells, drawView(4, colourStyle("no such colour"))),
        QStringLiteral("Invalid vector color."));
    {
        // Room for less than one restyle of a one-chunk cell.
        const auto filler = budget->tryAcquire(budget->state->limit - budget->state->used.load() - 863);
        ASSERT_TRUE(filler);
        EXPECT_EQ(f.failure(cache, f.cells, drawView(4, colourStyle("blue"))),
            QStringLiteral("Shared style metadata budget exceeded."));
    }
    EXPECT_EQ(f.update(cache, f.cells, drawView(4, colourStyle("red"))), first);
}

// Sets the cancel flag, or throws, when the budget is asked to make room.
struct BudgetTrap {
    std::shared_ptr<VectorSourceCacheBudget> budget = std::make_shared<VectorSourceCacheBudget>(1 << 20, nullptr);
    std::shared_ptr<void> filler;
    std::atomic<bool> cancel{false};
    bool throwInstead = false;
    std::shared_ptr<Vantrel3D::ResourceAdmissionBudget::Reclaimer> reclaimer
        = std::make_shared<Vantrel3D::ResourceAdmissionBudget::Reclaimer>();

    BudgetTrap()
    {
        reclaimer->oldestStamp = [this] { return filler ? 1u : 0u; };
        reclaimer->reclaim = [this](std::uint64_t) {
            filler.reset();
            if (throwInstead) {
                throw std::length_error("trap sprung");
            }
            cancel = true;
            return true;
        };
        budget->addReclaimer(reclaimer);
    }

    // Leaves `free` bytes.
    void fill(std::uint64_t free) { filler = budget->tryAcquire(budget->state->limit - budget->state->used - free); }
};

TEST(VectorCellDrawCacheUpdateTest, CancelAfterTheLastCellStillFails)
{
    DrawFixture f;
    f.admit(cellA, drawablePage(cellA, {"1", "2"}));
    BudgetTrap trap;
    VectorCellDrawCache cache(drawTestLimit, VectorLabelBudget{}, trap.budget);
    Membership membership;
    QString error;
    ASSERT_TRUE(cache.prepareMembership(f.residency, {cellA}, membership, error));

    trap.cancel = true;
    EXPECT_EQ(f.failure(cache, {cellA}, drawView(2, colourStyle("red")), &trap.cancel, &membership),
        QStringLiteral("Cell presentation cancelled."));
    EXPECT_EQ(cache.builds(), 0u);

    // The only cell's metadata lease makes the budget reclaim, which raises
    // the flag after every check inside the cell.
    trap.cancel = false;
    trap.fill(100);
    EXPECT_EQ(f.failure(cache, {cellA}, drawView(2, colourStyle("red")), &trap.cancel, &membership),
        QStringLiteral("Cell presentation cancelled."));
    EXPECT_TRUE(trap.cancel.load());
    EXPECT_EQ(cache.builds(), 1u); // the cell was built, then dropped
    EXPECT_EQ(cache.cells(), 0u);
}

TEST(VectorCellDrawCacheUpdateTest, StandardExceptionsNameTheCellAndStage)
{
    DrawFixture f;
    f.admit(cellA, drawablePage(cellA, {"1", "2"}));
    BudgetTrap trap;
    trap.throwInstead = true;
    VectorCellDrawCache cache(drawTestLimit, VectorLabelBudget{}, trap.budget);
    Membership membership;
    QString error;
    ASSERT_TRUE(cache.prepareMembership(f.residency, {cellA}, membership, error));
    trap.fill(100);
    EXPECT_EQ(f.failure(cache, {cellA}, drawView(2, colourStyle("red")), nullptr, &membership),
        QStringLiteral("Cell ") + cellA + QStringLiteral(" stage=spatial-chunks: trap sprung"));
    EXPECT_EQ(cache.cells(), 0u);

    // Thrown by the restyle lease: still in the ownership stage.
    f.update(cache, {cellA}, drawView(2, colourStyle("red")));
    trap.fill(100);
    EXPECT_EQ(f.failure(cache, {cellA}, drawView(2, colourStyle("blue")), nullptr, &membership),
        QStringLiteral("Cell ") + cellA + QStringLiteral(" stage=ownership: trap sprung"));
    EXPECT_EQ(cache.cells(), 1u);
}

TEST(VectorCellDrawCacheUpdateTest, FeatureGeometryJoinsTheChunksOfTheOwningCell)
{
    DrawFixture f;
    // Feature "2" spans two chunks of at most 32766 vertices.
    VectorImportResult page = cellPage(cellA, {{QStringLiteral("1"), 30000}, {QStringLiteral("2"), 9000}});
    page.mesh->meshKey = QStringLiteral("source/a");
    for (auto& record : page.mesh->features) {
        record.spatialKey = QStringLiteral("s");
    }
    f.admit(cellA, page);
    f.admit(cellB, drawablePage(cellB, {"2", "7"}));
    VectorCellDrawCache cache;
    const MeshList meshes = f.update(cache, {cellA, cellB}, drawView(3, colourStyle("red"), 2.5f));
    ASSERT_EQ(meshes.size(), 3u);

    EXPECT_TRUE(cache.contains(QStringLiteral("2")));
    EXPECT_FALSE(cache.contains(QStringLiteral("9")));
    EXPECT_FALSE(cache.featureGeometry(QStringLiteral("9")));
    EXPECT_FALSE(cache.selection(QStringLiteral("9")));

    const auto geometry = cache.featureGeometry(QStringLiteral("2"));
    ASSERT_TRUE(geometry);
    ASSERT_EQ(geometry->features.size(), 2);
    EXPECT_EQ(geometry->features[0].firstVertex, 0u);
    EXPECT_EQ(geometry->features[1].firstVertex, geometry->features[0].vertexCount);
    EXPECT_EQ(geometry->vertices.vertexCount, 9000u);
    EXPECT_EQ(geometry->primaryVertexCount, 9000u);
    EXPECT_EQ(geometry->owner, meshes[0]->owner);
    EXPECT_EQ(geometry->style.lineWidth, 2.5f);
    const auto& source = *f.residency.currentSnapshot(cellA)->mesh;
    EXPECT_TRUE(VertexArray::sameVertices(geometry->vertices, 0, source.vertices, 30000, 9000));

    const auto highlight = cache.selection(QStringLiteral("2"));
    ASSERT_TRUE(highlight);
    EXPECT_TRUE(highlight->features.isEmpty());
    EXPECT_EQ(highlight->style.lineWidth, 5.5f);
    EXPECT_EQ(highlight->style.pointSize, 10.0f);
    const auto vertex = highlight->vertices.vertexAt(8999);
    EXPECT_EQ(vertex.color[0], 255);
    EXPECT_EQ(vertex.color[1], 204);
    EXPECT_EQ(vertex.color[2], 13);
    EXPECT_EQ(source.vertices.vertexAt(38999).color, geometry->vertices.vertexAt(8999).color); // source untouched

    VectorCellDrawCache copy = cache;
    copy.clear();
    EXPECT_FALSE(copy.contains(QStringLiteral("2")));
    EXPECT_TRUE(cache.contains(QStringLiteral("7")));
    EXPECT_EQ(copy.builds(), cache.builds());
}

} // namespace
