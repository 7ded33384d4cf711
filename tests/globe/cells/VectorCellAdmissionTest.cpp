#include "CellResidencyTestSupport.h"

#include "globe/cells/VectorCellAdmission.h"
#include "globe/vector/VectorPageMerge.h"
#include "globe/vector/VectorRingAdmission.h"

#include "viewer3d/geometry/VectorSourceCacheBudget.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace {

using namespace CellTestSupport;
using Vantrel3D::GlobeRuntime::admitCellPage;
using Vantrel3D::GlobeRuntime::budgetAdmission;
using Vantrel3D::GlobeRuntime::mergeVectorPage;
using Vantrel3D::GlobeRuntime::residencyBudgetReport;
using Vantrel3D::GlobeRuntime::sharedChargeBytes;
using Vantrel3D::GlobeRuntime::vectorImportResultBytes;
using Vantrel3D::GlobeRuntime::VectorPolygon;
using Vantrel3D::GlobeRuntime::VectorRingAdmission;
using Vantrel3D::GlobeRuntime::VectorSourceCacheBudget;

constexpr std::uint64_t admissionTestLimit = 134217728;

std::shared_ptr<VectorSourceCacheBudget> admissionTestBudget(std::uint64_t limit = admissionTestLimit)
{
    return std::make_shared<VectorSourceCacheBudget>(limit, nullptr);
}

// name=value pairs of a report, in order of appearance.
std::map<std::string, std::uint64_t> reportNumbers(const QString& text)
{
    std::map<std::string, std::uint64_t> numbers;
    const QRegularExpression pair(QStringLiteral("(\\w+)=(\\d+)"));
    for (auto it = pair.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        numbers.emplace(match.captured(1).toStdString(), match.captured(2).toULongLong());
    }
    return numbers;
}

