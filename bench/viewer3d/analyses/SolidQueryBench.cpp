// One solid/solid relation query (a box nested in another) from start to
// completion through SolidRelationQuery with the tests' box worker, beside a
// bare QProcess running the same interpreter, bootstrap line, script and
// arguments on snapshot files written once, and reading its result. The
// difference is what the query adds: snapshots, folder, input writing,
// process group, polling, result verification and folder removal.
#include "viewer3d/analyses/SolidRelationQuery.h"
#include "viewer3d/analyses/SolidSnapshot.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <array>
#include <cstdint>

namespace {

Vantrel3D::Geometry3D solidQueryBenchBox(Vantrel3D::Vec3d low, double side)
{
    static constexpr std::array<std::array<std::uint64_t, 3>, 12> faces {{{0, 2, 1}, {0, 3, 2}, {4, 5, 6},
        {4, 6, 7}, {0, 1, 5}, {0, 5, 4}, {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}}};
    Vantrel3D::Geometry3D solid;
    solid.kind = Vantrel3D::Geometry3DKind::Solid;
    for (int i = 0; i < 8; ++i) {
        const double dx = (i == 1 || i == 2 || i == 5 || i == 6) ? side : 0.0;
        const double dy = (i == 2 || i == 3 || i == 6 || i == 7) ? side : 0.0;
        solid.positions.push_back({low.x + dx, low.y + dy, i >= 4 ? low.z + side : low.z});
    }
    for (const auto& f : faces)
        solid.triangles.push_back(f);
    return solid;
}

const Vantrel3D::Geometry3D& solidQueryBenchOuter()
{
    static const Vantrel3D::Geometry3D solid = solidQueryBenchBox({100, 200, 30}, 10);
    return solid;
}

const Vantrel3D::Geometry3D& solidQueryBenchInner()
{
    static const Vantrel3D::Geometry3D solid = solidQueryBenchBox({102, 203, 31}, 2);
    return solid;
}

void BM_SolidRelationQuery(benchmark::State& state)
{
    Vantrel3D::SolidRelationRuntime runtime;
    runtime.interpreter = QStringLiteral("/usr/bin/python3");
    runtime.pairWorker = QStringLiteral(VANTREL_SOLID_BENCH_WORKERS "/solid_pair_worker.py");
    runtime.pointWorker = QStringLiteral(VANTREL_SOLID_BENCH_WORKERS "/solid_point_worker.py");
    for (auto _ : state) {
        Vantrel3D::SolidRelationQuery query;
        QEventLoop loop;
        query.start(
            runtime, solidQueryBenchOuter(), solidQueryBenchInner(), [] { return true; },
            [&loop](Vantrel3D::BooleanJobState, const QString&) { loop.quit(); }, {});
        if (query.state() == Vantrel3D::BooleanJobState::Running)
            loop.exec();
        if (query.state() != Vantrel3D::BooleanJobState::Succeeded || !query.result()->contains.value_or(false)) {
            state.SkipWithError("solid relation query did not succeed");
            return;
        }
        benchmark::DoNotOptimize(query.result());
    }
}
BENCHMARK(BM_SolidRelationQuery)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareQProcessSameScript(benchmark::State& state)
{
    QTemporaryDir folder;
    const QByteArray inputs[2] {Vantrel3D::snapshotSolidGeometry3D(solidQueryBenchOuter(), {}),
        Vantrel3D::snapshotSolidGeometry3D(solidQueryBenchInner(), {})};
    for (int i = 0; i < 2; ++i) {
        QFile file(folder.filePath(i == 0 ? QStringLiteral("a.json") : QStringLiteral("b.json")));
        if (!file.open(QIODevice::WriteOnly) || file.write(inputs[i]) != inputs[i].size()) {
            state.SkipWithError("cannot write snapshots");
            return;
        }
    }
    const QStringList arguments {QStringLiteral("-c"),
        QStringLiteral("import json,runpy,sys;sys.path[:0]=json.loads(sys.argv.pop(1));sys.argv=sys.argv[1:];"
                       "runpy.run_path(sys.argv[0],run_name='__main__')"),
        QStringLiteral("[]"), QStringLiteral(VANTREL_SOLID_BENCH_WORKERS "/solid_pair_worker.py"),
        folder.filePath(QStringLiteral("a.json")), folder.filePath(QStringLiteral("b.json")),
        QStringLiteral("--output"), folder.filePath(QStringLiteral("result.json")),
        QStringLiteral("--failure-output"), folder.filePath(QStringLiteral("failure.json"))};
    for (auto _ : state) {
        QProcess process;
        QEventLoop loop;
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(QStringLiteral("/usr/bin/python3"), arguments);
        loop.exec();
        QFile result(folder.filePath(QStringLiteral("result.json")));
        if (process.exitCode() != 0 || !result.open(QIODevice::ReadOnly)) {
            state.SkipWithError("bare worker run failed");
            return;
        }
        benchmark::DoNotOptimize(result.readAll().size());
    }
}
BENCHMARK(BM_BareQProcessSameScript)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
