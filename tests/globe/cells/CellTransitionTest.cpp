#include "CellResidencyTestSupport.h"

#include "globe/cells/CellTransition.h"
#include "globe/vector/VectorCellKeys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <random>
#include <stdexcept>

using namespace Vantrel3D::GlobeRuntime;
using namespace CellTestSupport;

namespace {

struct Level {
    std::uint32_t fine;
    std::uint32_t coarse;
};

// Every cell of the level over a small box near 10 E, 45 N, some left out.
std::vector<GeographicQueryCell> cellsOver(Level level, std::mt19937& random)
{
    const double width = level.coarse != 0 ? 0.01 * std::ldexp(1.0, int(level.coarse))
                                           : 0.01 / std::ldexp(1.0, int(level.fine));
    const GeoBox box{10.0012, 45.0021, 10.0061, 45.0068};
    std::vector<GeographicQueryCell> cells;
    std::bernoulli_distribution keep(0.8);
    for (int y = int(std::floor((box.south + 90.0) / width)); y < int(std::ceil((box.north + 90.0) / width)); ++y) {
        for (int x = int(std::floor((box.west + 180.0) / width)); x < int(std::ceil((box.east + 180.0) / width));
             ++x) {
            if (keep(random)) {
                cells.push_back({x, y, level.fine, level.coarse});
            }
        }
    }
    return cells;
}

// Overlap of the cells' boxes in degrees; edges within rounding do not count.
bool boxesOverlap(const GeographicQueryCell& a, const GeographicQueryCell& b)
{
    const GeoBox p = queryCellBounds(a);
    const GeoBox q = queryCellBounds(b);
    constexpr double eps = 1e-9;
    return p.west < q.east - eps && q.west < p.east - eps && p.south < q.north - eps && q.south < p.north - eps;
}

// Connected components by search, in the order of their lowest item.
std::vector<CellTransitionGroup> bruteForceGroups(
    const std::vector<GeographicQueryCell>& published, const std::vector<GeographicQueryCell>& incoming)
{
    const std::size_t n = published.size();
    const std::size_t total = n + incoming.size();
    auto cell = [&](std::size_t item) -> const GeographicQueryCell& {
        return item < n ? published[item] : incoming[item - n];
    };
    std::vector<int> component(total, -1);
    std::vector<CellTransitionGroup> groups;
    for (std::size_t start = 0; start < total; ++start) {
        if (component[start] >= 0) {
            continue;
        }
        const int id = int(groups.size());
        groups.emplace_back();
        std::vector<std::size_t> stack{start};
        component[start] = id;
        while (!stack.empty()) {
            const std::size_t item = stack.back();
            stack.pop_back();
            for (std::size_t other = 0; other < total; ++other) {
                if (component[other] < 0 && (item < n) != (other < n) && boxesOverlap(cell(item), cell(other))) {
                    component[other] = id;
                    stack.push_back(other);
                }
            }
        }
    }
    for (std::size_t item = 0; item < total; ++item) {
        auto& group = groups[std::size_t(component[item])];
        (item < n ? group.published : group.incoming).push_back(item < n ? item : item - n);
    }
    return groups;
}

std::string groupMessage(const std::vector<GeographicQueryCell>& published,
    const std::vector<GeographicQueryCell>& incoming)
{
    try {
        groupTransitionCells(published, incoming);
    } catch (const std::invalid_argument& error) {
        return error.what();
    }
    return {};
}

} // namespace

TEST(CellTransitionTest, GroupsMatchBruteForceOverlapAcrossLevels)
{
    std::vector<Level> levels;
    for (std::uint32_t fine = 0; fine <= 6; ++fine) {
        levels.push_back({fine, 0});
    }
    for (std::uint32_t coarse = 1; coarse <= 16; ++coarse) {
        levels.push_back({0, coarse});
    }
    std::mt19937 random(258);
    for (const Level& from : levels) {
        for (const Level& to : levels) {
            SCOPED_TRACE(testing::Message() << "published " << from.fine << "/" << from.coarse << ", incoming "
                                            << to.fine << "/" << to.coarse);
            const auto published = cellsOver(from, random);
            const auto incoming = cellsOver(to, random);
            const auto groups = groupTransitionCells(published, incoming);
            const auto expected = bruteForceGroups(published, incoming);
            ASSERT_EQ(groups.size(), expected.size());
            for (std::size_t g = 0; g < groups.size(); ++g) {
                EXPECT_EQ(groups[g].published, expected[g].published) << "group " << g;
                EXPECT_EQ(groups[g].incoming, expected[g].incoming) << "group " << g;
            }
        }
    }
}

