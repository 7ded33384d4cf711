// One mouse move of the polygon sketching tool with snapping on, over an
// editing layer of about 100,000 vertices: the move snaps the rubber band and
// the marker (two snapped-point searches, each a hit test and a vertex and
// segment scan of the features it finds). No library offers this widget
// step, so there is no peer: the time per move is the figure.
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/layers/layers/GisLayerVector.h"
#include "viewer/widget/GisViewer.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace {

using Vantrel::Core::Layers::GisLayerVector;
using Vantrel::Core::Shapes::GisExtent;
using Vantrel::Core::Shapes::GisShapePoint;
using Vantrel::Core::Shapes::GisShapePolygon;
using Vantrel::Core::Shapes::GisShapeType;
using Vantrel::Viewer::GisViewer;
using Vantrel::Viewer::GisViewerTool;

// The grid cell of each ring of jaggedLayer.
double ringCell(int rings)
{
    const int columns = static_cast<int>(std::ceil(std::sqrt(rings * 2.0)));
    const int rows = (rings + columns - 1) / columns;
    return std::min(100.0 / columns, 50.0 / rows);
}

// `rings` rings of `vertices` vertices each, laid out on a grid over the
// 100 x 50 map, every ring a jagged circle.
std::unique_ptr<GisLayerVector> jaggedLayer(int rings, int vertices)
{
    auto layer = GisLayerVector::createInMemory(QStringLiteral("bench"), GisShapeType::Polygon,
                                                GisExtent(0, 0, 100, 50));
    std::mt19937_64 random(20261214);
    std::uniform_real_distribution<double> spread(0.8, 1.0);
    const int columns = static_cast<int>(std::ceil(std::sqrt(rings * 2.0)));
    const double cell = ringCell(rings);
    for (int r = 0; r < rings; ++r) {
        const double cx = (r % columns + 0.5) * cell;
        const double cy = (r / columns + 0.5) * cell;
        QList<GisShapePoint> ring;
        ring.reserve(vertices + 1);
        for (int i = 0; i < vertices; ++i) {
            const double angle = 2.0 * std::numbers::pi * i / vertices;
            const double radius = 0.45 * cell * spread(random);
            ring.append(GisShapePoint(cx + radius * std::cos(angle), cy + radius * std::sin(angle)));
        }
        ring.append(ring.front());
        GisShapePolygon polygon;
        polygon.parts().append(ring);
        layer->addShape(polygon);
    }
    return layer;
}

void sketchMoves(benchmark::State& state, int rings, int vertices)
{
    GisViewer viewer;
    viewer.setAttribute(Qt::WA_DontShowOnScreen, true);
    viewer.resize(1000, 500);
    viewer.show();
    viewer.addLayer(std::unique_ptr<Vantrel::Core::Layers::GisLayer>(jaggedLayer(rings, vertices).release()));
    viewer.beginEditLayer(0);
    viewer.setViewExtent(GisExtent(0, 0, 100, 50));
    viewer.setEditSnappingEnabled(true);
    viewer.setActiveTool(GisViewerTool::AddPolygon);
    // The cursors lie inside the first ring near its edge, where the hit test
    // finds it and its vertices are within the tolerance.
    const double cell = ringCell(rings);
    const QPointF first = viewer.worldToScreen(GisShapePoint(0.5 * cell + 0.33 * cell, 0.5 * cell));
    QMouseEvent press(QEvent::MouseButtonPress, first, viewer.mapToGlobal(first), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&viewer, &press);
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> jitter(-3.0, 3.0);
    std::vector<QPointF> cursors;
    for (int k = 0; k < 64; ++k)
        cursors.push_back(first + QPointF(jitter(random), jitter(random)));
    std::size_t k = 0;
    for (auto _ : state) {
        const QPointF at = cursors[k++ % cursors.size()];
        QMouseEvent move(QEvent::MouseMove, at, viewer.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&viewer, &move);
    }
    state.counters["vertices"] = static_cast<double>(rings) * vertices;
}

void BM_SketchMoveOneRing100k(benchmark::State& state)
{
    sketchMoves(state, 1, 100000);
}
BENCHMARK(BM_SketchMoveOneRing100k)->Unit(benchmark::kMicrosecond);

void BM_SketchMove1000Rings100(benchmark::State& state)
{
    sketchMoves(state, 1000, 100);
}
BENCHMARK(BM_SketchMove1000Rings100)->Unit(benchmark::kMicrosecond);

} // namespace
