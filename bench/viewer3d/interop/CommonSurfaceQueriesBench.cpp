// Common sphere queries over a generated 2,000-building LoD 2 city (20,000
// shown surfaces) and a scene of 20,000 road and building parts on the same
// reference, beside the floor: the scene's sphereFeaturesEnu and the city's
// citySurfacesInSphere run separately over the same 1,000 seeded spheres,
// their results merely concatenated. The merged list is cross-checked once.
#include "../city/CityBenchData.h"
#include "support/viewer3d/interop/SceneQueryTestMesh.h"

#include "viewer3d/analyses/CityQueryIndex.h"
#include "viewer3d/interop/CommonSurfaceQueries.h"
#include "viewer3d/city/CityJsonModelData.h"
#include "viewer3d/city/CityJsonPlacement.h"
#include "viewer3d/city/CityJsonReader.h"
#include "viewer3d/geometry/HorizontalTransform.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/PlacedModel.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace {

using Vantrel3D::Vec3d;

constexpr int kSpheres = 1000;
constexpr double kRadius = 60.0;

struct CommonBenchData {
    std::optional<Vantrel3D::CityQueryIndex> city;
    std::optional<Vantrel3D::SceneGeometry3DIndex> scene;
    std::vector<Vec3d> centres;
};

const CommonBenchData& commonBenchData()
{
    static const CommonBenchData data = [] {
        QByteArray text = Vantrel3DBench::generatedCity(2000, 8);
        text.replace("EPSG/0/25832", "EPSG/0/32632");
        const Vantrel3D::CityJsonDocument document = Vantrel3D::readCityJson(text, {}, {});
        const Vantrel3D::HorizontalTransform utm(QStringLiteral("EPSG:32632"));
        auto reference = std::make_shared<Vantrel3D::SceneReference>(utm.toWgs84(500900.0, 5400900.0, 0.0));
        reference->terrainHeight.datum = Vantrel3D::HeightDatum::Ellipsoidal;
        reference->renderScale = 0.005;
        Vantrel3D::CityJsonImportSettings settings;
        settings.axes = 1;
        settings.lod = QStringLiteral("2");
        settings.ellipsoidalMetres = true;
        const auto model = Vantrel3D::placeCityJson(document, QStringLiteral("city.json"), reference, settings, {}, nullptr);

        CommonBenchData out;
        out.city = Vantrel3D::cityQueryIndex(*model, {});
        Vec3d low{1e300, 1e300, 1e300};
        Vec3d high{-1e300, -1e300, -1e300};
        for (const Vec3d& v : *model->cityJson->sceneVertices) {
            low = {std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z)};
            high = {std::max(high.x, v.x), std::max(high.y, v.y), std::max(high.z, v.z)};
        }

        std::mt19937_64 random(161);
        std::uniform_real_distribution<double> x(low.x, high.x);
        std::uniform_real_distribution<double> y(low.y, high.y);
        std::uniform_real_distribution<double> z(low.z, high.z);
        std::vector<Vantrel3D::Testing::SceneQueryTestPart> parts;
        for (int f = 0; f < 20000; ++f) {
            Vantrel3D::Testing::SceneQueryTestPart part{QStringLiteral("f%1").arg(f), f % 2 == 1, {}};
            const Vec3d at{x(random), y(random), low.z};
            for (int t = 0; t < 6; ++t)
                part.triangles.push_back(Vantrel3D::Testing::sceneQueryTriangle({at.x + 4.0 * t, at.y, at.z}, 3.0));
            parts.push_back(std::move(part));
        }
        out.scene.emplace(Vantrel3D::SceneGeometry3DIndexTestAccess::build(
            Vantrel3D::Testing::sceneQueryTestMesh(reference, parts), {}, {}));
        for (int q = 0; q < kSpheres; ++q)
            out.centres.push_back({x(random), y(random), z(random)});

        std::size_t scene = 0;
        std::size_t city = 0;
        for (const Vec3d& centre : out.centres) {
            scene += out.scene->sphereFeaturesEnu(centre, kRadius, {}).size();
            city += Vantrel3D::citySurfacesInSphere(*out.city, centre, kRadius, {}).size();
            const auto merged = Vantrel3D::commonSurfacesInSphereEnu(&*out.scene, &*out.city, centre, kRadius, {},
                                                                     Vantrel3D::CommonCityGrouping::Surfaces);
            for (std::size_t i = 1; i < merged.size(); ++i) {
                if (Vantrel3D::commonSphereDistance(merged[i - 1]) > Vantrel3D::commonSphereDistance(merged[i])) {
                    std::fprintf(stderr, "merged list out of order\n");
                    std::abort();
                }
            }
        }
        std::fprintf(stderr, "%llu scene features and %llu city surfaces per sphere on average\n",
                     static_cast<unsigned long long>(scene / kSpheres), static_cast<unsigned long long>(city / kSpheres));
        return out;
    }();
    return data;
}

void BM_CommonSurfacesInSphere(benchmark::State& state)
{
    const CommonBenchData& data = commonBenchData();
    for (auto _ : state) {
        std::size_t total = 0;
        for (const Vec3d& centre : data.centres)
            total += Vantrel3D::commonSurfacesInSphereEnu(&*data.scene, &*data.city, centre, kRadius, {},
                                                          Vantrel3D::CommonCityGrouping::Surfaces)
                         .size();
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kSpheres);
}
BENCHMARK(BM_CommonSurfacesInSphere)->Unit(benchmark::kMillisecond);

void BM_SeparateSphereQueries(benchmark::State& state)
{
    const CommonBenchData& data = commonBenchData();
    for (auto _ : state) {
        std::size_t total = 0;
        for (const Vec3d& centre : data.centres) {
            const auto scene = data.scene->sphereFeaturesEnu(centre, kRadius, {});
            const auto city = Vantrel3D::citySurfacesInSphere(*data.city, centre, kRadius, {});
            total += scene.size() + city.size();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kSpheres);
}
BENCHMARK(BM_SeparateSphereQueries)->Unit(benchmark::kMillisecond);

} // namespace
