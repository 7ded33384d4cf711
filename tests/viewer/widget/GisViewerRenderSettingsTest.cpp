#include "core/foundation/logging/Logger.h"
#include "core/layers/layers/GisLayerVector.h"
#include "viewer/widget/GisViewer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace Vantrel::Viewer::Tests {
namespace {

using Core::Common::Logger;
using Core::Common::LoggingMode;
using Core::Spatial::SpatialIndexType;

// Restores the process-wide log mode and path.
class RenderSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_mode = Logger::mode();
        m_path = Logger::logPath();
    }
    void TearDown() override
    {
        Logger::setMode(m_mode);
        Logger::setLogPath(m_path);
    }

private:
    LoggingMode m_mode = LoggingMode::None;
    QString m_path;
};

TEST_F(RenderSettings, StartValues)
{
    GisViewer viewer;
    EXPECT_FALSE(viewer.verboseMode());
    EXPECT_EQ(viewer.loggingModeName(), QStringLiteral("None"));
    EXPECT_FALSE(viewer.renderDebugFile());
    EXPECT_FALSE(viewer.renderStepLog());
    EXPECT_FALSE(viewer.renderMetricsVisible());
    EXPECT_FALSE(viewer.renderDebugWindow());
    EXPECT_FALSE(viewer.showFPS());
    EXPECT_FALSE(viewer.showExtraInfo());
    EXPECT_TRUE(viewer.renderStepLogPath().isEmpty());
    EXPECT_TRUE(viewer.renderMetricsLogPath().isEmpty());
    EXPECT_EQ(viewer.spatialIndexType(), SpatialIndexType::RTree);
}

TEST_F(RenderSettings, LoggingModeNames)
{
    const struct {
        const char* text;
        bool verbose;
    } cases[] = {{" VERBOSE ", true}, {"Verbose", true}, {"true", true},  {"1", true},   {"yes", false},
                 {"on", false},       {"0", false},      {"", false},     {"None", false}};
    for (const auto& c : cases) {
        GisViewer viewer;
        viewer.setLoggingModeName(QString::fromLatin1(c.text));
        EXPECT_EQ(viewer.verboseMode(), c.verbose) << c.text;
        EXPECT_EQ(viewer.renderDebugFile(), c.verbose) << c.text;
        EXPECT_EQ(viewer.renderStepLog(), c.verbose) << c.text;
        EXPECT_EQ(viewer.loggingModeName(), c.verbose ? QStringLiteral("Verbose") : QStringLiteral("None")) << c.text;
        EXPECT_EQ(Logger::isVerbose(), c.verbose) << c.text;
    }
}

// The stored mode is passed on again, so it wins over another caller's change.
TEST_F(RenderSettings, SameModeStillReachesTheLogger)
{
    GisViewer viewer;
    viewer.setLoggingModeName(QStringLiteral("verbose"));
    Logger::setMode(LoggingMode::None);
    viewer.setLoggingModeName(QStringLiteral("1"));
    EXPECT_TRUE(Logger::isVerbose());
    viewer.setLoggingModeName(QStringLiteral("off"));
    Logger::setMode(LoggingMode::Verbose);
    viewer.setLoggingModeName(QStringLiteral("no"));
    EXPECT_FALSE(Logger::isVerbose());
    // The two stored switches follow only a change of the mode.
    viewer.setRenderDebugFile(true);
    viewer.setRenderStepLog(true);
    viewer.setLoggingModeName(QStringLiteral("none"));
    EXPECT_TRUE(viewer.renderDebugFile());
    EXPECT_TRUE(viewer.renderStepLog());
}

TEST_F(RenderSettings, OverlaySwitches)
{
    GisViewer viewer;
    viewer.setRenderDebugWindow(true);
    EXPECT_TRUE(viewer.renderMetricsVisible());
    viewer.setRenderMetricsVisible(false);
    EXPECT_FALSE(viewer.renderDebugWindow());
    viewer.setShowFPS(true);
    viewer.setShowExtraInfo(true);
    EXPECT_TRUE(viewer.showFPS());
    EXPECT_TRUE(viewer.showExtraInfo());
}

TEST_F(RenderSettings, LogPathsEachKeepTheirOwn)
{
    QTemporaryDir folder;
    const QString steps = folder.filePath(QStringLiteral("steps.tsv"));
    const QString metrics = folder.filePath(QStringLiteral("metrics.tsv"));
    GisViewer viewer;
    viewer.setRenderStepLogPath(steps);
    EXPECT_EQ(viewer.renderStepLogPath(), steps);
    EXPECT_TRUE(viewer.renderMetricsLogPath().isEmpty());
    EXPECT_EQ(Logger::logPath(), steps);
    viewer.setRenderMetricsLogPath(metrics);
    EXPECT_EQ(viewer.renderStepLogPath(), steps);
    EXPECT_EQ(viewer.renderMetricsLogPath(), metrics);
    EXPECT_EQ(Logger::logPath(), metrics);
}

TEST_F(RenderSettings, SpatialIndexTypeTexts)
{
    const struct {
        int value;
        const char* text;
    } cases[] = {{0, "Linear"}, {1, "RTree"}, {2, "RTreeHilbert"}, {3, "QuadTree"}, {4, "RTree"}, {-1, "RTree"}};
    for (const auto& c : cases)
        EXPECT_EQ(GisViewer::spatialIndexTypeText(static_cast<SpatialIndexType>(c.value)),
                  QString::fromLatin1(c.text))
            << c.value;
}

TEST_F(RenderSettings, SpatialIndexTypeReachesVectorLayers)
{
    GisViewer viewer;
    Core::Layers::GisLayerStyle style;
    viewer.addPointLayer(QStringLiteral("a"), {GisShapePoint(1, 1)}, style, nullptr);
    viewer.addPointLayer(QStringLiteral("b"), {GisShapePoint(2, 2)}, style, nullptr);
    ASSERT_EQ(viewer.layerCount(), 2);
    const int generation = viewer.renderGeneration();
    viewer.setSpatialIndexType(SpatialIndexType::QuadTree);
    EXPECT_EQ(viewer.spatialIndexType(), SpatialIndexType::QuadTree);
    EXPECT_EQ(viewer.layerAt(0)->spatialIndexType(), SpatialIndexType::QuadTree);
    EXPECT_EQ(viewer.layerAt(1)->spatialIndexType(), SpatialIndexType::QuadTree);
    EXPECT_EQ(viewer.renderGeneration(), generation + 1);
    // The same type again changes nothing.
    viewer.setSpatialIndexType(SpatialIndexType::QuadTree);
    EXPECT_EQ(viewer.renderGeneration(), generation + 1);
    // Layers added later get the stored type.
    viewer.addPointLayer(QStringLiteral("c"), {GisShapePoint(3, 3)}, style, nullptr);
    EXPECT_EQ(viewer.layerAt(2)->spatialIndexType(), SpatialIndexType::QuadTree);
}

} // namespace
} // namespace Vantrel::Viewer::Tests
