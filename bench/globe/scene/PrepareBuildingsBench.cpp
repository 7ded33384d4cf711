// prepareBuildings on 50,000 footprints in UTM 33N beside ogr2ogr doing the
// same reprojection to WGS84 and the same height column (timed as a child
// process, as a host would run it).

#include "globe/scene/BuildingPreparation.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <random>
#include <stdexcept>

namespace {

constexpr int kFootprints = 50000;

// Footprints scattered over 20 x 20 km: widths log-normal about 15 m,
// aspect ratios log-normal about 1, heights 3 to 60 m with one in twenty
// missing, eight use categories.
const QString& sourcePath()
{
    static QTemporaryDir folder;
    static const QString path = [] {
        const QString file = QDir(folder.path()).filePath(QStringLiteral("footprints.shp"));
        GDALAllRegister();
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
        GDALDataset* dataset = driver->Create(file.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
        OGRSpatialReference utm;
        utm.importFromEPSG(32633);
        OGRLayer* layer = dataset->CreateLayer("footprints", &utm, wkbPolygon, nullptr);
        OGRFieldDefn height("h", OFTReal);
        layer->CreateField(&height);
        OGRFieldDefn use("use", OFTString);
        layer->CreateField(&use);
        std::mt19937 random(42);
        std::uniform_real_distribution<double> across(0.0, 20000.0);
        std::lognormal_distribution<double> width(std::log(15.0), 0.4);
        std::lognormal_distribution<double> aspect(0.0, 0.3);
        std::uniform_real_distribution<double> storeys(3.0, 60.0);
        for (int i = 0; i < kFootprints; ++i) {
            const double x = 490000.0 + across(random);
            const double y = 4990000.0 + across(random);
            const double w = width(random);
            const double d = w * aspect(random);
            OGRLinearRing ring;
            ring.addPoint(x, y);
            ring.addPoint(x + w, y);
            ring.addPoint(x + w, y + d);
            ring.addPoint(x, y + d);
            ring.closeRings();
            OGRPolygon polygon;
            polygon.addRing(&ring);
            OGRFeature* feature = OGRFeature::CreateFeature(layer->GetLayerDefn());
            if (i % 20 != 0)
                feature->SetField(0, storeys(random));
            feature->SetField(1, QByteArray("use").append(char('a' + i % 8)).constData());
            feature->SetGeometry(&polygon);
            const OGRErr written = layer->CreateFeature(feature);
            OGRFeature::DestroyFeature(feature);
            if (written != OGRERR_NONE)
                throw std::runtime_error("cannot write the benchmark footprints");
        }
        GDALClose(dataset);
        return file;
    }();
    return path;
}

QJsonObject settings(const QJsonObject& colors)
{
    return QJsonObject{{QStringLiteral("path"), sourcePath()},
                       {QStringLiteral("mappedAttributes"), true},
                       {QStringLiteral("heightField"), QStringLiteral("h")},
                       {QStringLiteral("baseField"), QString()},
                       {QStringLiteral("sourceCrs"), QString()},
                       {QStringLiteral("sourceLayer"), 0},
                       {QStringLiteral("heightMultiplier"), 1.0},
                       {QStringLiteral("defaultHeight"), 9.0},
                       {QStringLiteral("demPath"), QString()},
                       {QStringLiteral("buildingColors"), colors}};
}

void runPrepare(benchmark::State& state, const QJsonObject& values)
{
    const std::atomic<bool> cancel{false};
    for (auto _ : state) {
        const QTemporaryDir output;
        const auto prepared = Vantrel3D::GlobeRuntime::prepareBuildings(values, output.path(), cancel);
        benchmark::DoNotOptimize(prepared.fallbackHeights);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kFootprints);
}

void PrepareBuildings(benchmark::State& state)
{
    runPrepare(state, settings(QJsonObject()));
}

void PrepareBuildingsCategorized(benchmark::State& state)
{
    QJsonArray rules;
    for (char c = 'a'; c < 'h'; ++c)
        rules.append(QJsonObject{{QStringLiteral("value"), QStringLiteral("use") + QLatin1Char(c)},
                                 {QStringLiteral("color"), QStringLiteral("#336699")}});
    runPrepare(state, settings(QJsonObject{{QStringLiteral("mode"), QStringLiteral("categorized")},
                                           {QStringLiteral("fallback"), QStringLiteral("#efeeeb")},
                                           {QStringLiteral("field"), QStringLiteral("use")},
                                           {QStringLiteral("rules"), rules}}));
}

// The peer: ogr2ogr reprojecting to WGS84 and writing the height column.
void Ogr2OgrPeer(benchmark::State& state)
{
    const QString source = sourcePath();
    for (auto _ : state) {
        const QTemporaryDir output;
        QProcess process;
        process.start(QStringLiteral("ogr2ogr"),
                      {QStringLiteral("-f"), QStringLiteral("ESRI Shapefile"), QStringLiteral("-t_srs"),
                       QStringLiteral("EPSG:4326"), QStringLiteral("-nln"), QStringLiteral("mapped"),
                       QStringLiteral("-sql"),
                       QStringLiteral("SELECT CAST(h AS float) * 1.0 AS height, '#efeeeb' AS vr_color FROM footprints"),
                       QDir(output.path()).filePath(QStringLiteral("mapped.shp")), source});
        if (!process.waitForFinished(600000) || process.exitCode() != 0) {
            static QByteArray error;
            error = process.readAllStandardError();
            state.SkipWithError(error.constData());
            break;
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kFootprints);
}

BENCHMARK(PrepareBuildings)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PrepareBuildingsCategorized)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Ogr2OgrPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
