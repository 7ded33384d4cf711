// Start to completion of one Boolean job (union of two disjoint 12-triangle
// boxes) through BooleanWorkerJob with the test worker script, beside a bare
// QProcess running the same interpreter, bootstrap line, script and
// arguments on snapshot files written once, and reading its result. The
// difference is what the job adds: folder, snapshot hashing and writing,
// process group, polling, result verification and folder removal.
#include "viewer3d/analyses/BooleanWorkerJob.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

struct BooleanJobBenchOperand {
    QByteArray json;
    QString sha256;
    std::vector<std::pair<QString, QString>> features;
};

BooleanJobBenchOperand booleanJobBenchBox(double x, double side, const QString& featureId)
{
    static constexpr int faces[12][3] {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4}, {1, 2, 6},
        {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    QJsonArray positions;
    for (int i = 0; i < 8; ++i) {
        const double dx = (i == 1 || i == 2 || i == 5 || i == 6) ? side : 0.0;
        const double dy = (i == 2 || i == 3 || i == 6 || i == 7) ? side : 0.0;
        positions.append(QJsonArray {x + dx, 200.0 + dy, i >= 4 ? 30.0 + side : 30.0});
    }
    BooleanJobBenchOperand operand;
    QJsonArray triangles;
    QJsonArray sources;
    for (const auto& f : faces) {
        triangles.append(QJsonArray {f[0], f[1], f[2]});
        sources.append(QJsonObject {{QStringLiteral("featureId"), featureId}, {QStringLiteral("layerId"), QStringLiteral("city")}});
        operand.features.emplace_back(QStringLiteral("city"), featureId);
    }
    operand.json = QJsonDocument(QJsonObject {{QStringLiteral("positions"), positions},
                                     {QStringLiteral("triangleSources"), sources},
                                     {QStringLiteral("triangles"), triangles}})
                       .toJson(QJsonDocument::Compact);
    operand.sha256 = QString::fromLatin1(QCryptographicHash::hash(operand.json, QCryptographicHash::Sha256).toHex());
    return operand;
}

Vantrel3D::BooleanWorkerRequest booleanJobBenchRequest()
{
    const BooleanJobBenchOperand a = booleanJobBenchBox(100.0, 10.0, QStringLiteral("A"));
    const BooleanJobBenchOperand b = booleanJobBenchBox(120.0, 4.0, QStringLiteral("B"));
    Vantrel3D::BooleanWorkerRequest request;
    request.interpreter = QStringLiteral("/usr/bin/python3");
    request.worker = QStringLiteral(VANTREL_BOOLEAN_BENCH_WORKER);
    request.inputs = {a.json, b.json};
    request.expectation.operation = QStringLiteral("union");
    request.expectation.origin = {100.0, 200.0, 30.0};
    request.expectation.sources[0] = {a.sha256, a.features.size(), a.features};
    request.expectation.sources[1] = {b.sha256, b.features.size(), b.features};
    request.revision = 1;
    return request;
}

void BM_BooleanWorkerJob(benchmark::State& state)
{
    const Vantrel3D::BooleanWorkerRequest request = booleanJobBenchRequest();
    for (auto _ : state) {
        Vantrel3D::BooleanWorkerJob job;
        QEventLoop loop;
        Vantrel3D::BooleanJobState end = Vantrel3D::BooleanJobState::Idle;
        job.start(
            request, [] { return std::uint64_t {1}; },
            [&](Vantrel3D::BooleanJobState finalState, std::optional<Vantrel3D::ValidatedBooleanResult>, QString) {
                end = finalState;
                loop.quit();
            });
        if (job.state() == Vantrel3D::BooleanJobState::Running)
            loop.exec();
        if (end != Vantrel3D::BooleanJobState::Succeeded) {
            state.SkipWithError("Boolean job did not succeed");
            return;
        }
        benchmark::DoNotOptimize(job.resultBytes().size());
    }
}
BENCHMARK(BM_BooleanWorkerJob)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareQProcessSameScript(benchmark::State& state)
{
    const Vantrel3D::BooleanWorkerRequest request = booleanJobBenchRequest();
    QTemporaryDir folder;
    for (int i = 0; i < 2; ++i) {
        QFile file(folder.filePath(i == 0 ? QStringLiteral("a.json") : QStringLiteral("b.json")));
        if (!file.open(QIODevice::WriteOnly) || file.write(request.inputs[i]) != request.inputs[i].size()) {
            state.SkipWithError("cannot write snapshots");
            return;
        }
    }
    const QStringList arguments {QStringLiteral("-c"),
        QStringLiteral("import json,runpy,sys;sys.path[:0]=json.loads(sys.argv.pop(1));sys.argv=sys.argv[1:];"
                       "runpy.run_path(sys.argv[0],run_name='__main__')"),
        QStringLiteral("[]"), request.worker, folder.filePath(QStringLiteral("a.json")),
        folder.filePath(QStringLiteral("b.json")), QStringLiteral("--operation"), QStringLiteral("union"),
        QStringLiteral("--output"), folder.filePath(QStringLiteral("result.json")), QStringLiteral("--internal-worker"),
        QStringLiteral("--error-output"), folder.filePath(QStringLiteral("error.json"))};
    for (auto _ : state) {
        QProcess process;
        QEventLoop loop;
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(request.interpreter, arguments);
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
