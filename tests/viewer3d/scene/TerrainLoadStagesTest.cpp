#include "viewer3d/scene/LoadControl.h"
#include "viewer3d/scene/TerrainLoadStages.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Vantrel3D::LoadControl;
using Vantrel3D::TerrainLoadStage;

struct TerrainStageReports {
    LoadControl control() 
    {
        LoadControl result;
        result.progress = [this](int percent, const QString& text) { seen.emplace_back(percent, text); };
        return result;
    }
    std::vector<std::pair<int, QString>> seen;
};

TEST(TerrainLoadStages, EveryStageReportsItsTextAndPercent)
{
    struct Row {
        TerrainLoadStage stage;
        const char* text;
        int percent;
    };
    const Row rows[] = {
        {TerrainLoadStage::ReadingSourcePatches, "Reading terrain source patches", 10},
        {TerrainLoadStage::StoringCanonicalSamples, "Storing canonical terrain samples", 20},
        {TerrainLoadStage::CountingValidTriangles, "Counting valid terrain triangles", 40},
        {TerrainLoadStage::PreparingMeshPacket, "Preparing terrain mesh packet", 40},
        {TerrainLoadStage::PreparingLodHierarchy, "Preparing terrain LOD hierarchy", 59},
        {TerrainLoadStage::ReadingRoadDetails, "Reading road geometry and attributes", 60},
        {TerrainLoadStage::ReadingBuildingDetails, "Reading building geometry and attributes", 75},
        {TerrainLoadStage::ReclaimingLodCapacity, "Reclaiming unused LOD capacity", 99},
        {TerrainLoadStage::PreparingFallbackCoverage, "Preparing terrain fallback coverage", 99},
        {TerrainLoadStage::PreparingFallbackVertices, "Preparing independent fallback vertices", 99},
        {TerrainLoadStage::PreparingVisibilityIndex, "Preparing visibility index", 99},
        {TerrainLoadStage::PreparingVectorSource, "Preparing independent vector source", 99},
        {TerrainLoadStage::StoringLodPages, "Storing terrain LOD pages", 99},
    };
    ASSERT_EQ(std::size(rows), Vantrel3D::terrainLoadStages().size());
    TerrainStageReports reports;
    const LoadControl control = reports.control();
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.text);
        EXPECT_EQ(Vantrel3D::terrainLoadStages()[i].stage, row.stage);
        EXPECT_STREQ(Vantrel3D::terrainLoadStages()[i].text, row.text);
        Vantrel3D::terrainStageCallback(control, row.stage)();
        ASSERT_EQ(reports.seen.size(), i + 1);
        EXPECT_EQ(reports.seen.back().first, row.percent);
        EXPECT_EQ(reports.seen.back().second, QString::fromUtf8(row.text));
    }
}

TEST(TerrainLoadStages, StepsMoveThroughTheirSpan)
{
    TerrainStageReports reports;
    const LoadControl control = reports.control();
    const auto source = Vantrel3D::terrainSourceProgressCallback(control);
    for (const int p : {0, 9, 10, 55, 100})
        source(p);
    const auto packet = Vantrel3D::terrainStepCallback(control, TerrainLoadStage::PreparingMeshPacket);
    for (const int i : {0, 1, 2, 3})
        packet(i, 3);
    packet(0, 0);
    const std::vector<int> expected{10, 10, 11, 15, 20, 40, 46, 53, 60, 40};
    ASSERT_EQ(reports.seen.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(reports.seen[i].first, expected[i]) << "report " << i;
    EXPECT_EQ(reports.seen.front().second, "Reading terrain source patches");
    EXPECT_EQ(reports.seen.back().second, "Preparing terrain mesh packet");
}

TEST(TerrainLoadStages, SourceReadTickPassesZeroThenHundred)
{
    std::vector<int> seen;
    const auto tick = Vantrel3D::sourceReadProgress([&seen](int percent) { seen.push_back(percent); });
    const auto copy = tick;
    tick();
    copy();
    tick();
    EXPECT_EQ(seen, (std::vector<int>{0, 100, 100}));
    EXPECT_NO_THROW(Vantrel3D::sourceReadProgress({})());

    // Through the source stage: the read's two ticks report 10 and 20.
    TerrainStageReports reports;
    const LoadControl control = reports.control();
    const auto levelTick = Vantrel3D::sourceReadProgress(Vantrel3D::terrainSourceProgressCallback(control));
    levelTick();
    levelTick();
    ASSERT_EQ(reports.seen.size(), 2u);
    EXPECT_EQ(reports.seen[0].first, 10);
    EXPECT_EQ(reports.seen[1].first, 20);
}

TEST(TerrainLoadStages, StageCallbacksEndACancelledLoad)
{
    bool cancel = false;
    TerrainStageReports reports;
    LoadControl control = reports.control();
    control.cancelled = [&cancel] { return cancel; };
    const auto stage = Vantrel3D::terrainStageCallback(control, TerrainLoadStage::StoringLodPages);
    EXPECT_NO_THROW(stage());
    cancel = true;
    try {
        stage();
        FAIL() << "a cancelled load went on";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Loading cancelled");
    }
    // A cancel raised while the text is shown stops the step at once.
    cancel = false;
    control.progress = [&cancel](int, const QString&) { cancel = true; };
    const auto packet = Vantrel3D::terrainStepCallback(control, TerrainLoadStage::PreparingMeshPacket);
    EXPECT_THROW(packet(1, 2), std::runtime_error);
    EXPECT_EQ(reports.seen.size(), 1u);
}

} // namespace
