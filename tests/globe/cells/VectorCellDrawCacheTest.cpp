#include "CellDrawTestSupport.h"

#include "globe/cells/VectorCellAdmission.h"
#include "globe/cells/VectorCellDrawCache.h"

#include "viewer3d/geometry/VectorSourceCacheBudget.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>

namespace {

using namespace CellTestSupport;
using Vantrel3D::GlobeRuntime::admitCellPage;
using Vantrel3D::GlobeRuntime::VectorCellDrawCache;
using Vantrel3D::GlobeRuntime::VectorCellDrawCacheAccess;
using Vantrel3D::GlobeRuntime::VectorLabelBudget;
using Vantrel3D::GlobeRuntime::VectorSourceCacheBudget;
using Membership = VectorCellDrawCache::Membership;

constexpr std::uint64_t cacheTestLimit = 134217728;

QList<QString> names(std::initializer_list<const char*> keys)
{
    QList<QString> list;
    for (const char* key : keys) {
        list.append(QString::fromLatin1(key));
    }
    return list;
}

struct CacheFixture {
    std::shared_ptr<VectorSourceCacheBudget> budget
        = std::make_shared<VectorSourceCacheBudget>(cacheTestLimit, nullptr);
    VectorCellResidency residency{cacheTestLimit, 100, budget};

    void admit(const QString& cell, const VectorImportResult& page)
    {
        QString error;
        ASSERT_TRUE(admitCellPage(residency, cell, beginLoad(residency, cell), page, error)) << error.toStdString();
    }

    void admit(const QString& cell, std::initializer_list<const char*> keys)
    {
        admit(cell, names(keys));
    }

    void admit(const QString& cell, const QStringList& keys)
    {
        std::vector<Feature> list;
        for (const QString& key : keys) {
            list.push_back({key, 2});
        }
        admit(cell, cellPage(cell, list));
    }

    Membership prepare(VectorCellDrawCache& cache, const QList<QString>& cells)
    {
        Membership membership;
        QString error;
        EXPECT_TRUE(cache.prepareMembership(residency, cells, membership, error)) << error.toStdString();
        return membership;
    }

