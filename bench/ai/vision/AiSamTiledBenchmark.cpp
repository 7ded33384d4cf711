// SAM3 text segmentation of a 4096 x 4096 RGB GeoTIFF in 1024-pixel tiles with 128 overlap
// (5 x 5 tiles) through segmentTiled, against a bare ONNX Runtime C API loop in this binary
// that reads the same windows with GDAL, builds the same tensors and runs the same three
// graphs. The vision encoder is a stack of convolutions, so that the graphs weigh what a real
// encoder's share of a tile does. Both run one intra-op thread with graph optimisation off,
// as SAM3 packages are opened. The loop reports its split of preprocessing, graphs and
// decoding.
#include "ai/vision/AiSamTextSession.h"
#include "ai/vision/SamPreparedRaster.h"
#include "ai/vision/SamTokenizer.h"
#include "support/ai/vision/AiSamTestPackage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <gdal.h>
#include <onnxruntime_c_api.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

using namespace Vantrel::AI;

namespace {

constexpr int kSamBenchSize = 4096;
constexpr int kSamBenchTile = 1024;
constexpr int kSamBenchStep = 1024 - 128;
constexpr char kSamBenchPrompt[] = "red roof";

struct SamBenchScene
{
    int argc = 1;
    char name[16] = "bench_ai_vision";
    char* argv[2] = {name, nullptr};
    // The package fixture finds the models beside the program through the application.
    QCoreApplication app{argc, argv};
    QTemporaryDir dir;
    QString raster;
    QString manifest;

    SamBenchScene()
    {
        raster = dir.filePath(QStringLiteral("scene.tif"));
        GDALAllRegister();
        GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), raster.toUtf8().constData(), kSamBenchSize,
                                     kSamBenchSize, 3, GDT_Byte, nullptr);
        std::vector<unsigned char> row(kSamBenchSize);
        const GDALColorInterp tags[] = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand};
        for (int b = 1; b <= 3; ++b) {
            GDALRasterBandH band = GDALGetRasterBand(ds, b);
            GDALSetRasterColorInterpretation(band, tags[b - 1]);
            for (int y = 0; y < kSamBenchSize; ++y) {
                for (int x = 0; x < kSamBenchSize; ++x)
                    row[std::size_t(x)] = static_cast<unsigned char>(
                        b == 1 ? 128 + 127 * std::sin(x / 37.0) * std::cos(y / 29.0) : (x * 3 + y * b) % 256);
                if (GDALRasterIO(band, GF_Write, 0, y, kSamBenchSize, 1, row.data(), kSamBenchSize, 1, GDT_Byte, 0,
                                 0)
                    != CE_None)
                    std::abort();
            }
        }
        GDALClose(ds);
        Testing::AiSamTestPackage package(dir.filePath(QStringLiteral("package")));
        package.replaceFile(QStringLiteral("vision_encoder.onnx"),
                            Testing::samReadAll(Testing::samModelPath(QStringLiteral("sam3_vision_encoder_heavy.onnx"))));
        package.replaceFile(QStringLiteral("decoder.onnx"),
                            Testing::samReadAll(Testing::samModelPath(QStringLiteral("sam3_segment_decoder.onnx"))));
        manifest = package.write();
    }

    QString graph(const char* file) const
    {
        return dir.filePath(QStringLiteral("package/")) + QString::fromLatin1(file);
    }
};

SamBenchScene& samBenchScene()
{
    static SamBenchScene scene;
    return scene;
}

AiSessionOptions samBenchOptions()
{
    AiSessionOptions options;
    options.provider = AiExecutionProvider::CPU;
    options.intraOpThreads = 1;
    options.interOpThreads = 1;
    return options;
}

void BM_SamSegmentTiled(benchmark::State& state)
{
    SamBenchScene& scene = samBenchScene();
    AiSamTextSession session(scene.manifest, samBenchOptions(), 0, 67108864);
    AiSamTiledRequest request;
    request.rasterPath = scene.raster;
    request.text = QString::fromLatin1(kSamBenchPrompt);
    request.executionOptions.workingBufferBytes = 1LL << 30;
    qint64 instances = 0;
    double visionMs = 0;
    double textMs = 0;
    double decoderMs = 0;
    for (auto _ : state) {
        const AiSamTiledSummary summary = session.segmentTiled(
            request,
            [&](const AiSamTileResult& tile) {
                instances += tile.result.instances.size();
                visionMs += double(tile.result.visionEncoderMilliseconds);
                textMs += double(tile.result.textEncoderMilliseconds);
                decoderMs += double(tile.result.decoderMilliseconds);
            },
            {});
        if (!summary.completed || summary.processedTiles != 25)
            std::abort();
    }
    const double runs = double(state.iterations());
    // The graphs' share as the session reports it; the rest is preprocessing and decoding.
    state.counters["graphsMs"] = (visionMs + textMs + decoderMs) / runs;
    state.counters["visionMs"] = visionMs / runs;
    benchmark::DoNotOptimize(instances);
}

