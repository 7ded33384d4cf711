// AiObjectDetectionDecoder::decode over 100,000 candidates of 80 classes (maximumDetections 300)
// against a plain loop written the usual way: threshold filter, std::sort, greedy IoU.
#include "ai/vision/AiObjectDetectionDecoder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace Vantrel::AI;

namespace {

constexpr int kDetectionCandidates = 100000;
constexpr int kDetectionClasses = 80;
constexpr int kDetectionObjects = 3000;

struct DetectionHeads
{
    AiTensor boxes;
    AiTensor scores;
    AiTensor classes;
};

// A detector's raw output: candidates cluster around objects (a jittered copy of the object's
// box and class), with low scores far more common than high ones.
const DetectionHeads& detectionHeads()
{
    static const DetectionHeads h = [] {
        std::mt19937 random(2026);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::lognormal_distribution<float> size(3.2f, 0.6f);
        struct Object
        {
            float x, y, w, h;
            int classIndex;
        };
        std::vector<Object> objects;
        for (int i = 0; i < kDetectionObjects; ++i)
            objects.push_back({unit(random) * 1024.0f, unit(random) * 1024.0f, size(random), size(random),
                               int(unit(random) * kDetectionClasses) % kDetectionClasses});
        QList<float> boxes, scores, classes;
        for (int i = 0; i < kDetectionCandidates; ++i) {
            const Object& o = objects[std::size_t(int(unit(random) * kDetectionObjects) % kDetectionObjects)];
            const auto jitter = [&](float extent) { return (unit(random) - 0.5f) * 0.3f * extent; };
            const float x = o.x + jitter(o.w), y = o.y + jitter(o.h);
            boxes.append({x, y, x + o.w * (0.85f + 0.3f * unit(random)), y + o.h * (0.85f + 0.3f * unit(random))});
            scores.append(std::pow(unit(random), 3.0f));
            classes.append(float(o.classIndex));
        }
        return DetectionHeads{AiTensor::fromFloat32(QStringLiteral("boxes"), {kDetectionCandidates, 4}, boxes),
                     AiTensor::fromFloat32(QStringLiteral("scores"), {kDetectionCandidates}, scores),
                     AiTensor::fromFloat32(QStringLiteral("classes"), {kDetectionCandidates}, classes)};
    }();
    return h;
}

QList<QString> detectionLabels()
{
    QList<QString> l;
    for (int i = 0; i < kDetectionClasses; ++i)
        l.append(QStringLiteral("class %1").arg(i));
    return l;
}

void BM_AiObjectDetectionDecoder(benchmark::State& state)
{
    const DetectionHeads& h = detectionHeads();
    AiObjectDetectionOptions options;
    options.classAgnosticNms = state.range(0) != 0;
    const QList<QString> names = detectionLabels();
    qsizetype kept = 0;
    for (auto _ : state) {
        const QList<AiDetection> d = AiObjectDetectionDecoder::decode(h.boxes, h.scores, h.classes, options, names);
        kept = d.size();
        benchmark::DoNotOptimize(d.constData());
    }
    state.counters["kept"] = double(kept);
}

struct DetectionReferenceBox
{
    float x1, y1, x2, y2, score;
    int classIndex;
};

// The loop most detectors ship with.
std::vector<DetectionReferenceBox> detectionReferenceDecode(const DetectionHeads& h, float threshold, float nms, bool agnostic, std::size_t cap)
{
    const auto* b = reinterpret_cast<const float*>(h.boxes.data.constData());
    const auto* s = reinterpret_cast<const float*>(h.scores.data.constData());
    const auto* c = reinterpret_cast<const float*>(h.classes.data.constData());
    std::vector<DetectionReferenceBox> candidates;
    for (int i = 0; i < kDetectionCandidates; ++i) {
        if (s[i] >= threshold)
            candidates.push_back({b[4 * i], b[4 * i + 1], b[4 * i + 2], b[4 * i + 3], s[i], int(std::lround(c[i]))});
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const DetectionReferenceBox& l, const DetectionReferenceBox& r) { return l.score > r.score; });
    std::vector<DetectionReferenceBox> kept;
    for (const DetectionReferenceBox& box : candidates) {
        bool keep = true;
        for (const DetectionReferenceBox& k : kept) {
            if (!agnostic && k.classIndex != box.classIndex)
                continue;
            const float iw = std::max(0.0f, std::min(box.x2, k.x2) - std::max(box.x1, k.x1));
            const float ih = std::max(0.0f, std::min(box.y2, k.y2) - std::max(box.y1, k.y1));
            const float inter = iw * ih;
            const float uni = (box.x2 - box.x1) * (box.y2 - box.y1) + (k.x2 - k.x1) * (k.y2 - k.y1) - inter;
            if (uni > 0 && inter / uni > nms) {
                keep = false;
                break;
            }
        }
        if (keep)
            kept.push_back(box);
        if (kept.size() >= cap)
            break;
    }
    return kept;
}

void BM_ReferenceLoop(benchmark::State& state)
{
    const DetectionHeads& h = detectionHeads();
    const bool agnostic = state.range(0) != 0;
    std::size_t kept = 0;
    for (auto _ : state) {
        const std::vector<DetectionReferenceBox> d = detectionReferenceDecode(h, 0.25f, 0.45f, agnostic, 300);
        kept = d.size();
        benchmark::DoNotOptimize(d.data());
    }
    state.counters["kept"] = double(kept);
}

} // namespace

BENCHMARK(BM_AiObjectDetectionDecoder)->Arg(0)->Arg(1)->ArgName("agnostic")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReferenceLoop)->Arg(0)->Arg(1)->ArgName("agnostic")->Unit(benchmark::kMicrosecond);
