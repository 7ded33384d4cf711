// Saving and restoring the project record of a 10,000-triangle Boolean result
// (a closed UV sphere of 100 slices and 51 stacks, half from each operand,
// with source features) beside the floor: the same payload written compact by
// QJsonDocument, hashed with SHA-256 and parsed back by QJsonDocument, with
// no checks. Saving includes its own read-back, so it costs a restore more.
#include "support/viewer3d/analyses/BooleanResultFixtures.h"

#include "viewer3d/analyses/BooleanProjectRecord.h"
#include "viewer3d/analyses/CityBooleanAnalyses.h"
#include "viewer3d/geometry/SceneReference.h"

#include <benchmark/benchmark.h>

#include <QCryptographicHash>

#include <cstdio>
#include <cstdlib>

namespace {

struct BooleanProjectBenchData {
    std::shared_ptr<const Vantrel3D::SceneReference> reference;
    std::shared_ptr<const Vantrel3D::CityBooleanAnalysisLayer> layer;
    QJsonObject record;
};

double booleanProjectBenchVolume(const Vantrel3DTest::BooleanMesh& mesh)
{
    double sum = 0.0;
    for (const auto& t : mesh.triangles) {
        const Vantrel3D::Vec3d& a = mesh.positions[t[0]];
        const Vantrel3D::Vec3d& b = mesh.positions[t[1]];
        const Vantrel3D::Vec3d& c = mesh.positions[t[2]];
        sum += (a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) + a.z * (b.x * c.y - b.y * c.x)) / 6.0;
    }
    return sum;
}

const BooleanProjectBenchData& booleanProjectBenchData()
{
    static const BooleanProjectBenchData data = [] {
        Vantrel3DTest::BooleanMesh sphere;
        sphere.sphere(10.0, 100, 51);
        BooleanProjectBenchData out;
        out.reference = std::make_shared<const Vantrel3D::SceneReference>(Vantrel3D::Geodetic {9.0, 50.0, 100.0});
        Vantrel3D::CityBooleanSubmission submission;
        submission.sceneId = "scene-1";
        submission.revision = 7;
        submission.expectation = Vantrel3DTest::booleanExpectation("union", 5000, 5000, true);
        submission.expectation.origin = {1.5, -2.25, 3.0};
        for (std::size_t i = 0; i < 2; ++i) {
            submission.snapshots[i].sha256 = submission.expectation.sources[i].sha256;
            submission.snapshots[i].triangleCount = 5000;
            submission.snapshots[i].reference = out.reference;
            for (std::uint64_t t = 0; t < 5000; ++t)
                submission.snapshots[i].faces.emplace_back(i * 5000 + t / 2, t % 2);
        }
        Vantrel3D::CityBooleanAnalyses analyses;
        analyses.commit(submission,
            Vantrel3DTest::booleanResultBytes(Vantrel3DTest::booleanResultObject(
                sphere, submission.expectation, booleanProjectBenchVolume(sphere))),
            [] { return std::pair<QString, std::uint64_t>("scene-1", 7); }, {});
        out.layer = analyses.layers().front();
        out.record = Vantrel3D::saveBooleanProject(*out.layer, true, "scene-1", out.reference);
        if (out.layer->result.geometry.triangles.size() != 10000) {
            std::fprintf(stderr, "Boolean project bench sphere is not 10000 triangles\n");
            std::abort();
        }
        return out;
    }();
    return data;
}

void BM_VantrelSaveBooleanProject(benchmark::State& state)
{
    const BooleanProjectBenchData& data = booleanProjectBenchData();
    for (auto _ : state)
        benchmark::DoNotOptimize(Vantrel3D::saveBooleanProject(*data.layer, true, "scene-1", data.reference));
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_VantrelSaveBooleanProject)->Unit(benchmark::kMillisecond);

void BM_VantrelRestoreBooleanProject(benchmark::State& state)
{
    const BooleanProjectBenchData& data = booleanProjectBenchData();
    for (auto _ : state)
        benchmark::DoNotOptimize(Vantrel3D::restoreBooleanProject(data.record, "scene-1", data.reference, {}));
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_VantrelRestoreBooleanProject)->Unit(benchmark::kMillisecond);

void BM_QtCompactSha256Parse(benchmark::State& state)
{
    const QJsonObject payload = booleanProjectBenchData().record.value("payload").toObject();
    for (auto _ : state) {
        const QByteArray compact = QJsonDocument(payload).toJson(QJsonDocument::Compact);
        benchmark::DoNotOptimize(QCryptographicHash::hash(compact, QCryptographicHash::Sha256));
        benchmark::DoNotOptimize(QJsonDocument::fromJson(compact));
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_QtCompactSha256Parse)->Unit(benchmark::kMillisecond);

} // namespace
