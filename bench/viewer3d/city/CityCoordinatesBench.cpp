// cityJsonSceneCoordinates for 100,000 UTM 32N vertices against a PROJ
// pipeline doing the same conversion (inverse UTM, geocentric, topocentric)
// with proj_trans_generic.
#include "viewer3d/city/CityJsonCoordinates.h"

#include <benchmark/benchmark.h>
#include <proj.h>

#include <QJsonObject>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace Vantrel3D;

const Geodetic origin{9.2, 48.8, 280.0};

const CityJsonDocument& document()
{
    static const CityJsonDocument data = [] {
        CityJsonDocument d;
        d.json = QJsonObject{{QStringLiteral("metadata"),
            QJsonObject{{QStringLiteral("referenceSystem"),
                QStringLiteral("https://www.opengis.net/def/crs/EPSG/0/32632")}}}};
        std::mt19937 random(7);
        std::uniform_real_distribution<double> east(512000.0, 516000.0);
        std::uniform_real_distribution<double> north(5403000.0, 5407000.0);
        std::uniform_real_distribution<double> up(250.0, 350.0);
        for (int i = 0; i < 100000; ++i)
            d.vertices.push_back({east(random), north(random), up(random)});
        return d;
    }();
    return data;
}

void VantrelSceneCoordinates(benchmark::State& state)
{
    CityJsonCoordinateOptions options;
    options.axisOrder = 1;
    HeightReference height;
    height.datum = HeightDatum::Ellipsoidal;
    height.unitAssumed = false;
    options.sourceHeight = height;
    options.maximumVertices = 100000;
    const SceneReference reference(origin);
    for (auto _ : state) {
        const CityJsonSceneCoordinates result = cityJsonSceneCoordinates(document(), reference, options);
        benchmark::DoNotOptimize(result.positions.data());
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}

void ProjPipeline(benchmark::State& state)
{
    PJ_CONTEXT* context = proj_context_create();
    const std::string pipeline = "+proj=pipeline +step +inv +proj=utm +zone=32 +ellps=WGS84 "
                                 "+step +proj=cart +ellps=WGS84 +step +proj=topocentric +ellps=WGS84 +lon_0="
        + std::to_string(origin.longitude) + " +lat_0=" + std::to_string(origin.latitude)
        + " +h_0=" + std::to_string(origin.height);
    PJ* transform = proj_create(context, pipeline.c_str());
    std::vector<double> x(100000);
    std::vector<double> y(100000);
    std::vector<double> z(100000);
    for (auto _ : state) {
        for (std::size_t i = 0; i < x.size(); ++i) {
            x[i] = document().vertices[i].x;
            y[i] = document().vertices[i].y;
            z[i] = document().vertices[i].z;
        }
        proj_trans_generic(transform, PJ_FWD, x.data(), sizeof(double), x.size(), y.data(), sizeof(double), y.size(),
            z.data(), sizeof(double), z.size(), nullptr, 0, 0);
        benchmark::DoNotOptimize(x.data());
    }
    state.SetItemsProcessed(state.iterations() * 100000);
    proj_destroy(transform);
    proj_context_destroy(context);
}

} // namespace

BENCHMARK(VantrelSceneCoordinates)->Unit(benchmark::kMillisecond);
BENCHMARK(ProjPipeline)->Unit(benchmark::kMillisecond);
