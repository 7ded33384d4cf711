// AiInstanceSeparator::separate on a 4096 x 4096 three-head fixture (foreground, boundary,
// signed distance of a few thousand buildings) against scikit-image's marker watershed on
// the same arrays, timed inside a /usr/bin/python3 child (interpreter start not counted).
#include "ai/vision/AiInstanceSeparator.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace Vantrel::AI;

namespace {

constexpr int kSeparatorSide = 4096;

struct SeparatorHeads
{
    std::vector<float> foreground, boundary, distance;
};

// Rectangular buildings, rotated and packed so that some touch: the signed distance to the
// nearest edge, a probability that falls off across the edge and a boundary band there.
const SeparatorHeads& separatorHeads()
{
    static const SeparatorHeads h = [] {
        const std::size_t n = std::size_t(kSeparatorSide) * kSeparatorSide;
        SeparatorHeads out{std::vector<float>(n, 0.02f), std::vector<float>(n, 0.02f), std::vector<float>(n, -8.0f)};
        std::mt19937 random(209);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::lognormal_distribution<float> size(2.6f, 0.4f);
        for (int b = 0; b < 9000; ++b) {
            const float cx = unit(random) * kSeparatorSide, cy = unit(random) * kSeparatorSide;
            const float hw = std::min(size(random), 60.0f), hh = std::min(size(random), 60.0f);
            const float angle = unit(random) * 3.14159f;
            const float c = std::cos(angle), s = std::sin(angle);
            const int reach = int(std::ceil(std::hypot(hw, hh))) + 3;
            for (int y = std::max(0, int(cy) - reach); y < std::min(kSeparatorSide, int(cy) + reach); ++y) {
                for (int x = std::max(0, int(cx) - reach); x < std::min(kSeparatorSide, int(cx) + reach); ++x) {
                    const float u = (x - cx) * c + (y - cy) * s, v = -(x - cx) * s + (y - cy) * c;
                    const float d = std::min(hw - std::abs(u), hh - std::abs(v));
                    const std::size_t i = std::size_t(y) * kSeparatorSide + x;
                    if (d > out.distance[i]) {
                        out.distance[i] = d;
                        out.foreground[i] = 1.0f / (1.0f + std::exp(-2.0f * d));
                        out.boundary[i] = std::exp(-d * d);
                    }
                }
            }
        }
        return out;
    }();
    return h;
}

AiTensor separatorTensor(const std::vector<float>& values, const char* name)
{
    AiTensor t;
    t.name = QString::fromLatin1(name);
    t.shape = {1, 1, kSeparatorSide, kSeparatorSide};
    t.data = QByteArray(reinterpret_cast<const char*>(values.data()), qsizetype(values.size() * sizeof(float)));
    return t;
}

void BM_AiInstanceSeparator(benchmark::State& state)
{
    const SeparatorHeads& h = separatorHeads();
    const AiTensor fg = separatorTensor(h.foreground, "foreground");
    const AiTensor boundary = separatorTensor(h.boundary, "boundary");
    const AiTensor distance = separatorTensor(h.distance, "distance");
    AiInstanceSeparationOptions options;
    options.seedThreshold = 2.0;
    std::int64_t instances = 0;
    for (auto _ : state) {
        const AiInstanceSeparationResult r = AiInstanceSeparator::separate(fg, &boundary, &distance, options);
        instances = r.instanceCount;
        benchmark::DoNotOptimize(r.labels.data.constData());
    }
    state.counters["instances"] = double(instances);
}

void BM_SkimageWatershed(benchmark::State& state)
{
    const SeparatorHeads& h = separatorHeads();
    QTemporaryDir dir;
    for (const auto& [name, values] : {std::pair{"foreground", &h.foreground}, std::pair{"boundary", &h.boundary},
                                       std::pair{"distance", &h.distance}}) {
        QFile file(dir.filePath(QString::fromLatin1(name) + QStringLiteral(".f32")));
        if (!file.open(QIODevice::WriteOnly)
            || file.write(reinterpret_cast<const char*>(values->data()), qint64(values->size() * sizeof(float)))
                   != qint64(values->size() * sizeof(float))) {
            state.SkipWithError("could not write the peer's arrays");
            return;
        }
    }
    double instances = 0;
    for (auto _ : state) {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(VANTREL_SKIMAGE_PEER_SCRIPT), dir.path(), QString::number(kSeparatorSide),
                      QString::number(kSeparatorSide), QStringLiteral("1")});
        if (!python.waitForFinished(600000) || python.exitCode() != 0) {
            state.SkipWithError(("scikit-image peer failed (python3-skimage installed?): "
                                 + python.readAllStandardError().right(500))
                                    .constData());
            return;
        }
        const QJsonObject result =
            QJsonDocument::fromJson(python.readAllStandardOutput().trimmed().split('\n').last()).object();
        state.SetIterationTime(result.value(QStringLiteral("seconds")).toDouble());
        instances = result.value(QStringLiteral("instances")).toDouble();
    }
    state.counters["instances"] = instances;
}

} // namespace

BENCHMARK(BM_AiInstanceSeparator)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SkimageWatershed)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