    // Entries for every resident cell of `cells`, as an update leaves them.
    void install(VectorCellDrawCache& cache, const QList<QString>& cells, const Membership& membership)
    {
        auto& entries = VectorCellDrawCacheAccess::entries(cache);
        entries.clear();
        for (const QString& cell : cells) {
            const auto result = residency.currentSnapshot(cell);
            if (!result) {
                continue;
            }
            VectorCellDrawCache::Entry entry;
            entry.result = result;
            entry.ownership = membership.ownership.value(cell);
            entry.ownershipLease = membership.ownershipLeases.value(cell);
            entries.insert(cell, entry);
        }
    }
};

const QString cellA = cellKey(1, 1);
const QString cellB = cellKey(2, 1);
const QString cellC = cellKey(3, 1);

TEST(VectorCellDrawCacheTest, TheSmallerCellOwnsASharedFeature)
{
    CacheFixture f;
    f.admit(cellA, {"1", "2"});
    f.admit(cellB, {"2", "3"});
    VectorCellDrawCache cache;
    const Membership membership = f.prepare(cache, {cellB, cellA, cellB, cellA});
    EXPECT_EQ(membership.ownership.value(cellA), names({"1", "2"}));
    EXPECT_EQ(membership.ownership.value(cellB), names({"3"}));
    EXPECT_EQ(membership.ownedFeatures, 3);
    EXPECT_EQ(membership.ownershipLeases.size(), 2);
    EXPECT_EQ(cache.ownershipListBuilds(), 2u);
    EXPECT_EQ(cache.membershipReuses(), 0u); // an empty cache never reuses
    EXPECT_EQ(cache.membershipPrefixCells(), 0u);

    // With "a" kept as a prefix cell, "2" stays in its list and is not assigned again.
    VectorCellDrawCache prefixed;
    f.install(prefixed, {cellA}, f.prepare(prefixed, {cellA}));
    const auto lease = VectorCellDrawCacheAccess::entries(prefixed)[cellA].ownershipLease;
    const Membership extended = f.prepare(prefixed, {cellA, cellB});
    EXPECT_EQ(prefixed.membershipPrefixCells(), 1u);
    EXPECT_EQ(extended.ownership, membership.ownership);
    EXPECT_EQ(extended.ownedFeatures, 3);
    EXPECT_EQ(extended.ownershipLeases.value(cellA), lease);
}

TEST(VectorCellDrawCacheTest, UnchangedListsAreSharedAndShortenedOnesRebuilt)
{
    CacheFixture f;
    f.admit(cellA, {"1", "2", "5"});
    f.admit(cellB, {"2", "3"});
    VectorCellDrawCache cache;
    const QList<QString> cells{cellA, cellB};
    f.install(cache, cells, f.prepare(cache, cells));
    const auto& entries = VectorCellDrawCacheAccess::entries(cache);
    const QList<QString> listA = entries[cellA].ownership;
    const QList<QString> listB = entries[cellB].ownership;
    const auto leaseA = entries[cellA].ownershipLease;
    const auto leaseB = entries[cellB].ownershipLease;

    // Same cells, same results: answered from the entries.
    Membership reused = f.prepare(cache, cells);
    EXPECT_EQ(cache.membershipReuses(), 1u);
    EXPECT_TRUE(reused.ownership.value(cellA).isSharedWith(listA));
    EXPECT_EQ(reused.ownedFeatures, 4);

    // "a" read again with the same features: nothing is rebuilt.
    f.admit(cellA, {"1", "2", "5"});
    const std::uint64_t builds = cache.ownershipListBuilds();
    const Membership same = f.prepare(cache, cells);
    EXPECT_EQ(cache.ownershipListBuilds(), builds);
    EXPECT_EQ(cache.membershipPrefixCells(), 0u);
    EXPECT_TRUE(same.ownership.value(cellA).isSharedWith(listA));
    EXPECT_TRUE(same.ownership.value(cellB).isSharedWith(listB));
    EXPECT_EQ(same.ownershipLeases.value(cellA), leaseA);
    EXPECT_EQ(same.ownershipLeases.value(cellB), leaseB);

    // "a" lost its last key: a new list under a new lease; "b" unchanged.
    f.admit(cellA, {"1", "2"});
    const Membership shorter = f.prepare(cache, cells);
    EXPECT_EQ(cache.ownershipListBuilds(), builds + 1);
    EXPECT_EQ(shorter.ownership.value(cellA), names({"1", "2"}));
    EXPECT_FALSE(shorter.ownership.value(cellA).isSharedWith(listA));
    EXPECT_NE(shorter.ownershipLeases.value(cellA), leaseA);
    EXPECT_TRUE(shorter.ownership.value(cellB).isSharedWith(listB));
    EXPECT_EQ(shorter.ownershipLeases.value(cellB), leaseB);
    EXPECT_EQ(shorter.ownedFeatures, 3);
}

TEST(VectorCellDrawCacheTest, NoCellsStillLeaseTheSmallestWorkspace)
{
    CacheFixture f;
    VectorCellDrawCache cache;
    const auto root = VectorSourceCacheBudget::sharedCpuRoot();
    auto hold = [&root](std::uint64_t free) {
        const std::uint64_t used = root->state->used.load();
        return root->tryAcquire(root->state->limit - used - free);
    };
    {
        const auto filler = hold(4095);
        ASSERT_TRUE(filler);
        Membership membership;
        membership.ownedFeatures = 42;
        QString error;
        EXPECT_FALSE(cache.prepareMembership(f.residency, {}, membership, error));
        EXPECT_EQ(error, QStringLiteral("Compact ownership workspace exceeds the shared CPU budget."));
        EXPECT_EQ(membership.ownedFeatures, 42);
    }
    {
        const auto filler = hold(4096);
        ASSERT_TRUE(filler);
        Membership membership;
        membership.ownedFeatures = 42;
        QString error;
        EXPECT_TRUE(cache.prepareMembership(f.residency, {}, membership, error)) << error.toStdString();
        EXPECT_TRUE(membership.ownership.isEmpty());
        EXPECT_TRUE(membership.ownershipLeases.isEmpty());
        EXPECT_EQ(membership.ownedFeatures, 0);
    }
}

TEST(VectorCellDrawCacheTest, ADeniedListLeaseReportsItAndKeepsTheMembership)
{
    CacheFixture f;
    f.admit(cellA, {"10", "11", "12"});
    const auto tiny = std::make_shared<VectorSourceCacheBudget>(520, nullptr);
    VectorCellDrawCache cache(cacheTestLimit, VectorLabelBudget{}, tiny);
    Membership membership;
    membership.ownedFeatures = 7;
    QString error;
    EXPECT_FALSE(cache.prepareMembership(f.residency, {cellA}, membership, error));
    EXPECT_EQ(membership.ownedFeatures, 7);
    EXPECT_TRUE(membership.ownership.isEmpty());

    const QRegularExpression pattern(QStringLiteral(
        "^Shared cell ownership list budget exceeded: requested=(\\d+) childBytes=(\\d+) childLimit=(\\d+) "
        "rootBytes=(\\d+) rootLimit=(\\d+) previousRecords=(\\d+) newRecords=(\\d+)\\.$"));
    const auto match = pattern.match(error);
    ASSERT_TRUE(match.hasMatch()) << error.toStdString();
    std::uint64_t expected = 512;
    for (const auto& record : f.residency.currentSnapshot(cellA)->mesh->features) {
        expected += 24 + 2 * static_cast<std::uint64_t>(record.featureKey.capacity());
    }
    EXPECT_EQ(match.captured(1).toULongLong(), expected);
    EXPECT_EQ(match.captured(2).toULongLong(), 0u);
    EXPECT_EQ(match.captured(3).toULongLong(), 520u);
    EXPECT_EQ(match.captured(5).toULongLong(), 268435456u);
    EXPECT_EQ(match.captured(6).toULongLong(), 0u);
    EXPECT_EQ(match.captured(7).toULongLong(), 3u);
    EXPECT_EQ(tiny->state->used.load(), 0u);
}

TEST(VectorCellDrawCacheTest, ACellWithoutMeshFailsTheMembership)
{
    CacheFixture f;
    VectorImportResult page = cellPage(cellA, features({"1"}));
    page.mesh.reset();
    page.baseMesh.reset();
    f.admit(cellA, page);
    VectorCellDrawCache cache;
    Membership membership;
    QString error;
    EXPECT_FALSE(cache.prepareMembership(f.residency, {cellA}, membership, error));
    EXPECT_EQ(error, QStringLiteral("Missing source mesh."));
}

TEST(VectorCellDrawCacheTest, RandomResidenciesGiveEveryFeatureOneOwner)
{
    std::mt19937 random(20260101);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        CacheFixture f;
        const int cellCount = 1 + static_cast<int>(random() % 12);
        QList<QString> cells;
        std::map<QString, QString> owners; // the rule, computed plainly
        QList<QString> resident;
        for (int c = 0; c < cellCount; ++c) {
            const QString cell = cellKey(static_cast<int>(random() % 40), static_cast<int>(random() % 3));
            cells.append(cell);
            if (random() % 5 == 0 || resident.contains(cell)) {
                continue; // listed but not resident, or listed twice
            }
            QStringList keys;
            const int count = static_cast<int>(random() % 20);
            for (int k = 0; k < count; ++k) {
                keys.append(QStringLiteral("f%1").arg(random() % 60));
            }
            f.admit(cell, keys);
            resident.append(cell);
            for (const QString& key : keys) {
                auto it = owners.find(key);
                if (it == owners.end() || cell < it->second) {
                    owners[key] = cell;
                }
            }
        }
        std::shuffle(cells.begin(), cells.end(), random);

        VectorCellDrawCache cold;
        const Membership membership = f.prepare(cold, cells);
        EXPECT_EQ(membership.ownedFeatures, static_cast<std::int64_t>(owners.size()));
        std::map<QString, QString> found;
        for (auto it = membership.ownership.cbegin(); it != membership.ownership.cend(); ++it) {
            EXPECT_TRUE(std::is_sorted(it->cbegin(), it->cend()));
            EXPECT_TRUE(membership.ownershipLeases.value(it.key()));
            for (const QString& key : *it) {
                EXPECT_TRUE(found.emplace(key, it.key()).second) << key.toStdString() << " listed twice";
            }
        }
        EXPECT_EQ(found, owners);

        // The same lists when the smallest cells come from the cache.
        QList<QString> sorted = resident;
        std::sort(sorted.begin(), sorted.end());
        const QList<QString> head = sorted.first(static_cast<qsizetype>(random() % (sorted.size() + 1)));
        VectorCellDrawCache warm;
        f.install(warm, head, f.prepare(warm, head));
        const Membership again = f.prepare(warm, cells);
        EXPECT_EQ(again.ownership, membership.ownership);
        EXPECT_EQ(again.ownedFeatures, membership.ownedFeatures);
        // Listed cells that are not resident may end the prefix early.
        EXPECT_LE(warm.membershipPrefixCells(), static_cast<std::uint64_t>(head.size()));
    }
}

