#include "viewer/interop/SpatialIndexBenchmarkToolbar.h"

#include "core/foundation/shapes/GisExtent.h"
#include "core/layers/layers/GisLayer.h"
#include "viewer/data/loading/LayerLoadOptions.h"
#include "viewer/interop/ShellSupport.h"
#include "viewer/interop/ViewerInteropSupport.h"
#include "viewer/widget/GisViewer.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QToolBar>

namespace Vantrel::Viewer::Interop {
namespace {

constexpr int queryPasses = 6;
constexpr int gridColumns = 8;
constexpr int gridRows = 5;
constexpr int queryCount = queryPasses * gridColumns * gridRows;

void setStatus(const SpatialIndexBenchmarkState& state, const QString& text)
{
    if (state.statusLabel)
        state.statusLabel->setText(text);
}

void setProgress(const SpatialIndexBenchmarkState& state, int value)
{
    if (state.progress)
        state.progress->setValue(value);
}

void clearBenchmark(const SpatialIndexBenchmarkState& state)
{
    state.viewer->clearLayers();
    *state.benchmarkMode = 0;
    setProgress(state, 0);
    if (state.noIndexLabel)
        state.noIndexLabel->setText(QStringLiteral("No Index: -"));
    if (state.rtreeLabel)
        state.rtreeLabel->setText(QStringLiteral("RTree: -"));
    setStatus(state, QStringLiteral("Layers cleared."));
}

} // namespace

int benchmarkQueryProgress(int query)
{
    return 100 * query / queryCount;
}

bool createSpatialIndexBenchmarkToolbar(QMainWindow* window, GisViewer* viewer, const QString& json)
{
    if (!window || !viewer)
        return false;
    const std::optional<QJsonObject> parsed = jsonObjectFromText(json);
    if (!parsed)
        return false;
    const QJsonObject& root = *parsed;
    const QString filePath = root.value(QStringLiteral("filePath")).toString();
    if (filePath.isEmpty())
        return false;

    auto* toolbar = new QToolBar(QStringLiteral("Spatial Index Benchmark"), window);
    toolbar->setMovable(false);
    QAction* loadNoIndex = toolbar->addAction(QStringLiteral("Load No Index"));
    QAction* loadRTree = toolbar->addAction(QStringLiteral("Load RTree"));
    QAction* runQueries = toolbar->addAction(QStringLiteral("Run Query Test"));
    QAction* clear = toolbar->addAction(QStringLiteral("Clear"));

    SpatialIndexBenchmarkState state;
    state.viewer = viewer;
    state.filePath = filePath;
    toolbar->addSeparator();
    state.noIndexLabel = new QLabel(QStringLiteral("No Index: -"), toolbar);
    toolbar->addWidget(state.noIndexLabel);
    toolbar->addSeparator();
    state.rtreeLabel = new QLabel(QStringLiteral("RTree: -"), toolbar);
    toolbar->addWidget(state.rtreeLabel);
    toolbar->addSeparator();
    state.statusLabel = new QLabel(QStringLiteral("Ready. Load one mode first."), toolbar);
    // Status and timings carry GDAL errors and file paths, never markup.
    for (QLabel* label : {state.noIndexLabel.data(), state.rtreeLabel.data(), state.statusLabel.data()})
        label->setTextFormat(Qt::PlainText);
    toolbar->addWidget(state.statusLabel);
    auto* bar = new QProgressBar(toolbar);
    bar->setRange(0, 100);
    bar->setFixedWidth(180);
    toolbar->addWidget(bar);
    state.progress = bar;
    window->addToolBar(Qt::TopToolBarArea, toolbar);

    state.benchmarkMode = std::make_shared<int>(0);
    state.defaultStyle = root.value(QStringLiteral("defaultStyle")).toObject();

    QObject::connect(loadNoIndex, &QAction::triggered, viewer, [state] { loadBenchmarkLayer(state, false); });
    QObject::connect(loadRTree, &QAction::triggered, viewer, [state] { loadBenchmarkLayer(state, true); });
    QObject::connect(runQueries, &QAction::triggered, viewer, [state] { runBenchmarkQueries(state); });
    QObject::connect(clear, &QAction::triggered, viewer, [state] { clearBenchmark(state); });
    return true;
}

void loadBenchmarkLayer(const SpatialIndexBenchmarkState& state, bool useRTree)
{
    if (!state.viewer || !state.benchmarkMode)
        return;
    // Host code may run in the event processing below; counted as a host call,
    // so that destroying the window or viewer there waits for the load.
    const HostCallScope busy;
    const QPointer<GisViewer> viewer(state.viewer);
    viewer->clearLayers();
    setProgress(state, 0);
    setStatus(state, useRTree ? QStringLiteral("Loading USA states with RTree...")
                              : QStringLiteral("Loading USA states without spatial index..."));
    QCoreApplication::processEvents();
    if (!viewer)
        return;

    const Loading::LayerLoadOptions options = shellLoadOptions(state.defaultStyle, useRTree);

    QElapsedTimer timer;
    timer.start();
    QString error;
    Core::Layers::GisLayer* layer = addShellLayerFromPath(viewer, state.filePath, &options, &error);
    if (!layer) {
        setStatus(state, QStringLiteral("Load failed: %1").arg(error));
        return;
    }
    const qint64 elapsed = timer.elapsed();
    layer->setName(useRTree ? QStringLiteral("USA States - RTree") : QStringLiteral("USA States - No Index"));
    *state.benchmarkMode = useRTree ? 2 : 1;
    setProgress(state, 100);
    setStatus(state, QStringLiteral("%1 layer loaded. Load time: %2 ms.")
                         .arg(useRTree ? QStringLiteral("RTree") : QStringLiteral("No-index"))
                         .arg(elapsed));
    viewer->setViewExtent(Core::Shapes::GisExtent(-16831516, 1856556, -4631023, 7472472));
}

void runBenchmarkQueries(const SpatialIndexBenchmarkState& state)
{
    if (!state.viewer || !state.benchmarkMode)
        return;
    const Core::Layers::GisLayer* layer = state.viewer->mapLayerAt(0);
    if (!layer || *state.benchmarkMode == 0) {
        setStatus(state, QStringLiteral("Load the shapefile first."));
        return;
    }
    const Core::Shapes::GisExtent extent = layer->extent();
    const double cellWidth = extent.width() * 0.125;
    const double cellHeight = extent.height() / gridRows;

    QElapsedTimer timer;
    timer.start();
    qint64 hits = 0;
    int query = 0;
    for (int pass = 0; pass < queryPasses; ++pass) {
        for (int row = 0; row < gridRows; ++row) {
            for (int column = 0; column < gridColumns; ++column) {
                const double x = extent.xMin() + column * cellWidth;
                const double y = extent.yMin() + row * cellHeight;
                const Core::Shapes::GisExtent rectangle(x, y, x + 0.65 * cellWidth, y + 0.65 * cellHeight);
                hits += state.viewer->hitTestFeaturesInExtent(rectangle).size();
                setProgress(state, benchmarkQueryProgress(++query));
            }
        }
    }
    const bool rtree = *state.benchmarkMode == 2;
    const QString text = QStringLiteral("%1: query %2 ms, 240 queries, %3 hits")
                             .arg(rtree ? QStringLiteral("RTree") : QStringLiteral("No Index"))
                             .arg(timer.elapsed())
                             .arg(hits);
    QLabel* label = rtree ? state.rtreeLabel.data() : state.noIndexLabel.data();
    if (label)
        label->setText(text);
    setStatus(state, QStringLiteral("Query test finished."));
}

} // namespace Vantrel::Viewer::Interop
