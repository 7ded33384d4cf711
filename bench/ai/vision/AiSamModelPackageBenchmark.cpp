// Verifying a SAM3 package with 256 MiB of graph files: AiSamModelPackage::load against
// sha256sum of the same files (child process) and OpenSSL's SHA-256 in process.
#include "ai/runtime/AiSamModelPackage.h"
#include "ai/runtime/AiSha256.h"
#include "bench/ai/runtime/AiBenchOpenSsl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

using namespace Vantrel::AI;

namespace {

struct SamPackageBenchFixture
{
    QTemporaryDir dir;
    QString manifestPath;
    QStringList files;

    SamPackageBenchFixture()
    {
        QJsonArray inventory;
        const auto add = [&](const QString& relative, const QByteArray& bytes) {
            const QString path = dir.filePath(relative);
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
                std::abort();
            f.close();
            inventory.append(QJsonObject{{QStringLiteral("path"), relative},
                                         {QStringLiteral("bytes"), bytes.size()},
                                         {QStringLiteral("sha256"), AiSha256::ofBytes(bytes)}});
            files.append(path);
        };
        add(QStringLiteral("processor/processor_config.json"), "{}");
        add(QStringLiteral("LICENSE"), "license");
        add(QStringLiteral("processor/tokenizer.json"), "{}");
        add(QStringLiteral("processor/tokenizer_config.json"), "{}");
        // 160 + 32 + 64 MiB of graph bytes from a seeded generator (nothing compresses them).
        std::uint64_t state = 0x9e3779b97f4a7c15ULL;
        const struct
        {
            const char* name;
            int mebibytes;
        } graphs[] = {{"vision_encoder.onnx", 160}, {"text_encoder.onnx", 32}, {"decoder.onnx", 64}};
        for (const auto& graph : graphs) {
            QByteArray bytes(qsizetype(graph.mebibytes) << 20, Qt::Uninitialized);
            auto* words = reinterpret_cast<std::uint64_t*>(bytes.data());
            for (qsizetype i = 0; i < bytes.size() / 8; ++i) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                words[i] = state;
            }
            add(QString::fromLatin1(graph.name), bytes);
        }
        const QJsonObject manifest{
            {QStringLiteral("schema"), QStringLiteral("vantrel.sam3-package/1")},
            {QStringLiteral("profile"), QStringLiteral("text-fixed-1008-32")},
            {QStringLiteral("precision"), QStringLiteral("float32")},
            {QStringLiteral("batch"), 1},
            {QStringLiteral("text_tokens"), 32},
            {QStringLiteral("image_size"), QJsonArray{1008, 1008}},
            {QStringLiteral("prompts"), QJsonArray{QStringLiteral("text")}},
            {QStringLiteral("id"), QStringLiteral("sam3-text-fp32")},
            {QStringLiteral("revision"), QStringLiteral("0123456789abcdef0123456789abcdef01234567")},
            {QStringLiteral("graphs"), QJsonArray{QStringLiteral("vision_encoder.onnx"), QStringLiteral("text_encoder.onnx"),
                                                  QStringLiteral("decoder.onnx")}},
            {QStringLiteral("decoder_outputs"),
             QJsonArray{QStringLiteral("pred_masks"), QStringLiteral("pred_boxes"), QStringLiteral("pred_logits"),
                        QStringLiteral("presence_logits"), QStringLiteral("semantic_seg")}},
            {QStringLiteral("files"), inventory},
        };
        manifestPath = dir.filePath(QStringLiteral("sam3-package.json"));
        QFile m(manifestPath);
        if (!m.open(QIODevice::WriteOnly))
            std::abort();
        m.write(QJsonDocument(manifest).toJson());
    }
};

SamPackageBenchFixture& samPackageBenchFixture()
{
    static SamPackageBenchFixture fixture;
    return fixture;
}

std::int64_t samPackageBenchBytes()
{
    std::int64_t total = 0;
    for (const QString& file : samPackageBenchFixture().files)
        total += QFileInfo(file).size();
    return total;
}

void BM_SamPackageLoad(benchmark::State& state)
{
    const QString path = samPackageBenchFixture().manifestPath;
    for (auto _ : state)
        benchmark::DoNotOptimize(AiSamModelPackage::load(path));
    state.SetBytesProcessed(state.iterations() * samPackageBenchBytes());
}
BENCHMARK(BM_SamPackageLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SamPackageSha256sumPeer(benchmark::State& state)
{
    const QStringList files = samPackageBenchFixture().files;
    for (auto _ : state) {
        QProcess child;
        child.start(QStringLiteral("sha256sum"), files);
        if (!child.waitForFinished(-1) || child.exitCode() != 0)
            std::abort();
        benchmark::DoNotOptimize(child.readAllStandardOutput());
    }
    state.SetBytesProcessed(state.iterations() * samPackageBenchBytes());
}
BENCHMARK(BM_SamPackageSha256sumPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SamPackageOpenSslPeer(benchmark::State& state)
{
    const QStringList files = samPackageBenchFixture().files;
    for (auto _ : state) {
        for (const QString& file : files)
            benchmark::DoNotOptimize(opensslSha256File(file.toLocal8Bit().constData()));
    }
    state.SetBytesProcessed(state.iterations() * samPackageBenchBytes());
}
BENCHMARK(BM_SamPackageOpenSslPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