TEST(VectorCellDrawCacheTest, TheOwnedSourceMeshKeepsOwnedRangesAndDrawRanges)
{
    CacheFixture f;
    // Five features of 2, 3, 4, 5 and 6 vertices; the last two in the second draw range.
    VectorImportResult page = cellPage(cellA,
        {{QStringLiteral("1"), 2}, {QStringLiteral("2"), 3}, {QStringLiteral("3"), 4}, {QStringLiteral("4"), 5},
            {QStringLiteral("5"), 6}});
    page.mesh->primaryVertexCount = 9;
    page.mesh->secondaryVertexCount = 11;
    f.admit(cellA, page);
    const auto& source = *f.residency.currentSnapshot(cellA)->mesh;

    const auto mesh = VectorCellDrawCache::ownedSourceMesh(f.residency, cellA, names({"1", "2", "4"}));
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->features.size(), 3);
    EXPECT_EQ(mesh->primaryVertexCount, 5u);
    EXPECT_EQ(mesh->secondaryVertexCount, 5u);
    EXPECT_EQ(mesh->vertices.vertexCount, 10u);
    const std::uint32_t expectedFirst[] = {0, 2, 5};
    const int sourceIndex[] = {0, 1, 3};
    for (int i = 0; i < 3; ++i) {
        const auto& record = mesh->features[i];
        const auto& original = source.features[sourceIndex[i]];
        EXPECT_EQ(record.featureKey, original.featureKey);
        EXPECT_EQ(record.firstVertex, expectedFirst[i]);
        EXPECT_EQ(record.vertexCount, original.vertexCount);
        EXPECT_TRUE(VertexArray::sameVertices(
            mesh->vertices, record.firstVertex, source.vertices, original.firstVertex, original.vertexCount));
    }
    EXPECT_EQ(mesh->meshKey, source.meshKey);

    const auto whole = VectorCellDrawCache::ownedSourceMesh(f.residency, cellA, names({"1", "2", "3", "4", "5"}));
    EXPECT_EQ(whole.get(), &source);
    EXPECT_FALSE(VectorCellDrawCache::ownedSourceMesh(f.residency, cellB, names({"1"})));
}

