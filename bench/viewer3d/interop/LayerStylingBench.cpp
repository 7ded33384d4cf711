// The layer styling JSON of a viewer handle whose scene holds 100,000
// buildings with one text field of 150 distinct values, beside OGR SQL
// SELECT DISTINCT of that field on the same buildings as a Shapefile.
// Run under xvfb-run -a env QT_QPA_PLATFORM=xcb.

#include "viewer3d/interop/Vantrel3D.h"
#include "viewer3d/scene/Layer.h"
#include "viewer3d/scene/Scene.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <benchmark/benchmark.h>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>
#include <QTemporaryDir>
#include <QWindow>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int stylingBenchBuildings = 100000;
constexpr int stylingBenchCategories = 150;

void* stylingBenchHandle = nullptr;
QByteArray stylingBenchShapefile;

// Seeded category per building, as both sides see them.
std::vector<QByteArray> stylingBenchCategoriesOfBuildings()
{
    std::mt19937 random(198);
    std::uniform_int_distribution<int> pick(0, stylingBenchCategories - 1);
    std::vector<QByteArray> values;
    values.reserve(stylingBenchBuildings);
    for (int i = 0; i < stylingBenchBuildings; ++i)
        values.push_back("Category " + QByteArray::number(pick(random)));
    return values;
}

// The buildings as a Shapefile of small squares with the field "category".
bool writeStylingBenchShapefile(const QString& path, const std::vector<QByteArray>& categories)
{
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName("ESRI Shapefile");
    GDALDatasetH dataset = driver ? GDALCreate(driver, path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr)
                                  : nullptr;
    if (!dataset)
        return false;
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 32633);
    OGRLayerH layer = GDALDatasetCreateLayer(dataset, "buildings", srs, wkbPolygon, nullptr);
    OSRDestroySpatialReference(srs);
    bool ok = layer != nullptr;
    OGRFieldDefnH field = OGR_Fld_Create("category", OFTString);
    OGR_Fld_SetWidth(field, 32);
    ok = ok && OGR_L_CreateField(layer, field, TRUE) == OGRERR_NONE;
    OGR_Fld_Destroy(field);
    for (int i = 0; ok && i < stylingBenchBuildings; ++i) {
        OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        OGR_F_SetFieldString(feature, 0, categories[std::size_t(i)].constData());
        const double x = 500000.0 + (i % 316) * 10.0;
        const double y = 5000000.0 - (i / 316) * 10.0;
        const QByteArray wkt = QStringLiteral("POLYGON ((%1 %2,%3 %2,%3 %4,%1 %4,%1 %2))")
                                   .arg(x)
                                   .arg(y)
                                   .arg(x + 5.0)
                                   .arg(y - 5.0)
                                   .toUtf8();
        char* text = const_cast<char*>(wkt.constData());
        OGRGeometryH geometry = nullptr;
        ok = OGR_G_CreateFromWkt(&text, nullptr, &geometry) == OGRERR_NONE;
        if (ok) {
            OGR_F_SetGeometryDirectly(feature, geometry);
            ok = OGR_L_CreateFeature(layer, feature) == OGRERR_NONE;
        }
        OGR_F_Destroy(feature);
    }
    GDALClose(dataset);
    return ok;
}

// The displayed scene of the handle's viewer window: the four layers, the
// buildings with their category, no geometry.
bool showStylingBenchScene(QWindow& parent, const std::vector<QByteArray>& categories)
{
    Vantrel3D::VulkanViewport* viewer = nullptr;
    for (QWindow* window : QGuiApplication::allWindows()) {
        if (window->parent() && window->parent()->winId() == parent.winId())
            viewer = dynamic_cast<Vantrel3D::VulkanViewport*>(window);
    }
    if (!viewer)
        return false;
    auto scene = std::make_shared<Vantrel3D::Scene>();
    scene->sceneId = QStringLiteral("bench");
    for (int kind = 0; kind < 4; ++kind) {
        Vantrel3D::Layer layer;
        layer.id = QStringLiteral("layer-%1").arg(kind);
        layer.name = layer.id;
        layer.kind = kind;
        scene->layers.push_back(std::move(layer));
    }
    Vantrel3D::Layer& buildings = scene->layers[3];
    buildings.features.reserve(categories.size());
    for (std::size_t i = 0; i < categories.size(); ++i) {
        Vantrel3D::Feature feature;
        feature.id = buildings.id + QStringLiteral("/fid/") + QString::number(i);
        feature.fid = std::int64_t(i);
        feature.hasFid = true;
        feature.attributes.insert(QStringLiteral("category"), QString::fromUtf8(categories[i]));
        buildings.features.push_back(std::move(feature));
    }
    viewer->scene.mesh.scene = scene;
    return true;
}

void BM_GetLayerStyling(benchmark::State& state)
{
    if (!stylingBenchHandle) {
        state.SkipWithError("no viewer handle");
        return;
    }
    for (auto _ : state) {
        const char* json = nullptr;
        if (Vantrel3D_GetLayerStyling(stylingBenchHandle, &json) != 1) {
            state.SkipWithError(Vantrel3D_LastError());
            break;
        }
        benchmark::DoNotOptimize(json);
    }
    state.counters["buildings"] = stylingBenchBuildings;
}
BENCHMARK(BM_GetLayerStyling)->Unit(benchmark::kMillisecond);

void BM_OgrSelectDistinct(benchmark::State& state)
{
    GDALDatasetH dataset = GDALOpenEx(stylingBenchShapefile.constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    if (!dataset) {
        state.SkipWithError("shapefile not opened");
        return;
    }
    std::int64_t values = 0;
    for (auto _ : state) {
        OGRLayerH result = GDALDatasetExecuteSQL(dataset, "SELECT DISTINCT category FROM buildings", nullptr, nullptr);
        values = 0;
        OGRFeatureH feature = nullptr;
        while ((feature = OGR_L_GetNextFeature(result)) != nullptr) {
            benchmark::DoNotOptimize(OGR_F_GetFieldAsString(feature, 0));
            ++values;
            OGR_F_Destroy(feature);
        }
        GDALDatasetReleaseResultSet(dataset, result);
    }
    state.counters["values"] = double(values);
    GDALClose(dataset);
}
BENCHMARK(BM_OgrSelectDistinct)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    QTemporaryDir folder;
    const std::vector<QByteArray> categories = stylingBenchCategoriesOfBuildings();
    const QString shapefile = folder.filePath(QStringLiteral("buildings.shp"));
    stylingBenchShapefile = shapefile.toUtf8();
    const bool written = folder.isValid() && writeStylingBenchShapefile(shapefile, categories);
    if (!written)
        std::fprintf(stderr, "the buildings Shapefile could not be written\n");

    QWindow parent;
    if (written && QGuiApplication::platformName() == QLatin1String("xcb")) {
        parent.resize(640, 480);
        parent.show();
        stylingBenchHandle = Vantrel3D_Create(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent.winId())));
        QCoreApplication::processEvents();
        if (!stylingBenchHandle)
            std::fprintf(stderr, "no viewer handle: %s\n", Vantrel3D_LastError());
        else if (!showStylingBenchScene(parent, categories)) {
            std::fprintf(stderr, "no viewer window\n");
            Vantrel3D_Destroy(stylingBenchHandle);
            stylingBenchHandle = nullptr;
        }
    } else {
        std::fprintf(stderr, "needs xcb: run under xvfb-run -a env QT_QPA_PLATFORM=xcb\n");
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (stylingBenchHandle)
        Vantrel3D_Destroy(stylingBenchHandle);
    stylingBenchHandle = nullptr;
    return 0;
}
