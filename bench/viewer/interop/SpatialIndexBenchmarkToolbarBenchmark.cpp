// The benchmark toolbar's own query test (240 rectangles through the viewer's
// hit testing) on a 50k-polygon Shapefile, without an index and with the
// R-tree, next to QGIS 3.22's filter-rect requests on the same file and
// rectangles (a child process: QGIS is built on Qt 5).
#include "PeerProcess.h"
#include "core/foundation/shapes/GisExtent.h"
#include "core/layers/layers/GisLayer.h"
#include "viewer/interop/SpatialIndexBenchmarkToolbar.h"
#include "viewer/widget/GisViewer.h"

#include <benchmark/benchmark.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QToolBar>

#include <cmath>
#include <memory>

namespace {

using namespace Vantrel::Viewer;
using Vantrel::Core::Shapes::GisExtent;

constexpr int PolygonCount = 50000;

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

// Made once: irregular octagons scattered over a United States-sized box in
// web Mercator metres, sizes drawn from a seeded log-normal-like generator.
QString shapefile()
{
    static QString path;
    if (!path.isEmpty())
        return path;
    const QString geoJson = folder().filePath(QStringLiteral("states.geojson"));
    QFile file(geoJson);
    if (!file.open(QIODevice::WriteOnly))
        return path;
    QRandomGenerator random(7);
    file.write(R"({"type":"FeatureCollection","features":[)");
    for (int i = 0; i < PolygonCount; ++i) {
        const double cx = -14000000.0 + random.bounded(6500000.0);
        const double cy = 2800000.0 + random.bounded(3500000.0);
        const double radius = 2000.0 * std::exp(random.bounded(2.5));
        QByteArray ring;
        for (int k = 0; k <= 8; ++k) {
            const double angle = (k % 8) * M_PI / 4.0;
            const double r = radius * (0.7 + 0.3 * (((k % 8) * 37 + i) % 5) / 4.0);
            ring += (k ? "," : "") + QByteArray("[") + QByteArray::number(cx + r * std::cos(angle), 'f', 2) + ","
                + QByteArray::number(cy + r * std::sin(angle), 'f', 2) + "]";
        }
        file.write((i ? "," : "") + QByteArray(R"({"type":"Feature","properties":{"id":)") + QByteArray::number(i)
                   + R"(},"geometry":{"type":"Polygon","coordinates":[[)" + ring + "]]}}");
    }
    file.write("]}");
    file.close();
    const QString shp = folder().filePath(QStringLiteral("states.shp"));
    if (QProcess::execute(QStringLiteral("ogr2ogr"), {QStringLiteral("-f"), QStringLiteral("ESRI Shapefile"), shp,
                                                       geoJson, QStringLiteral("-a_srs"), QStringLiteral("EPSG:3857")})
        == 0)
        path = shp;
    return path;
}

// The toolbar over a viewer in a window, as a host builds it.
struct Shell {
    Shell()
    {
        window.resize(1000, 700);
        viewer = new GisViewer;
        window.setCentralWidget(viewer);
        ok = Interop::createSpatialIndexBenchmarkToolbar(
            &window, viewer, QStringLiteral(R"({"filePath":"%1"})").arg(shapefile()));
        for (QToolBar* bar : window.findChildren<QToolBar*>())
            toolbar = bar;
    }
    QAction* action(const QString& text) const
    {
        for (QAction* a : toolbar->actions()) {
            if (a->text() == text)
                return a;
        }
        return nullptr;
    }
    QString labelText(int index) const
    {
        QList<QLabel*> labels;
        for (QAction* a : toolbar->actions()) {
            if (auto* label = qobject_cast<QLabel*>(toolbar->widgetForAction(a)))
                labels << label;
        }
        return labels.value(index) ? labels.value(index)->text() : QString();
    }

