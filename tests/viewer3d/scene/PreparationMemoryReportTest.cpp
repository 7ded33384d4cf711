#include "viewer3d/scene/LoadControl.h"
#include "viewer3d/scene/PreparationMemoryReport.h"
#include "viewer3d/scene/TerrainGrid.h"

#include <gtest/gtest.h>

namespace {

TEST(PreparationMemoryReport, PassesTheThreeCapacitiesInBytes)
{
    std::vector<QPointF> imagery;
    imagery.reserve(11);
    imagery.resize(3);
    Vantrel3D::TerrainGrid grid;
    grid.positions.reserve(7);
    grid.samples.reserve(5);
    grid.samples.append(1.0f);

    QString phase;
    Vantrel3D::PreparationMemory reported;
    int calls = 0;
    Vantrel3D::LoadControl control;
    control.memoryReport = [&](const QString& name, const Vantrel3D::PreparationMemory& memory) {
        ++calls;
        phase = name;
        reported = memory;
    };
    Vantrel3D::reportPreparationMemory(control, imagery, grid, QStringLiteral("terrain"));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(phase, "terrain");
    EXPECT_EQ(reported.imageryPositionBytes, imagery.capacity() * 16u);
    EXPECT_EQ(reported.gridPositionBytes, grid.positions.capacity() * 24u);
    EXPECT_EQ(reported.gridSampleBytes, std::uint64_t(grid.samples.capacity()) * 4u);
    EXPECT_GE(reported.imageryPositionBytes, 11u * 16u);
    EXPECT_GE(reported.gridPositionBytes, 7u * 24u);
    EXPECT_GE(reported.gridSampleBytes, 5u * 4u);
}

TEST(PreparationMemoryReport, DoesNothingWithoutATarget)
{
    bool progressed = false;
    Vantrel3D::LoadControl control;
    control.progress = [&progressed](int, const QString&) { progressed = true; };
    control.cancelled = [] { return true; };
    EXPECT_NO_THROW(Vantrel3D::reportPreparationMemory(control, {}, Vantrel3D::TerrainGrid(),
                                                       QStringLiteral("vectors")));
    EXPECT_FALSE(progressed);
}

} // namespace