TEST(CellTransitionTest, InvalidCellsAreNamed)
{
    const std::string coarse = "Invalid coarse geographic query cell";
    const std::string fine = "Invalid geographic query cell";
    const struct {
        GeographicQueryCell cell;
        std::string message;
    } cases[] = {
        {{0, 0, 1, 1}, coarse},     // coarse cells have no fine level
        {{0, 0, 0, 17}, coarse},    // beyond the coarsest level
        {{-1, 0, 0, 1}, coarse},
        {{0, -1, 0, 1}, coarse},
        {{18000, 0, 0, 1}, coarse}, // (2 + 35999) >> 1 columns at level 1
        {{0, 9000, 0, 1}, coarse},
        {{1, 0, 0, 16}, coarse},
        {{0, 0, 7, 0}, fine},
        {{-1, 0, 0, 0}, fine},
        {{36000, 0, 0, 0}, fine},
        {{0, 18000, 0, 0}, fine},
        {{36000 * 64, 0, 6, 0}, fine},
        {{0, 18000 * 64, 6, 0}, fine},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(testing::Message() << entry.cell.x << "/" << entry.cell.y << " fine " << entry.cell.fineLevel
                                        << " coarse " << entry.cell.coarseLevel);
        EXPECT_EQ(groupMessage({entry.cell}, {}), entry.message);
        EXPECT_EQ(groupMessage({}, {entry.cell}), entry.message);
    }
    // The last valid cells of each grid pass.
    EXPECT_EQ(groupMessage({{17999, 8999, 0, 1}}, {{36000 * 64 - 1, 18000 * 64 - 1, 6, 0}}), "");
    EXPECT_EQ(groupMessage({{0, 0, 0, 16}}, {{35999, 17999, 0, 0}}), "");
}

TEST(CellTransitionTest, ListLimitAndOverlapWithinAList)
{
    std::vector<GeographicQueryCell> cells;
    for (int i = 0; i < 4096; ++i) {
        cells.push_back({i, 0, 0, 0});
    }
    EXPECT_EQ(groupMessage(cells, cells), "");
    cells.push_back({4096, 0, 0, 0});
    EXPECT_EQ(groupMessage(cells, {}), "Transition plan exceeds cell limit");
    EXPECT_EQ(groupMessage({}, cells), "Transition plan exceeds cell limit");

    const GeographicQueryCell base{19000, 13500, 0, 0};
    const GeographicQueryCell half{38000, 27000, 1, 0}; // inside the base cell
    const GeographicQueryCell neighbour{19001, 13500, 0, 0}; // shares an edge only
    EXPECT_EQ(groupMessage({base, half}, {}), "Overlapping cells within transition plan");
    EXPECT_EQ(groupMessage({}, {base, half}), "Overlapping cells within transition plan");
    EXPECT_EQ(groupMessage({base, neighbour}, {half}), "");
}

namespace {

std::shared_ptr<VectorImportResult> snapshotOf(const GeographicQueryCell& cell, const char* feature)
{
    return std::make_shared<VectorImportResult>(cellPage(vectorCellKey(cell), features({feature})));
}

struct TransitionFixture {
    std::shared_ptr<VectorSourceCacheBudget> budget = std::make_shared<VectorSourceCacheBudget>(1 << 26, nullptr);
    VectorCellResidency residency{1 << 26, 100, budget};

    void commit(const std::shared_ptr<VectorImportResult>& snapshot)
    {
        residency.entries[snapshot->cellKeys.front()].snapshot = snapshot;
    }
};

// One coarse cell over the four base cells it holds.
const GeographicQueryCell coarseCell{9500, 6750, 0, 1};
const GeographicQueryCell fineCells[] = {
    {19000, 13500, 0, 0}, {19001, 13500, 0, 0}, {19000, 13501, 0, 0}, {19001, 13501, 0, 0}};

QList<QString> fineKeys()
{
    QList<QString> keys;
    for (const auto& cell : fineCells) {
        keys.append(vectorCellKey(cell));
    }
    return keys;
}

} // namespace

