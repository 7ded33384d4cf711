#include "viewer3d/interop/LodStorageReport.h"
#include "viewer3d/scene/TerrainMesh.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <cstdint>
#include <vector>

namespace {

using Vantrel3D::TerrainLodNode;
using Vantrel3D::TerrainMesh;

TerrainLodNode lodReportPatch(QRect cells, std::uint32_t coarseFirst, std::uint32_t coarseCount,
                              std::uint32_t morphFirst = 0, std::uint32_t morphCount = 0)
{
    TerrainLodNode patch;
    patch.window = cells;
    patch.coarseFirst = coarseFirst;
    patch.coarseCount = coarseCount;
    patch.morphFirst = morphFirst;
    patch.morphCount = morphCount;
    return patch;
}

TerrainMesh lodReportMesh(std::size_t storedVertices, std::vector<TerrainLodNode> patches)
{
    TerrainMesh mesh;
    mesh.lodVertices.resize(storedVertices);
    mesh.lodNodes = std::move(patches);
    return mesh;
}

qint64 lodReportNumber(const QJsonObject& report, const char* key)
{
    EXPECT_TRUE(report.value(QLatin1String(key)).isDouble()) << key;
    return report.value(QLatin1String(key)).toInteger(-1);
}

TEST(LodStorageReportTest, MeshWithoutPatchesLeavesEverythingUnreferenced)
{
    const QJsonObject report = Vantrel3D::lodStorageReport(lodReportMesh(10, {}));
    EXPECT_TRUE(report.value(QStringLiteral("levels")).toArray().isEmpty());
    EXPECT_EQ(lodReportNumber(report, "residentBytes"), 720);
    EXPECT_EQ(lodReportNumber(report, "storedBytes"), 720);
    EXPECT_EQ(lodReportNumber(report, "pagedDiskBytes"), 0);
    EXPECT_EQ(lodReportNumber(report, "coarseReferenceBytes"), 0);
    EXPECT_EQ(lodReportNumber(report, "morphReferenceBytes"), 0);
    EXPECT_EQ(lodReportNumber(report, "uniqueReferencedBytes"), 0);
    EXPECT_EQ(lodReportNumber(report, "unreferencedBytes"), 720);
    EXPECT_EQ(lodReportNumber(report, "overlappingReferenceBytes"), 0);
    EXPECT_EQ(lodReportNumber(report, "invalidRanges"), 0);
    EXPECT_EQ(report.value(QStringLiteral("notes")).toString(),
              QStringLiteral("Storage references, not camera usage. Levels group cell extent by power-of-two upper "
                             "bound; 0 means unknown extent. Reference bytes can overlap."));
}

TEST(LodStorageReportTest, TotalsUnionAndValidityFollowTheStoredCount)
{
    struct LodReportCase {
        const char* name;
        std::vector<TerrainLodNode> patches;
        qint64 coarse, morph, unique, unreferenced, overlapping, invalid;
    };
    const QRect cells(0, 0, 4, 4);
    const LodReportCase cases[] = {
        {"same ten vertices twice", {lodReportPatch(cells, 0, 10), lodReportPatch(cells, 0, 10)},
         1440, 0, 720, 0, 720, 0},
        {"ends one past the stored count", {lodReportPatch(cells, 1, 10)}, 0, 0, 0, 720, 0, 1},
        {"ends at the stored count", {lodReportPatch(cells, 2, 8)}, 576, 0, 576, 144, 0, 0},
        {"coarse and morph ranges overlapping", {lodReportPatch(cells, 0, 4, 2, 4)}, 288, 288, 432, 288, 144, 0},
        {"disjoint ranges in any order", {lodReportPatch(cells, 6, 2), lodReportPatch(cells, 0, 3)},
         360, 0, 360, 360, 0, 0},
        {"empty ranges are ignored", {lodReportPatch(cells, 50, 0, 60, 0)}, 0, 0, 0, 720, 0, 0},
    };
    for (const LodReportCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject report = Vantrel3D::lodStorageReport(lodReportMesh(10, c.patches));
        EXPECT_EQ(lodReportNumber(report, "coarseReferenceBytes"), c.coarse);
        EXPECT_EQ(lodReportNumber(report, "morphReferenceBytes"), c.morph);
        EXPECT_EQ(lodReportNumber(report, "uniqueReferencedBytes"), c.unique);
        EXPECT_EQ(lodReportNumber(report, "unreferencedBytes"), c.unreferenced);
        EXPECT_EQ(lodReportNumber(report, "overlappingReferenceBytes"), c.overlapping);
        EXPECT_EQ(lodReportNumber(report, "invalidRanges"), c.invalid);
    }
}

TEST(LodStorageReportTest, LevelsGroupPatchesByPowerOfTwoSpan)
{
    TerrainLodNode parent = lodReportPatch(QRect(0, 0, 16, 9), 0, 0);
    parent.hasChildren = true;
    TerrainLodNode referencingParent = lodReportPatch(QRect(0, 0, 9, 16), 0, 2);
    referencingParent.hasChildren = true;
    const QJsonObject report = Vantrel3D::lodStorageReport(lodReportMesh(
        10, {lodReportPatch(QRect(0, 0, 3, 5), 0, 2, 2, 1), lodReportPatch(QRect(), 4, 1), parent, referencingParent,
             lodReportPatch(QRect(5, 5, 1, 1), 0, 0)}));
    const QJsonArray levels = report.value(QStringLiteral("levels")).toArray();
    ASSERT_EQ(levels.size(), 4);
    struct LodLevelExpectation {
        qint64 span, patches, parents, coarse, morph;
    };
    const LodLevelExpectation expected[] = {
        {0, 1, 0, 72, 0}, {1, 1, 0, 0, 0}, {8, 1, 0, 144, 72}, {16, 2, 1, 144, 0}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const QJsonObject level = levels.at(i).toObject();
        EXPECT_EQ(lodReportNumber(level, "cellSpanUpperBound"), expected[i].span);
        EXPECT_EQ(lodReportNumber(level, "patches"), expected[i].patches);
        EXPECT_EQ(lodReportNumber(level, "structuralParents"), expected[i].parents);
        EXPECT_EQ(lodReportNumber(level, "coarseReferenceBytes"), expected[i].coarse);
        EXPECT_EQ(lodReportNumber(level, "morphReferenceBytes"), expected[i].morph);
    }
}

TEST(LodStorageReportTest, PagedStoreCountsTheStoredVerticesOnDisk)
{
    TerrainMesh mesh = lodReportMesh(0, {lodReportPatch(QRect(0, 0, 2, 2), 10, 10)});
    mesh.lodSourceVertexBytes = 20 * 72;
    mesh.lodResidentCount = 12;
    const QJsonObject report = Vantrel3D::lodStorageReport(mesh);
    EXPECT_EQ(lodReportNumber(report, "residentBytes"), 12 * 72);
    EXPECT_EQ(lodReportNumber(report, "pagedDiskBytes"), 20 * 72);
    EXPECT_EQ(lodReportNumber(report, "storedBytes"), 20 * 72);
    EXPECT_EQ(lodReportNumber(report, "invalidRanges"), 0);
    EXPECT_EQ(lodReportNumber(report, "unreferencedBytes"), 10 * 72);
}

} // namespace
