// Hashing a 256 MiB model file: the package's streamed SHA-256 against OpenSSL's over the same file.
#include "ai/runtime/AiModelManifestWriter.h"
#include "ai/runtime/AiModelPackage.h"
#include "AiBenchOpenSsl.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Vantrel::AI;

namespace {

struct Fixture
{
    QTemporaryDir dir;
    AiModelPackage package;

    Fixture()
    {
        const QString model = dir.filePath(QStringLiteral("model.onnx"));
        QFile f(model);
        f.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < 256; ++i) {
            for (qsizetype j = 0; j < block.size(); ++j)
                block[j] = static_cast<char>((j * 131 + i * 7) & 0xff);
            f.write(block);
        }
        f.close();
        AiModelManifest m;
        m.id = QStringLiteral("bench");
        m.version = QStringLiteral("1");
        m.modelPath = model;
        m.inputs = {{QStringLiteral("x"), AiTensorDataType::Float32, AiTensorLayout::NCHW, {1}}};
        m.outputs = {{QStringLiteral("y"), AiTensorDataType::Float32, AiTensorLayout::NCHW, {1}}};
        package = AiModelPackage::create(dir.path(), m, false);
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_AiModelPackageSha256(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.package.modelSha256());
    state.SetBytesProcessed(state.iterations() * (256LL << 20));
}

void BM_OpenSslSha256(benchmark::State& state)
{
    Fixture& f = fixture();
    const QByteArray path = f.package.modelPath().toLocal8Bit();
    for (auto _ : state)
        benchmark::DoNotOptimize(opensslSha256File(path.constData()));
    state.SetBytesProcessed(state.iterations() * (256LL << 20));
}

} // namespace

BENCHMARK(BM_AiModelPackageSha256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslSha256)->Unit(benchmark::kMillisecond);
