// A map window in one C call until its first painted frame with the features,
// next to what a host would do without the library: read the same features
// with OGR and paint them with QPainter into a QImage of the map's size. The
// fixture is the sample host's data set. Run on a display with OpenGL:
//   xvfb-run -a env QT_QPA_PLATFORM=xcb bench_viewer_interop_window
#include "viewer/interop/VantrelViewer.h"
#include "viewer/interop/VantrelWindow.h"
#include "viewer/widget/GisViewer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <gdal.h>
#include <ogr_api.h>

#include <string>

namespace {

constexpr int Width = 800;
constexpr int Height = 600;

// The copy the build puts beside the sample host, found from this program's folder.
std::string fixture()
{
    return (QCoreApplication::applicationDirPath() + QStringLiteral("/../../../examples/window-host/data/sample.gpkg"))
        .toStdString();
}

void BM_CreateWindowUntilFirstFeatureFrame(benchmark::State& state)
{
    const std::wstring path = QString::fromStdString(fixture()).toStdWString();
    for (auto _ : state) {
        void* viewer = VantrelViewer_CreateWindow(Width, Height, L"Bench", false);
        auto* widget = static_cast<Vantrel::Viewer::GisViewer*>(viewer);
        bool rendered = false;
        bool framed = false;
        QObject::connect(widget, &Vantrel::Viewer::GisViewer::busyChanged, widget,
                         [&](bool busy) { rendered = rendered || !busy; });
        QObject::connect(widget, &Vantrel::Viewer::GisViewer::frameRendered, widget,
                         [&] { framed = framed || rendered; });
        if (!VantrelViewer_AddLayerFile(viewer, path.c_str())) {
            state.SkipWithError("the fixture did not load");
            break;
        }
        VantrelViewer_Show(viewer);
        QElapsedTimer timeout;
        timeout.start();
        while (!framed && timeout.elapsed() < 10000)
            VantrelViewer_ProcessEvents();
        if (!framed) {
            state.SkipWithError("no frame with the features within 10 s");
            break;
        }
        state.PauseTiming();
        VantrelViewer_Destroy(viewer);
        VantrelViewer_ProcessEvents();
        state.ResumeTiming();
    }
}

QPointF toImage(double x, double y, const OGREnvelope& extent, double scale)
{
    return QPointF((x - extent.MinX) * scale, Height - (y - extent.MinY) * scale);
}

void addRings(OGRGeometryH geometry, const OGREnvelope& extent, double scale, QPainterPath& path)
{
    for (int ring = 0; ring < OGR_G_GetGeometryCount(geometry); ++ring) {
        OGRGeometryH points = OGR_G_GetGeometryRef(geometry, ring);
        QPolygonF polygon;
        for (int i = 0; i < OGR_G_GetPointCount(points); ++i)
            polygon << toImage(OGR_G_GetX(points, i), OGR_G_GetY(points, i), extent, scale);
        path.addPolygon(polygon);
        path.closeSubpath();
    }
}

void paintGeometry(QPainter& painter, OGRGeometryH geometry, const OGREnvelope& extent, double scale)
{
    switch (wkbFlatten(OGR_G_GetGeometryType(geometry))) {
    case wkbPoint:
        painter.drawEllipse(toImage(OGR_G_GetX(geometry, 0), OGR_G_GetY(geometry, 0), extent, scale), 4.0, 4.0);
        break;
    case wkbLineString: {
        QPolygonF line;
        for (int i = 0; i < OGR_G_GetPointCount(geometry); ++i)
            line << toImage(OGR_G_GetX(geometry, i), OGR_G_GetY(geometry, i), extent, scale);
        painter.drawPolyline(line);
        break;
    }
    case wkbPolygon: {
        QPainterPath path;
        path.setFillRule(Qt::OddEvenFill);
        addRings(geometry, extent, scale, path);
        painter.drawPath(path);
        break;
    }
    case wkbMultiPolygon:
        for (int part = 0; part < OGR_G_GetGeometryCount(geometry); ++part) {
            QPainterPath path;
            path.setFillRule(Qt::OddEvenFill);
            addRings(OGR_G_GetGeometryRef(geometry, part), extent, scale, path);
            painter.drawPath(path);
        }
        break;
    default:
        break;
    }
}

void BM_OgrReadAndQPainterFrame(benchmark::State& state)
{
    GDALAllRegister();
    for (auto _ : state) {
        GDALDatasetH dataset = GDALOpenEx(fixture().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr,
                                          nullptr);
        if (!dataset) {
            state.SkipWithError("the fixture did not open");
            break;
        }
        OGREnvelope extent{};
        bool first = true;
        for (int i = 0; i < GDALDatasetGetLayerCount(dataset); ++i) {
            OGREnvelope layerExtent;
            if (OGR_L_GetExtent(GDALDatasetGetLayer(dataset, i), &layerExtent, TRUE) != OGRERR_NONE)
                continue;
            if (first)
                extent = layerExtent;
            extent.Merge(layerExtent);
            first = false;
        }
        const double scale = std::min(Width / (extent.MaxX - extent.MinX), Height / (extent.MaxY - extent.MinY));
        QImage image(Width, Height, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(228, 228, 228));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(QColor(111, 131, 128), 0.9));
        painter.setBrush(QColor(200, 214, 210, 215));
        for (int i = 0; i < GDALDatasetGetLayerCount(dataset); ++i) {
            OGRLayerH layer = GDALDatasetGetLayer(dataset, i);
            OGR_L_ResetReading(layer);
            while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
                if (OGRGeometryH geometry = OGR_F_GetGeometryRef(feature))
                    paintGeometry(painter, geometry, extent, scale);
                OGR_F_Destroy(feature);
            }
        }
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
        GDALClose(dataset);
    }
}

} // namespace

BENCHMARK(BM_CreateWindowUntilFirstFeatureFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OgrReadAndQPainterFrame)->Unit(benchmark::kMillisecond);
