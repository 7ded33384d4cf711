// Point inspection candidates: pointPickCandidates over a 250,000-point cloud
// (the largest it accepts) beside a plain loop that projects every point with
// QMatrix4x4 and keeps those within the radius, without ordering or the
// 32-candidate cut. Points are seeded uniformly over the view, the click at
// the window centre with the 6-pixel radius of a click.
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/models/PointAttributes.h"
#include "viewer3d/viewport/ViewportPicking.h"

#include <benchmark/benchmark.h>

#include <QMatrix4x4>
#include <QVector4D>

#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kPointPickWidth = 1280;
constexpr int kPointPickHeight = 720;
constexpr double kPointPickRadius = 6.0;

struct PointPickFixture {
    std::shared_ptr<Vantrel3D::PlacedModel> model;
    QMatrix4x4 viewProjection;
    QPointF click{kPointPickWidth / 2.0, kPointPickHeight / 2.0};

    PointPickFixture()
    {
        model = std::make_shared<Vantrel3D::PlacedModel>();
        const std::size_t count = Vantrel3D::pointPickPointLimit;
        model->vertices.resize(count);
        model->pointAttributes = std::make_shared<Vantrel3D::PointAttributes>();
        model->pointAttributes->points.resize(count);
        std::mt19937 random(42);
        std::uniform_real_distribution<float> across(-1.0f, 1.0f);
        std::uniform_real_distribution<float> up(0.0f, 0.2f);
        for (Vantrel3D::TerrainVertex& v : model->vertices) {
            v.position[0] = across(random);
            v.position[1] = up(random);
            v.position[2] = across(random);
        }
        QMatrix4x4 view;
        view.lookAt({0.0f, 2.0f, 1.5f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
        QMatrix4x4 projection;
        projection.perspective(45.0f, float(kPointPickWidth) / float(kPointPickHeight), 0.01f, 30.0f);
        viewProjection = projection * view;
    }
};

const PointPickFixture& pointPickFixture()
{
    static const PointPickFixture fixture;
    return fixture;
}

void BM_PointPickCandidates(benchmark::State& state)
{
    const PointPickFixture& f = pointPickFixture();
    std::size_t found = 0;
    for (auto _ : state) {
        const auto candidates = Vantrel3D::pointPickCandidates(*f.model, f.viewProjection, kPointPickWidth,
                                                               kPointPickHeight, 1.0f, f.click, kPointPickRadius);
        found = candidates.size();
        benchmark::DoNotOptimize(candidates.data());
    }
    state.counters["candidates"] = double(found);
    state.SetItemsProcessed(state.iterations() * std::int64_t(f.model->vertices.size()));
}

// The peer: project every point and keep those near the click, unordered.
void BM_PlainProjectionLoop(benchmark::State& state)
{
    const PointPickFixture& f = pointPickFixture();
    std::size_t found = 0;
    for (auto _ : state) {
        std::vector<std::uint64_t> near;
        for (std::size_t i = 0; i < f.model->vertices.size(); ++i) {
            const float* p = f.model->vertices[i].position;
            const QVector4D clip = f.viewProjection * QVector4D(p[0], p[1], p[2], 1.0f);
            if (!(clip.w() > 1e-7f))
                continue;
            const double x = (double(clip.x()) / clip.w() + 1.0) * kPointPickWidth / 2.0 - f.click.x();
            const double y = (double(clip.y()) / clip.w() + 1.0) * kPointPickHeight / 2.0 - f.click.y();
            if (x * x + y * y <= kPointPickRadius * kPointPickRadius)
                near.push_back(i);
        }
        found = near.size();
        benchmark::DoNotOptimize(near.data());
    }
    state.counters["candidates"] = double(found);
    state.SetItemsProcessed(state.iterations() * std::int64_t(f.model->vertices.size()));
}

BENCHMARK(BM_PointPickCandidates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainProjectionLoop)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
