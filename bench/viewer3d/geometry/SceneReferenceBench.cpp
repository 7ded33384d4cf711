// ECEF to geodetic: our fixed-point iteration against GeographicLib's
// closed-form Geocentric::Reverse, on the same seeded points. Each run
// reports throughput and the largest error against the generating position.
#include "viewer3d/geometry/SceneReference.h"

#include <GeographicLib/Geocentric.hpp>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using Vantrel3D::Geodetic;
using Vantrel3D::SceneReference;
using Vantrel3D::Vec3d;

namespace {

struct Sample {
    Geodetic position;
    Vec3d ecef;
};

const std::vector<Sample>& samples()
{
    static const std::vector<Sample> data = [] {
        std::mt19937_64 random(20240611);
        std::uniform_real_distribution<double> longitude(-180.0, 180.0);
        std::uniform_real_distribution<double> sinLatitude(-1.0, 1.0);
        // Mostly terrain heights, some aircraft and low orbit.
        std::uniform_real_distribution<double> terrain(-1000.0, 9000.0);
        std::uniform_real_distribution<double> high(9000.0, 100000.0);
        std::vector<Sample> out(100000);
        const auto& earth = GeographicLib::Geocentric::WGS84();
        for (Sample& s : out) {
            const double lat = std::asin(sinLatitude(random)) * 180.0 / M_PI;
            const double h = (random() % 10 == 0) ? high(random) : terrain(random);
            s.position = {longitude(random), lat, h};
            earth.Forward(lat, s.position.longitude, h, s.ecef.x, s.ecef.y, s.ecef.z);
        }
        return out;
    }();
    return data;
}

struct Errors {
    double latitude = 0.0;
    double longitude = 0.0;
    double height = 0.0;

    void add(const Geodetic& expected, double lat, double lon, double h)
    {
        latitude = std::max(latitude, std::abs(lat - expected.latitude));
        longitude = std::max(longitude, std::abs(std::remainder(lon - expected.longitude, 360.0)));
        height = std::max(height, std::abs(h - expected.height));
    }

    void report(benchmark::State& state) const
    {
        state.counters["maxLatErrDeg"] = latitude;
        state.counters["maxLonErrDeg"] = longitude;
        state.counters["maxHeightErrM"] = height;
    }
};

void BM_EcefToGeodetic_Vantrel(benchmark::State& state)
{
    const auto& data = samples();
    for (auto _ : state) {
        for (const Sample& s : data) {
            benchmark::DoNotOptimize(SceneReference::ecefToGeodetic(s.ecef));
        }
    }
    Errors errors;
    for (const Sample& s : data) {
        const Geodetic g = SceneReference::ecefToGeodetic(s.ecef);
        errors.add(s.position, g.latitude, g.longitude, g.height);
    }
    errors.report(state);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}

void BM_EcefToGeodetic_GeographicLib(benchmark::State& state)
{
    const auto& data = samples();
    const auto& earth = GeographicLib::Geocentric::WGS84();
    for (auto _ : state) {
        for (const Sample& s : data) {
            double lat = 0, lon = 0, h = 0;
            earth.Reverse(s.ecef.x, s.ecef.y, s.ecef.z, lat, lon, h);
            benchmark::DoNotOptimize(lat);
            benchmark::DoNotOptimize(lon);
            benchmark::DoNotOptimize(h);
        }
    }
    Errors errors;
    for (const Sample& s : data) {
        double lat = 0, lon = 0, h = 0;
        earth.Reverse(s.ecef.x, s.ecef.y, s.ecef.z, lat, lon, h);
        errors.add(s.position, lat, lon, h);
    }
    errors.report(state);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}

} // namespace

BENCHMARK(BM_EcefToGeodetic_Vantrel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EcefToGeodetic_GeographicLib)->Unit(benchmark::kMillisecond);
