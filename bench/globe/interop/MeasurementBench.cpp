// A measured 256-point path with its terrain profile (about 2300 height
// queries through an offscreen window without terrain tiles), and the same
// path's edge lengths alone, against GeographicLib's Geodesic::Inverse for
// the same edges on the same sphere.

#include "globe/interop/AnalysisInput.h"
#include "globe/interop/InteropAnalysis.h"
#include "globe/renderer/RuntimeWindow.h"

#include <GeographicLib/Geodesic.hpp>

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QJsonArray>

#include <array>
#include <random>
#include <vector>

namespace {

using namespace Vantrel3D::GlobeRuntime;

// A walk of 255 steps of about 5 km from (10, 45).
std::vector<std::array<double, 2>> walk()
{
    std::mt19937 random(283);
    std::uniform_real_distribution<double> step(-0.05, 0.05);
    std::vector<std::array<double, 2>> points{{10.0, 45.0}};
    while (points.size() < 256)
        points.push_back({points.back()[0] + step(random), points.back()[1] + step(random)});
    return points;
}

QJsonObject request(const std::vector<std::array<double, 2>>& points)
{
    QJsonArray list;
    for (const auto& p : points)
        list.append(QJsonObject{{QStringLiteral("longitude"), p[0]}, {QStringLiteral("latitude"), p[1]}});
    return QJsonObject{{QStringLiteral("points"), list}, {QStringLiteral("profile"), true}};
}

void BM_SetMeasurementWithProfile(benchmark::State& state)
{
    RuntimeWindow window;
    InteropAnalysis analysis(window, [](const QString&, const QJsonObject&) {});
    const QJsonObject path = request(walk());
    for (auto _ : state) {
        analysis.setMeasurement(path);
        benchmark::DoNotOptimize(analysis.measurementState());
    }
}
BENCHMARK(BM_SetMeasurementWithProfile)->Unit(benchmark::kMicrosecond);

void BM_EdgeLengths(benchmark::State& state)
{
    std::vector<Vec3> directions;
    for (const auto& p : walk())
        directions.push_back(directionOfGeodetic({p[0], p[1], 0.0}));
    for (auto _ : state) {
        double total = 0.0;
        for (std::size_t i = 1; i < directions.size(); ++i)
            total += greatCircleMetres(directions[i - 1], directions[i]);
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_EdgeLengths)->Unit(benchmark::kMicrosecond);

void BM_GeographicLibInverse(benchmark::State& state)
{
    const GeographicLib::Geodesic sphere(6378137.0, 0.0);
    const auto points = walk();
    for (auto _ : state) {
        double total = 0.0;
        for (std::size_t i = 1; i < points.size(); ++i) {
            double metres = 0.0;
            sphere.Inverse(points[i - 1][1], points[i - 1][0], points[i][1], points[i][0], metres);
            total += metres;
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_GeographicLibInverse)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
