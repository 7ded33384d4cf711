// triangulateCityJsonSurface against plain earcut on the same 2D rings: the
// ratio is the price of the projection and the validation.
#include "viewer3d/city/CityJsonSurfaceTriangulation.h"

#include <mapbox/earcut.hpp>

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <utility>

namespace {

struct Corpus {
    Vantrel3D::CityJsonDocument document;
    std::vector<Vantrel3D::CityJsonSurface> surfaces;
    std::vector<std::vector<std::vector<std::pair<double, double>>>> rings2d;
};

// Star-shaped walls (vertical) and roofs (tilted), 4-64 exterior vertices,
// every fourth with a small hole.
const Corpus& corpus()
{
    static const Corpus data = [] {
        Corpus c;
        std::mt19937 random(11);
        std::uniform_int_distribution<int> corners(4, 64);
        std::uniform_real_distribution<double> jitter(0.75, 1.0);
        for (int s = 0; s < 10000; ++s) {
            const int n = corners(random);
            const bool wall = s % 2 == 0;
            const double ox = 500000.0 + (s % 100) * 50.0;
            const double oy = 5400000.0 + (s / 100) * 50.0;
            auto place = [&](double a, double b) {
                return wall ? Vantrel3D::Vec3d {ox + a, oy, 10.0 + b} : Vantrel3D::Vec3d {ox + a, oy + b, 20.0 + 0.3 * b};
            };
            Vantrel3D::CityJsonSurface surface;
            std::vector<std::vector<std::pair<double, double>>> flat;
            std::vector<std::uint64_t> ring;
            std::vector<std::pair<double, double>> ring2;
            for (int k = 0; k < n; ++k) {
                const double angle = 2.0 * M_PI * k / n;
                const double r = 8.0 * jitter(random);
                ring.push_back(c.document.vertices.size());
                c.document.vertices.push_back(place(r * std::cos(angle), r * std::sin(angle)));
                ring2.emplace_back(r * std::cos(angle), r * std::sin(angle));
            }
            surface.rings.push_back(ring);
            flat.push_back(ring2);
            if (s % 4 == 0) {
                std::vector<std::uint64_t> hole;
                std::vector<std::pair<double, double>> hole2;
                for (int k = 0; k < 6; ++k) {
                    const double angle = -2.0 * M_PI * k / 6;
                    hole.push_back(c.document.vertices.size());
                    c.document.vertices.push_back(place(2.0 * std::cos(angle), 2.0 * std::sin(angle)));
                    hole2.emplace_back(2.0 * std::cos(angle), 2.0 * std::sin(angle));
                }
                surface.rings.push_back(hole);
                flat.push_back(hole2);
            }
            c.surfaces.push_back(std::move(surface));
            c.rings2d.push_back(std::move(flat));
        }
        return c;
    }();
    return data;
}

void BM_TriangulateCityJsonSurface(benchmark::State& state)
{
    const Corpus& c = corpus();
    Vantrel3D::CityJsonTriangulationOptions options;
    options.planarityTolerance = 0.01;
    for (auto _ : state) {
        std::size_t triangles = 0;
        for (const auto& surface : c.surfaces)
            triangles += Vantrel3D::triangulateCityJsonSurface(c.document, surface, options).triangles.size();
        benchmark::DoNotOptimize(triangles);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * c.surfaces.size()));
}

void BM_PlainEarcut(benchmark::State& state)
{
    const Corpus& c = corpus();
    for (auto _ : state) {
        std::size_t indices = 0;
        for (const auto& rings : c.rings2d)
            indices += mapbox::earcut<std::uint32_t>(rings).size();
        benchmark::DoNotOptimize(indices);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * c.surfaces.size()));
}

} // namespace

BENCHMARK(BM_TriangulateCityJsonSurface)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainEarcut)->Unit(benchmark::kMillisecond);