TEST(VectorCellAdmissionTest, RefusedPagesLeaveTheResidencyAsItWas)
{
    const QString cell = cellKey(1, 1);
    struct Case {
        const char* name;
        std::function<void(VectorCellResidency&, VectorImportResult&, std::uint64_t&)> prepare;
        const char* error;
    };
    const Case cases[] = {
        {"generation 0", [](VectorCellResidency&, VectorImportResult&, std::uint64_t& g) { g = 0; },
            "Stale cell generation."},
        {"other pending generation", [](VectorCellResidency&, VectorImportResult&, std::uint64_t& g) { g += 1; },
            "Stale cell generation."},
        {"cell not loading",
            [&](VectorCellResidency& r, VectorImportResult&, std::uint64_t&) { r.entries.remove(cell); },
            "Stale cell generation."},
        {"foreign source",
            [](VectorCellResidency& r, VectorImportResult&, std::uint64_t&) { r.sourceKey = QStringLiteral("other"); },
            "Cell page does not match the resident source."},
        {"empty source key", [](VectorCellResidency&, VectorImportResult& p, std::uint64_t&) { p.sourceKey.clear(); },
            "Cell page does not match the resident source."},
        {"page error",
            [](VectorCellResidency&, VectorImportResult& p, std::uint64_t&) { p.error = QStringLiteral("x"); },
            "Cell page does not match the resident source."},
        {"wrong cell keys",
            [&](VectorCellResidency&, VectorImportResult& p, std::uint64_t&) { p.cellKeys = {cell, cell}; },
            "Cell page does not match the resident source."},
        {"wrong source cell",
            [](VectorCellResidency&, VectorImportResult& p, std::uint64_t&) {
                p.settings.insert(QStringLiteral("sourceCell"), cellKey(2, 2));
            },
            "Cell page does not match the resident source."},
        {"completion missing",
            [](VectorCellResidency&, VectorImportResult& p, std::uint64_t&) { p.completedCellKeys.clear(); },
            "Cell completion is missing."},
        {"second page first", [](VectorCellResidency&, VectorImportResult& p, std::uint64_t&) { p.pageOffset = 2; },
            "Cell must start at its first page."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto budget = admissionTestBudget();
        VectorCellResidency residency(admissionTestLimit, 100, budget);
        std::uint64_t generation = beginLoad(residency, cell);
        VectorImportResult page = cellPage(cell, features({"1", "2"}));
        c.prepare(residency, page, generation);
        const auto entries = residency.entries;
        const QString sourceKey = residency.sourceKey;
        QString error;
        bool exceeded = true;
        EXPECT_FALSE(admitCellPage(residency, cell, generation, page, error, &exceeded));
        EXPECT_EQ(error, QString::fromLatin1(c.error));
        EXPECT_FALSE(exceeded);
        EXPECT_EQ(residency.entries.size(), entries.size());
        EXPECT_EQ(residency.sourceKey, sourceKey);
        if (residency.entries.contains(cell)) {
            EXPECT_FALSE(residency.entries[cell].pendingSnapshot);
            EXPECT_FALSE(residency.entries[cell].snapshot);
        }
        EXPECT_EQ(budget->state->used.load(), 0u);
    }
}

TEST(VectorCellAdmissionTest, AnIncompletePageNeedsNoCompletion)
{
    const QString cell = cellKey(1, 1);
    VectorCellResidency residency(admissionTestLimit, 100, admissionTestBudget());
    const std::uint64_t generation = beginLoad(residency, cell);
    QString error;
    ASSERT_TRUE(admitCellPage(residency, cell, generation,
        cellPage(cell, features({"1"}), PageOptions().open(testCursor())), error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(residency.entries[cell].pendingSnapshot);
    EXPECT_EQ(residency.entries[cell].pendingGeneration, generation);
    EXPECT_EQ(residency.sourceKey, testSourceKey());
}

TEST(VectorCellAdmissionTest, TheFinalPageCommitsTheCellAndDropsItsCursor)
{
    const QString cell = cellKey(3, 4);
    const auto budget = admissionTestBudget();
    VectorCellResidency residency(admissionTestLimit, 100, budget);
    const auto cursor = testCursor();
    const std::uint64_t generation = beginLoad(residency, cell);
    QString error;
    ASSERT_TRUE(admitCellPage(residency, cell, generation,
        cellPage(cell, features({"1", "2"}), PageOptions().open(cursor)), error))
        << error.toStdString();
    {
        const VectorCellResidency::ResidencyEntry& pending = residency.entries[cell];
        EXPECT_EQ(pending.pendingSnapshot->cursor, cursor);
        EXPECT_EQ(pending.pendingBytes, vectorImportResultBytes(*pending.pendingSnapshot));
        EXPECT_EQ(budget->state->used.load(), sharedChargeBytes(*pending.pendingSnapshot));
    }

    ASSERT_TRUE(admitCellPage(residency, cell, generation,
        cellPage(cell, features({"3"}), PageOptions().at(2, cursor).from(Vec3{1, 0, 0}, 1.0f)), error))
        << error.toStdString();
    const VectorCellResidency::ResidencyEntry& entry = residency.entries[cell];
    ASSERT_TRUE(entry.snapshot);
    EXPECT_FALSE(entry.pendingSnapshot);
    EXPECT_EQ(entry.pendingBytes, 0u);
    EXPECT_EQ(entry.pendingGeneration, 0u);
    EXPECT_FALSE(entry.snapshot->cursor);
    EXPECT_FALSE(entry.snapshot->hasMore);
    EXPECT_EQ(entry.snapshot->recordCount, 3);
    EXPECT_EQ(entry.snapshot->mesh->features.size(), 3);
    EXPECT_EQ(entry.snapshotBytes, vectorImportResultBytes(*entry.snapshot));
    EXPECT_EQ(residency.residentBytes(), entry.snapshotBytes);
    EXPECT_EQ(residency.currentSnapshot(cell), entry.snapshot);

    // The first page's charge and cursor went with its snapshot.
    EXPECT_EQ(budget->state->used.load(), sharedChargeBytes(*entry.snapshot));
    EXPECT_EQ(cursor.use_count(), 1);
}

TEST(VectorCellAdmissionTest, AResidencyOverItsLimitRefusesThePageWithItsReport)
{
    const QString cell = cellKey(1, 1);
    VectorImportResult page = cellPage(cell, features({"1", "2"}));
    const std::uint64_t pageBytes = vectorImportResultBytes(page);
    const auto budget = admissionTestBudget();
    VectorCellResidency residency(pageBytes - 1, 100, budget);
    const std::uint64_t generation = beginLoad(residency, cell);
    QString error;
    bool exceeded = false;
    EXPECT_FALSE(admitCellPage(residency, cell, generation, page, error, &exceeded));
    EXPECT_TRUE(exceeded);
    EXPECT_TRUE(error.startsWith(QStringLiteral("Cell retained-payload budget exceeded: resident=0 incoming=")))
        << error.toStdString();
    const auto numbers = reportNumbers(error);
    EXPECT_EQ(numbers.at("incoming"), pageBytes);
    EXPECT_EQ(numbers.at("limit"), pageBytes - 1);
    EXPECT_EQ(numbers.at("geometry"), 6u * 28u);
    EXPECT_EQ(numbers.at("uniqueGeometry"), 6u * 28u);
    EXPECT_EQ(numbers.at("records"), 2u);
    EXPECT_EQ(numbers.at("cells"), 1u);
    EXPECT_EQ(numbers.at("polygonRings"), 0u);
    EXPECT_FALSE(residency.entries[cell].pendingSnapshot);
    EXPECT_EQ(budget->state->used.load(), 0u);
}

TEST(VectorCellAdmissionTest, AMergedCellOverTheLimitIsRefused)
{
    const QString cell = cellKey(1, 1);
    const auto cursor = testCursor();
    std::vector<Feature> many;
    for (int i = 0; i < 1000; ++i) {
        many.push_back({QString::number(i), 3});
    }
    VectorImportResult first = cellPage(cell, many, PageOptions().open(cursor));
    // Labels over part of the shared vertex block: merging copies their
    // vertices, so the merged cell outgrows the sum of its pages.
    auto labels = std::make_shared<VectorRenderMesh>(*first.mesh);
    labels->features.clear();
    labels->labelRecords.push_back({0, 2999, QRectF(0, 0, 4, 4), QStringLiteral("label")});
    first.labelMesh = labels;
    VectorImportResult second = cellPage(cell, features({"x"}, 1), PageOptions().at(1000, cursor));
    const std::uint64_t firstBytes = vectorImportResultBytes(first);
    const std::uint64_t secondBytes = vectorImportResultBytes(second);
    const std::uint64_t limit = firstBytes + secondBytes + 1000;

    VectorCellResidency residency(limit, 100, admissionTestBudget());
    const std::uint64_t generation = beginLoad(residency, cell);
    QString error;
    ASSERT_TRUE(admitCellPage(residency, cell, generation, first, error)) << error.toStdString();
    const auto pending = residency.entries[cell].pendingSnapshot;
    VectorImportResult merged = *pending;
    ASSERT_TRUE(mergeVectorPage(merged, second, error, limit));
    const std::uint64_t mergedBytes = vectorImportResultBytes(merged);
    ASSERT_GT(mergedBytes, limit) << "the case needs a merge that grows past its parts";

    bool exceeded = false;
    EXPECT_FALSE(admitCellPage(residency, cell, generation, second, error, &exceeded));
    EXPECT_TRUE(exceeded);
    EXPECT_EQ(error,
        QStringLiteral("Cell merged retained-payload budget exceeded: retained=0 replacement=%1 limit=%2.")
            .arg(mergedBytes)
            .arg(limit));
    EXPECT_EQ(residency.entries[cell].pendingSnapshot, pending);
}

TEST(VectorCellAdmissionTest, ADeniedLeaseReportsBothBudgetsAndChangesNothing)
{
    const QString cell = cellKey(1, 1);
    const auto cursor = testCursor();
    const auto budget = admissionTestBudget(20000);
    VectorCellResidency residency(admissionTestLimit, 100, budget);
    const std::uint64_t generation = beginLoad(residency, cell);
    QString error;
    ASSERT_TRUE(admitCellPage(residency, cell, generation,
        cellPage(cell, features({"1"}), PageOptions().open(cursor)), error))
        << error.toStdString();
    const auto pending = residency.entries[cell].pendingSnapshot;
    const std::uint64_t pendingBytes = residency.entries[cell].pendingBytes;
    const std::uint64_t used = budget->state->used.load();

    std::vector<Feature> many;
    for (int i = 0; i < 200; ++i) {
        many.push_back({QString::number(100 + i), 3});
    }
    bool exceeded = false;
    EXPECT_FALSE(admitCellPage(residency, cell, generation,
        cellPage(cell, many, PageOptions().at(1, cursor)), error, &exceeded));
    EXPECT_TRUE(exceeded);
    ASSERT_TRUE(error.startsWith(QStringLiteral("Shared cell snapshot budget exceeded: requested=")))
        << error.toStdString();
    const qsizetype split = error.indexOf(QStringLiteral(". Cell retained-payload budget exceeded: resident="));
    ASSERT_GT(split, 0) << error.toStdString();
    const auto numbers = reportNumbers(error.left(split));
    const auto report = reportNumbers(error.mid(split + 2));
    EXPECT_GT(numbers.at("requested"), 20000u - used);
    EXPECT_EQ(numbers.at("childBefore"), used);
    EXPECT_EQ(numbers.at("childAfter"), used);
    EXPECT_EQ(numbers.at("childLimit"), 20000u);
    EXPECT_EQ(numbers.at("rootLimit"), 268435456u);
    EXPECT_EQ(numbers.at("pendingBytes"), pendingBytes);
    EXPECT_EQ(numbers.at("pendingOwners"), 2u); // the entry and this test
    EXPECT_EQ(numbers.at("sharedPendingRings"), 0u);
    EXPECT_EQ(report.at("resident"), pendingBytes);
    EXPECT_EQ(report.at("limit"), admissionTestLimit);
    EXPECT_EQ(report.at("cells"), 1u);
    EXPECT_EQ(report.at("records"), 1u + 201u);

    EXPECT_EQ(residency.entries[cell].pendingSnapshot, pending);
    EXPECT_EQ(residency.entries[cell].pendingBytes, pendingBytes);
    EXPECT_EQ(residency.entries[cell].pendingGeneration, generation);
    EXPECT_FALSE(residency.entries[cell].snapshot);
    EXPECT_EQ(budget->state->used.load(), used);
}

TEST(VectorCellAdmissionTest, LeasedBlocksAreNotChargedAgain)
{
    const auto blockBudget = admissionTestBudget();
    VectorImportResult leased
        = cellPage(cellKey(1, 1), features({"1", "2"}, 5), PageOptions().admitted(budgetAdmission(blockBudget)));
    VectorImportResult plain = cellPage(cellKey(1, 1), features({"1", "2"}, 5));
    std::uint64_t records = 0;
    for (const auto& chunk : leased.mesh->vertices.chunks) {
        records += chunk.block->records.size();
    }
    EXPECT_EQ(records, 10u);
    EXPECT_EQ(sharedChargeBytes(plain), vectorImportResultBytes(plain));
    EXPECT_EQ(sharedChargeBytes(leased), vectorImportResultBytes(leased) - 28 * records);

    // A block leased through a copy's extra lease counts as paid too.
    VectorImportResult attached = cellPage(cellKey(1, 1), features({"1"}, 4));
    attached.mesh->vertices.attachLease(std::make_shared<int>(0), {});
    EXPECT_EQ(sharedChargeBytes(attached), vectorImportResultBytes(attached) - 28 * 4);
}

TEST(VectorCellAdmissionTest, RingsInTheirOwnContainerAreChargedOnce)
{
    const QList<Vec3> outer{Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}, Vec3{1, 0, 0}};
    const QList<Vec3> hole{Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{1, 0, 0}};
    auto container = std::make_shared<VectorRingAdmission>();
    container->rings = {outer, hole};
    VectorImportResult result = cellPage(cellKey(1, 1), features({"1", "2"}));
    VectorPolygon a(QStringLiteral("1"), {container->rings[0]});
    a.admissions = {container};
    VectorPolygon b(QStringLiteral("2"), {container->rings[0], container->rings[1]});
    b.admissions = {container};
    result.polygons = {a, b};
    result.lodPolygons = {a};
    const std::uint64_t withContainer = sharedChargeBytes(result);
    EXPECT_EQ(withContainer, vectorImportResultBytes(result) - 24 * (4 + 3));

    // Rings the records hold outside any container are still charged.
    VectorPolygon loose(QStringLiteral("2"), {QList<Vec3>{Vec3{0, 0, 1}, Vec3{0, 1, 0}}});
    loose.admissions = {std::shared_ptr<VectorRingAdmission>(container, nullptr)};
    result.polygons.push_back(loose);
    EXPECT_EQ(sharedChargeBytes(result), vectorImportResultBytes(result) - 24 * (4 + 3));
}

TEST(VectorCellAdmissionTest, TheReportCountsSharedStorageOnce)
{
    const QString cell = cellKey(1, 1);
    VectorCellResidency residency(admissionTestLimit, 100, admissionTestBudget());
    const std::uint64_t generation = beginLoad(residency, cell);
    QString error;
    VectorImportResult page = cellPage(cell, features({"1", "2"}));
    page.polygons.push_back(VectorPolygon(QStringLiteral("1"), {QList<Vec3>{Vec3{1, 0, 0}, Vec3{0, 1, 0}}}));
    ASSERT_TRUE(admitCellPage(residency, cell, generation, page, error)) << error.toStdString();

    // The incoming result shares the resident mesh and rings.
    const auto report = reportNumbers(residencyBudgetReport(residency, *residency.currentSnapshot(cell)));
    EXPECT_EQ(report.at("geometry"), 2u * 6u * 28u);
    EXPECT_EQ(report.at("uniqueGeometry"), 6u * 28u);
    EXPECT_EQ(report.at("polygonRings"), 2u * (128u + 48u));
    EXPECT_EQ(report.at("uniquePolygonRings"), 2u * 128u + 48u);
    EXPECT_EQ(report.at("records"), 4u);
    EXPECT_EQ(report.at("resident"), residency.residentBytes());
}

} // namespace