void samBenchCheck(const OrtApi* api, OrtStatus* status)
{
    if (status) {
        std::fprintf(stderr, "%s\n", api->GetErrorMessage(status));
        api->ReleaseStatus(status);
        std::abort();
    }
}

struct SamBenchGraph
{
    OrtSession* session = nullptr;
    std::vector<const char*> inputs;
    std::vector<const char*> outputs;
};

double samBenchSigmoid(float logit)
{
    return 1.0 / (1.0 + std::exp(-double(std::clamp(logit, -80.0f, 80.0f))));
}

void BM_CApiSamTiles(benchmark::State& state)
{
    SamBenchScene& scene = samBenchScene();
    const OrtApi* api = OrtGetApiBase()->GetApi(ORT_API_VERSION);
    OrtEnv* env = nullptr;
    samBenchCheck(api, api->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "bench", &env));
    OrtSessionOptions* options = nullptr;
    samBenchCheck(api, api->CreateSessionOptions(&options));
    samBenchCheck(api, api->SetIntraOpNumThreads(options, 1));
    samBenchCheck(api, api->SetInterOpNumThreads(options, 1));
    samBenchCheck(api, api->SetSessionGraphOptimizationLevel(options, ORT_DISABLE_ALL));
    OrtMemoryInfo* memory = nullptr;
    samBenchCheck(api, api->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory));

    SamBenchGraph vision{nullptr,
                         {"pixel_values"},
                         {"fpn_hidden_state_0", "fpn_hidden_state_1", "fpn_hidden_state_2", "fpn_position_encoding_2"}};
    SamBenchGraph text{nullptr, {"input_ids", "attention_mask"}, {"text_features"}};
    SamBenchGraph decoder{nullptr,
                          {"fpn_hidden_state_0", "fpn_hidden_state_1", "fpn_hidden_state_2", "fpn_position_encoding_2",
                           "text_features", "attention_mask"},
                          {"pred_masks", "pred_boxes", "pred_logits", "presence_logits", "semantic_seg"}};
    const std::pair<SamBenchGraph*, const char*> graphs[] = {
        {&vision, "vision_encoder.onnx"}, {&text, "text_encoder.onnx"}, {&decoder, "decoder.onnx"}};
    for (const auto& [graph, file] : graphs)
        samBenchCheck(api, api->CreateSession(env, scene.graph(file).toUtf8().constData(), options, &graph->session));

    QList<qint64> mask;
    const QList<qint64> ids = tokenizeSamPrompt(
        loadSamTokenizer(scene.dir.filePath(QStringLiteral("package/processor/tokenizer.json"))),
        QString::fromLatin1(kSamBenchPrompt), &mask);
    const int64_t tokenShape[2] = {1, 32};
    const int64_t pixelShape[4] = {1, 3, 1008, 1008};

    std::vector<AiTileWindow> windows;
    const int last = kSamBenchSize - kSamBenchTile;
    for (int oy = 0;; oy += kSamBenchStep) {
        for (int ox = 0;; ox += kSamBenchStep) {
            windows.push_back({0, 0, std::min(ox, last), std::min(oy, last), kSamBenchTile, kSamBenchTile});
            if (ox >= last)
                break;
        }
        if (oy >= last)
            break;
    }

    double preprocessMs = 0;
    double graphsMs = 0;
    double decodeMs = 0;
    qint64 instances = 0;
    for (auto _ : state) {
        GDALDatasetH ds = GDALOpenEx(scene.raster.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr,
                                     nullptr, nullptr);
        for (const AiTileWindow& w : windows) {
            QElapsedTimer timer;
            timer.start();
            SamPreparedRaster window;
            window.width = w.width;
            window.height = w.height;
            window.rgb = QByteArray(qint64(w.width) * w.height * 3, '\0');
            window.validity = QByteArray(qint64(w.width) * w.height, '\1');
            window.validPixelCount = qint64(w.width) * w.height;
            int bands[3] = {1, 2, 3};
            if (GDALDatasetRasterIO(ds, GF_Read, w.x, w.y, w.width, w.height, window.rgb.data(), w.width, w.height,
                                    GDT_Byte, 3, bands, 3, w.width * 3, 1)
                != CE_None)
                std::abort();
            QByteArray pixels = samPixelValues(window, {});
            preprocessMs += timer.nsecsElapsed() / 1e6;

            timer.restart();
            OrtValue* pixelValue = nullptr;
            samBenchCheck(api, api->CreateTensorWithDataAsOrtValue(memory, pixels.data(), std::size_t(pixels.size()),
                                                                   pixelShape, 4, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT,
                                                                   &pixelValue));
            OrtValue* fpn[4] = {};
            samBenchCheck(api, api->Run(vision.session, nullptr, vision.inputs.data(), &pixelValue, 1,
                                        vision.outputs.data(), 4, fpn));
            OrtValue* tokens[2] = {};
            samBenchCheck(api, api->CreateTensorWithDataAsOrtValue(
                                   memory, const_cast<qint64*>(ids.constData()), 32 * sizeof(qint64), tokenShape, 2,
                                   ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, &tokens[0]));
            samBenchCheck(api, api->CreateTensorWithDataAsOrtValue(
                                   memory, const_cast<qint64*>(mask.constData()), 32 * sizeof(qint64), tokenShape, 2,
                                   ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, &tokens[1]));
            OrtValue* features = nullptr;
            samBenchCheck(api, api->Run(text.session, nullptr, text.inputs.data(), tokens, 2, text.outputs.data(), 1,
                                        &features));
            const OrtValue* decoderInputs[6] = {fpn[0], fpn[1], fpn[2], fpn[3], features, tokens[1]};
            OrtValue* decoded[5] = {};
            samBenchCheck(api, api->Run(decoder.session, nullptr, decoder.inputs.data(), decoderInputs, 6,
                                        decoder.outputs.data(), 5, decoded));
            graphsMs += timer.nsecsElapsed() / 1e6;

            // Decoding: presence times query score above 0.5, best 100, masks above zero.
            timer.restart();
            float* masks = nullptr;
            float* logits = nullptr;
            float* presence = nullptr;
            samBenchCheck(api, api->GetTensorMutableData(decoded[0], reinterpret_cast<void**>(&masks)));
            samBenchCheck(api, api->GetTensorMutableData(decoded[2], reinterpret_cast<void**>(&logits)));
            samBenchCheck(api, api->GetTensorMutableData(decoded[3], reinterpret_cast<void**>(&presence)));
            const double present = samBenchSigmoid(presence[0]);
            std::vector<std::pair<double, int>> kept;
            for (int q = 0; q < 200; ++q) {
                const double score = samBenchSigmoid(logits[q]) * present;
                if (score > 0.5)
                    kept.emplace_back(score, q);
            }
            std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
            kept.resize(std::min<std::size_t>(kept.size(), 100));
            for (const auto& k : kept) {
                QByteArray out(288 * 288, '\0');
                const float* m = masks + qint64(k.second) * 288 * 288;
                for (int i = 0; i < 288 * 288; ++i)
                    out[i] = m[i] > 0.0f ? 1 : 0;
                benchmark::DoNotOptimize(out.constData());
            }
            instances += qint64(kept.size());
            decodeMs += timer.nsecsElapsed() / 1e6;

            for (OrtValue* v : decoded)
                api->ReleaseValue(v);
            api->ReleaseValue(features);
            api->ReleaseValue(tokens[0]);
            api->ReleaseValue(tokens[1]);
            for (OrtValue* v : fpn)
                api->ReleaseValue(v);
            api->ReleaseValue(pixelValue);
        }
        GDALClose(ds);
    }
    const double runs = double(state.iterations());
    state.counters["preprocessMs"] = preprocessMs / runs;
    state.counters["graphsMs"] = graphsMs / runs;
    state.counters["decodeMs"] = decodeMs / runs;
    benchmark::DoNotOptimize(instances);
    for (const auto& [graph, file] : graphs)
        api->ReleaseSession(graph->session);
    api->ReleaseMemoryInfo(memory);
    api->ReleaseSessionOptions(options);
    api->ReleaseEnv(env);
}

} // namespace

BENCHMARK(BM_CApiSamTiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_SamSegmentTiled)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