TEST(CellTransitionTest, PublishedCellStaysUntilEveryReplacementIsResident)
{
    TransitionFixture fixture;
    const auto coarse = snapshotOf(coarseCell, "c");
    for (int i = 0; i < 3; ++i) {
        fixture.commit(snapshotOf(fineCells[i], "f"));
    }
    // A separate resident cell elsewhere is taken as it is.
    const GeographicQueryCell lone{20000, 13500, 0, 0};
    fixture.commit(snapshotOf(lone, "l"));
    QList<QString> incoming = fineKeys();
    incoming.append(vectorCellKey(lone));

    CellTransitionPlan plan;
    QString error;
    ASSERT_TRUE(planCellTransition({coarse}, fixture.residency, incoming, plan, error)) << error.toStdString();
    EXPECT_TRUE(plan.incomplete);
    QList<QString> expected{vectorCellKey(coarseCell), vectorCellKey(lone)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(plan.cells, expected);
    ASSERT_EQ(plan.snapshots.size(), 2u);
    EXPECT_EQ(plan.snapshots[std::size_t(plan.cells.indexOf(vectorCellKey(coarseCell)))], coarse);

    // With the fourth cell resident the fine cells replace the coarse one.
    fixture.commit(snapshotOf(fineCells[3], "f"));
    ASSERT_TRUE(planCellTransition({coarse}, fixture.residency, incoming, plan, error)) << error.toStdString();
    EXPECT_FALSE(plan.incomplete);
    QList<QString> fine = incoming;
    std::sort(fine.begin(), fine.end());
    EXPECT_EQ(plan.cells, fine);

    VectorCellResidency retained(134217728, 200, fixture.budget);
    ASSERT_TRUE(retainTransitionSnapshots(retained, plan.snapshots, error)) << error.toStdString();
    EXPECT_EQ(retained.entries.keys(), fine);
    EXPECT_EQ(retained.sourceKey, testSourceKey());
}

TEST(CellTransitionTest, MissingIncomingCellWithNothingPublishedIsLeftOut)
{
    TransitionFixture fixture;
    fixture.commit(snapshotOf(fineCells[0], "f"));
    CellTransitionPlan plan;
    QString error;
    ASSERT_TRUE(planCellTransition({}, fixture.residency, fineKeys(), plan, error)) << error.toStdString();
    EXPECT_EQ(plan.cells, QList<QString>{vectorCellKey(fineCells[0])});
    EXPECT_TRUE(plan.incomplete); // the missing cells are still awaited
}

TEST(CellTransitionTest, PlanFailuresAreNamed)
{
    TransitionFixture fixture;
    const auto good = snapshotOf(coarseCell, "c");
    auto unfinished = std::make_shared<VectorImportResult>(*good);
    unfinished->hasMore = true;
    auto otherSource = snapshotOf(fineCells[0], "f");
    otherSource->sourceKey = QStringLiteral("other");
    auto badKey = std::make_shared<VectorImportResult>(cellPage(QStringLiteral("not-a-cell"), features({"x"})));

    const struct {
        std::vector<std::shared_ptr<VectorImportResult>> published;
        std::shared_ptr<VectorImportResult> committed;
        QList<QString> incoming;
        QString message;
    } cases[] = {
        {{nullptr}, nullptr, {}, QStringLiteral("Invalid published transition snapshot")},
        {{unfinished}, nullptr, {}, QStringLiteral("Invalid published transition snapshot")},
        {{badKey}, nullptr, {}, QStringLiteral("Invalid transition cell identity")},
        {{good}, nullptr, {QStringLiteral("wgs84-grid-v1/100/x/1")}, QStringLiteral("Invalid transition cell identity")},
        {{good}, otherSource, fineKeys(), QStringLiteral("Invalid incoming transition snapshot")},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.message.toStdString());
        fixture.residency.entries.clear();
        if (entry.committed) {
            fixture.commit(entry.committed);
        }
        CellTransitionPlan plan;
        plan.cells = {QStringLiteral("kept")};
        QString error;
        EXPECT_FALSE(planCellTransition(entry.published, fixture.residency, entry.incoming, plan, error));
        EXPECT_EQ(error, entry.message);
        EXPECT_EQ(plan.cells, QList<QString>{QStringLiteral("kept")});
    }
}

TEST(CellTransitionTest, RetainedSnapshotsKeepIdentityAndLimits)
{
    const auto a = snapshotOf(fineCells[0], "a");
    const auto b = snapshotOf(fineCells[1], "b");
    auto other = snapshotOf(fineCells[2], "c");
    other->sourceKey = QStringLiteral("other");
    auto unfinished = snapshotOf(fineCells[3], "d");
    unfinished->hasMore = true;
    const std::uint64_t bytes = vectorImportResultBytes(*a);
    const QString violation = QStringLiteral("Retained transition snapshot violates identity or budget.");

    const struct {
        std::vector<std::shared_ptr<const VectorImportResult>> snapshots;
        std::uint64_t byteLimit;
        std::uint64_t cellLimit;
        QString message;
    } cases[] = {
        {{a, b}, bytes * 2, 2, QString()},
        {{a, nullptr}, 1 << 26, 10, QStringLiteral("Invalid retained cell snapshot.")},
        {{unfinished}, 1 << 26, 10, QStringLiteral("Invalid retained cell snapshot.")},
        {{a, a}, 1 << 26, 10, violation},
        {{a, other}, 1 << 26, 10, violation},
        {{a, b}, 1 << 26, 1, violation},
        {{a, b}, bytes * 2 - 1, 10, violation},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.message.toStdString());
        VectorCellResidency residency(entry.byteLimit, entry.cellLimit);
        residency.entries[QStringLiteral("old")] = {};
        QString error = QStringLiteral("stale");
        EXPECT_EQ(retainTransitionSnapshots(residency, entry.snapshots, error), entry.message.isEmpty());
        EXPECT_EQ(error, entry.message);
        EXPECT_EQ(residency.entries.contains(QStringLiteral("old")), !entry.message.isEmpty());
    }
}
