#include "analysis/engine/AnalysisEnums.h"

#include <gtest/gtest.h>

using namespace Vantrel::Analysis;

TEST(AnalysisEnums, BackendNames)
{
    const struct { int value; const char* name; } cases[] = {
        {0, "Auto"}, {1, "Native"}, {2, "DuckDB"}, {3, "GDAL"}, {4, "Unknown"}, {-1, "Unknown"}};
    for (const auto& c : cases)
        EXPECT_EQ(analysisBackendName(static_cast<AnalysisBackend>(c.value)).toStdString(), c.name) << c.value;
}

TEST(AnalysisEnums, OperationNames)
{
    const char* names[] = {"Attribute filter", "Spatial filter", "Spatial predicate", "Buffer", "Intersection",
                           "Union", "Aggregate", "Nearest", "Reproject", "Validate", "Unknown"};
    for (int i = 0; i <= 10; ++i)
        EXPECT_EQ(analysisOperationName(static_cast<AnalysisOperation>(i)).toStdString(), names[i]) << i;
    EXPECT_EQ(analysisOperationName(static_cast<AnalysisOperation>(-3)), QStringLiteral("Unknown"));
}

TEST(AnalysisEnums, StageNames)
{
    const char* names[] = {"Queued", "Planning", "Executing", "Completed", "Cancelled", "Failed", "Unknown"};
    for (int i = 0; i <= 6; ++i)
        EXPECT_EQ(analysisProgressStageName(static_cast<AnalysisProgressStage>(i)).toStdString(), names[i]) << i;
}

TEST(AnalysisEnums, ValuesArePartOfTheInterface)
{
    EXPECT_EQ(static_cast<int>(AnalysisInputKind::Raster), 4);
    EXPECT_EQ(static_cast<int>(AnalysisPlanKind::Mixed), 1);
    EXPECT_EQ(static_cast<int>(AnalysisOperation::Validate), 9);
}