    QMainWindow window;
    GisViewer* viewer = nullptr;
    QToolBar* toolbar = nullptr;
    bool ok = false;
};

// The toolbar's 240 rectangles over the layer's extent, one per line.
QString writeRectangles(const GisExtent& e)
{
    const QString path = folder().filePath(QStringLiteral("rects.txt"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    QTextStream out(&file);
    out.setRealNumberPrecision(17);
    const double w = e.width() * 0.125;
    const double h = e.height() / 5;
    for (int pass = 0; pass < 6; ++pass) {
        for (int r = 0; r < 5; ++r) {
            for (int c = 0; c < 8; ++c) {
                const double x = e.xMin() + c * w;
                const double y = e.yMin() + r * h;
                out << x << ' ' << y << ' ' << x + 0.65 * w << ' ' << y + 0.65 * h << '\n';
            }
        }
    }
    return path;
}

void ToolbarQueryTest(benchmark::State& state)
{
    const bool rtree = state.range(0) == 1;
    Shell shell;
    if (!shell.ok || shapefile().isEmpty()) {
        state.SkipWithError("fixture or toolbar failed");
        return;
    }
    shell.action(rtree ? QStringLiteral("Load RTree") : QStringLiteral("Load No Index"))->trigger();
    if (shell.viewer->layerCount() != 1) {
        state.SkipWithError("load failed");
        return;
    }
    writeRectangles(shell.viewer->mapLayerAt(0)->extent());
    QAction* run = shell.action(QStringLiteral("Run Query Test"));
    for (auto _ : state)
        run->trigger();
    // "<mode>: query N ms, 240 queries, H hits" on the mode's own label.
    const QString text = shell.labelText(rtree ? 1 : 0);
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("(\\d+) hits")).match(text);
    state.counters["hits"] = match.hasMatch() ? match.captured(1).toDouble() : -1.0;
    state.SetItemsProcessed(state.iterations() * 240);
    state.SetLabel(text.toStdString());
}

void Qgis322FilterRect(benchmark::State& state)
{
    const bool index = state.range(0) == 1;
    // The same rectangles: the extent of the Shapefile as the viewer reads it.
    {
        Shell shell;
        shell.action(QStringLiteral("Load No Index"))->trigger();
        if (shell.viewer->layerCount() != 1) {
            state.SkipWithError("load failed");
            return;
        }
        writeRectangles(shell.viewer->mapLayerAt(0)->extent());
    }
    // A copy of its own, so that the .qix never reaches the toolbar's file.
    const QString copyDir = folder().filePath(index ? QStringLiteral("qgis_index") : QStringLiteral("qgis_plain"));
    QDir().mkpath(copyDir);
    for (const char* suffix : {".shp", ".shx", ".dbf", ".prj"}) {
        const QString from = folder().filePath(QStringLiteral("states") + QLatin1String(suffix));
        const QString to = copyDir + QStringLiteral("/states") + QLatin1String(suffix);
        QFile::remove(to);
        QFile::copy(from, to);
    }
    const int runs = 5;
    QByteArray output;
    QString error;
    if (!Vantrel::Bench::runPythonPeer(QStringLiteral(VANTREL_SPATIAL_INDEX_PEER_SCRIPT),
                                       {copyDir + QStringLiteral("/states.shp"),
                                        folder().filePath(QStringLiteral("rects.txt")),
                                        index ? QStringLiteral("index") : QStringLiteral("noindex"),
                                        QString::number(runs)},
                                       600000, &output, &error)) {
        qWarning("%s", qPrintable(error));
        state.SkipWithError("QGIS peer failed");
        return;
    }
    const QStringList lines = QString::fromUtf8(output).split(u'\n', Qt::SkipEmptyParts);
    if (lines.isEmpty()) {
        state.SkipWithError("QGIS peer printed no timings");
        return;
    }
    int line = 0;
    double hits = -1.0;
    for (auto _ : state) {
        const QStringList fields = lines.value(line++ % lines.size()).split(u' ');
        state.SetIterationTime(fields.value(0).toDouble());
        hits = fields.value(1).toDouble();
    }
    state.counters["hits"] = hits;
    state.SetItemsProcessed(state.iterations() * 240);
}

} // namespace

BENCHMARK(ToolbarQueryTest)->Arg(0)->Arg(1)->ArgName("rtree")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Qgis322FilterRect)->Arg(0)->Arg(1)->ArgName("qix")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