TEST(VectorCellDrawCacheTest, MeshesThatDoNotTileHaveNoOwnedSourceMesh)
{
    struct Case {
        const char* name;
        void (*change)(VectorRenderMesh&);
    };
    const Case cases[] = {
        {"gap", [](VectorRenderMesh& m) { m.features[1].firstVertex += 1; }},
        {"overlap", [](VectorRenderMesh& m) { m.features[1].firstVertex -= 1; }},
        {"short", [](VectorRenderMesh& m) { m.features.removeLast(); }},
        {"past the end", [](VectorRenderMesh& m) { m.features.last().vertexCount += 1; }},
        {"straddle", [](VectorRenderMesh& m) { m.primaryVertexCount = 3; }},
        {"labels", [](VectorRenderMesh& m) { m.labelRecords.push_back({0, 1, QRectF(), QStringLiteral("x")}); }},
        {"label images", [](VectorRenderMesh& m) { m.labelImages.push_back({1, 1, {0, 0, 0, 0}}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CacheFixture f;
        VectorImportResult page = cellPage(cellA, features({"1", "2", "3"}, 2));
        c.change(*page.mesh);
        f.admit(cellA, page);
        EXPECT_FALSE(VectorCellDrawCache::ownedSourceMesh(f.residency, cellA, names({"1"})));
    }
}

TEST(VectorCellDrawCacheTest, ValueSemanticsAndListBytes)
{
    CacheFixture f;
    f.admit(cellA, {"1"});
    VectorCellDrawCache cache;
    EXPECT_EQ(cache.cells(), 0u);
    EXPECT_EQ(cache.ownershipBytes(), 0u);
    EXPECT_EQ(VectorCellDrawCacheAccess::listBytes({}), 512u);
    f.install(cache, {cellA}, f.prepare(cache, {cellA}));
    const QString key = QStringLiteral("1");
    EXPECT_EQ(cache.ownershipBytes(), 512u + 24u + 2u * static_cast<std::uint64_t>(
        VectorCellDrawCacheAccess::entries(cache)[cellA].ownership.constFirst().capacity()));
    EXPECT_EQ(VectorCellDrawCacheAccess::listBytes({key}), 512u + 24u + 2u * static_cast<std::uint64_t>(key.capacity()));

    VectorCellDrawCache copy = cache;
    EXPECT_EQ(copy.cells(), 1u);
    EXPECT_EQ(copy.ownershipListBuilds(), cache.ownershipListBuilds());
    copy.clear();
    EXPECT_EQ(copy.cells(), 0u);
    EXPECT_EQ(cache.cells(), 1u);
    EXPECT_EQ(copy.ownershipListBuilds(), 1u); // clear keeps the counters

    VectorCellDrawCache moved = std::move(cache);
    EXPECT_EQ(moved.cells(), 1u);
    EXPECT_EQ(cache.cells(), 0u); // NOLINT: the moved-from cache holds no table
    EXPECT_EQ(cache.ownershipListBuilds(), 1u);
}

TEST(VectorCellDrawCacheTest, EveryLeaseReturnsWhenMembershipsAndCachesGo)
{
    const auto root = VectorSourceCacheBudget::sharedCpuRoot();
    const std::uint64_t rootBefore = root->state->used.load();
    CacheFixture f;
    f.admit(cellA, {"1", "2"});
    f.admit(cellB, {"2", "3"});
    f.admit(cellC, {"3", "4"});
    const std::uint64_t resident = f.budget->state->used.load();
    {
        VectorCellDrawCache cache;
        Membership first = f.prepare(cache, {cellA, cellB, cellC});
        f.install(cache, {cellA, cellB}, first);
        EXPECT_GT(f.budget->state->used.load(), resident);
        Membership second = f.prepare(cache, {cellA, cellB, cellC});
        VectorCellDrawCache copy = cache;
        first = Membership();
        EXPECT_GT(f.budget->state->used.load(), resident);
    }
    EXPECT_EQ(f.budget->state->used.load(), resident);
    EXPECT_EQ(root->state->used.load(), rootBefore);
}

} // namespace
