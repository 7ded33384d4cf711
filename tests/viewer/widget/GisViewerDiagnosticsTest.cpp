#include "core/foundation/logging/Logger.h"
#include "viewer/render/RenderContext.h"
#include "viewer/widget/GisViewer.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace Vantrel::Viewer::Tests {
namespace {

using Core::Common::Logger;
using Core::Common::LoggingMode;

TEST(GisViewerDiagnostics, TextForms)
{
    EXPECT_EQ(GisViewer::diagnosticNumber(0.1), QStringLiteral("0.10000000000000001"));
    EXPECT_EQ(GisViewer::diagnosticNumber(2.0), QStringLiteral("2"));
    EXPECT_EQ(GisViewer::diagnosticNumber(1e20), QStringLiteral("1e+20"));
    EXPECT_EQ(GisViewer::diagnosticExtent(GisExtent::empty()), QStringLiteral("empty"));
    EXPECT_EQ(GisViewer::diagnosticExtent(GisExtent(0, 1, 2.5, 3)), QStringLiteral("0,1,2.5,3"));
    EXPECT_EQ(GisViewer::diagnosticRect(QRect(-5, 10, 20, 0)), QStringLiteral("-5,10,20,0"));
    EXPECT_EQ(GisViewer::diagnosticSize(QSize()), QStringLiteral("-1x-1"));
    Rendering::RenderContext context;
    context.generation = 3;
    context.size = QSize(10, 20);
    context.target = QRect(0, 0, 10, 20);
    context.scale = 0.5;
    EXPECT_EQ(GisViewer::diagnosticContext(context),
              QStringLiteral("generation=3;extent=empty;queryExtent=empty;size=10x20;target=0,0,10,20;scale=0.5;"
                             "padding=0,0"));
}

// The step rows are written only in verbose mode, with their exact keys.
TEST(GisViewerDiagnostics, StepRowsInVerboseMode)
{
    QTemporaryDir folder;
    const QString previous = Logger::logPath();
    const QString path = folder.filePath(QStringLiteral("log.tsv"));
    Logger::setLogPath(path);
    {
        GisViewer viewer;
        viewer.resize(400, 400);
        viewer.invalidateRenderCache(true, false);
        viewer.setVerboseMode(true);
        viewer.invalidateRenderCache(true, false);
        viewer.setViewExtent(GisExtent(0, 0, 100, 100));
        viewer.zoomTo(QRect(10, 10, 50, 50));
        viewer.setVerboseMode(false);
    }
    Logger::setLogPath(previous);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    const QStringList invalidations = lines.filter(QStringLiteral("\tcache.invalidate\t"));
    // The first call ran before verbose mode and wrote nothing.
    ASSERT_FALSE(invalidations.isEmpty());
    EXPECT_TRUE(invalidations.front().contains(QStringLiteral("renderTileCacheCleared=1")));
    EXPECT_TRUE(invalidations.front().contains(QStringLiteral("layerRenderCacheCleared=0")));
    EXPECT_TRUE(invalidations.front().contains(QStringLiteral("rasterProviderCacheCleared=0")));
    EXPECT_TRUE(invalidations.front().contains(QStringLiteral("generation=2")));
    EXPECT_FALSE(lines.filter(QStringLiteral("\tview.extent.changed\t")).filter(QStringLiteral("reason=setViewExtent"))
                     .isEmpty());
    const QStringList continuity = lines.filter(QStringLiteral("\tview.continuity\t"));
    EXPECT_FALSE(continuity.filter(QStringLiteral("reason=zoomToBox")).filter(QStringLiteral("screenRect=10,10,50,50"))
                     .isEmpty());
    EXPECT_FALSE(continuity.filter(QStringLiteral("reason=setViewExtent")).isEmpty());
}

} // namespace
} // namespace Vantrel::Viewer::Tests
