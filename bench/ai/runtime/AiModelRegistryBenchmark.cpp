// Reading a signed 10,000-entry registry index: fromSignedJson (parse, canonical text, HMAC,
// entry checks) against OpenSSL's HMAC-SHA256 over the same canonical bytes alone.
#include "ai/runtime/AiModelRegistryIndex.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

using namespace Vantrel::AI;

namespace {

const QByteArray kKey = QByteArrayLiteral("benchmark-registry-key");

struct Index
{
    QByteArray signedDocument;
    QByteArray canonical;

    Index()
    {
        QList<AiModelRegistryEntry> entries;
        for (int i = 0; i < 10000; ++i) {
            AiModelRegistryEntry e;
            e.id = QStringLiteral("model-%1").arg(i / 10);
            e.version = QStringLiteral("%1.%2.0").arg(1 + i % 10).arg(i % 7);
            e.artifactUrl = QStringLiteral("https://models.example/%1/%2.vrmodel").arg(e.id, e.version);
            e.artifactSha256 = QString::fromLatin1(
                QCryptographicHash::hash(QByteArray::number(i), QCryptographicHash::Sha256).toHex());
            e.license = QStringLiteral("CC-BY-4.0");
            e.licenseUrl = QStringLiteral("https://license.example/cc-by-4.0");
            e.minimumSdkVersion = QStringLiteral("1.%1").arg(i % 5);
            if (i % 3 == 0)
                e.maximumSdkVersion = QStringLiteral("9.0");
            entries.append(e);
        }
        signedDocument = AiModelRegistryIndex::signedJson(entries, kKey);
        QJsonObject object = QJsonDocument::fromJson(signedDocument).object();
        object.remove(QStringLiteral("signature"));
        canonical = QJsonDocument(object).toJson(QJsonDocument::Compact);
    }
};

const Index& index()
{
    static const Index instance;
    return instance;
}

void BM_AiModelRegistryIndexFromSignedJson(benchmark::State& state)
{
    const Index& data = index();
    for (auto _ : state)
        benchmark::DoNotOptimize(AiModelRegistryIndex::fromSignedJson(data.signedDocument, kKey).entries().size());
    state.SetBytesProcessed(state.iterations() * data.signedDocument.size());
}

void BM_OpenSslHmacSha256(benchmark::State& state)
{
    const Index& data = index();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        HMAC(EVP_sha256(), kKey.constData(), static_cast<int>(kKey.size()),
             reinterpret_cast<const unsigned char*>(data.canonical.constData()),
             static_cast<size_t>(data.canonical.size()), digest, &length);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * data.canonical.size());
}

} // namespace

BENCHMARK(BM_AiModelRegistryIndexFromSignedJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslHmacSha256)->Unit(benchmark::kMillisecond);
