#include "ai/runtime/AiModelPackageBuilder.h"
#include "ai/runtime/AiModelProfileRegistry.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

using namespace Vantrel::AI;

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 400;
constexpr int kIds = 4;
constexpr int kHashes = 6;

const QString kIdTaken = QStringLiteral("A model profile with id '%1' is already registered.");
const QString kShaTaken = QStringLiteral("Another model profile already uses this SHA-256.");

} // namespace

// Threads register, replace, unregister, look up and recognise over a few ids and hashes.
// Every answer must agree with itself, and the uniqueness rules must hold afterwards.
TEST(AiModelProfileRegistryConcurrency, RulesHoldUnderContention)
{
    ASSERT_TRUE(AiModelProfileRegistry::profiles().isEmpty());
    QTemporaryDir dir;
    QStringList files, hashes;
    for (int h = 0; h < kHashes; ++h) {
        const QByteArray bytes = QByteArray("model ") + QByteArray::number(h);
        files << dir.filePath(QStringLiteral("m%1.onnx").arg(h));
        QFile f(files.last());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        hashes << QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    }
    const AiModelManifest manifest = AiModelPackageBuilder()
                                         .version(QStringLiteral("1"))
                                         .id(QStringLiteral("m"))
                                         .modelPath(QStringLiteral("m.onnx"))
                                         .addInput({QStringLiteral("x"), AiTensorDataType::Float32,
                                                    AiTensorLayout::NCHW, {1, 3, -1, -1}})
                                         .addOutput({QStringLiteral("y"), AiTensorDataType::Float32,
                                                     AiTensorLayout::NCHW, {1, 2, -1, -1}})
                                         .build();

    std::atomic<int> inconsistencies{0};
    std::atomic<int> stored{0};
    auto worker = [&](int seed) {
        std::mt19937 random(static_cast<unsigned>(seed));
        for (int round = 0; round < kRounds; ++round) {
            const int idNumber = static_cast<int>(random() % kIds);
            const int h = static_cast<int>(random() % kHashes);
            QString id = QStringLiteral("model-%1").arg(idNumber);
            if (random() % 2)
                id = id.toUpper();
            switch (random() % 5) {
            case 0:
            case 1: {
                AiModelProfile p;
                p.id = id;
                p.displayName = id;
                p.sha256 = random() % 2 ? hashes[h] : hashes[h].toUpper() + QStringLiteral(" ");
                p.manifest = manifest;
                p.manifest.id = id.toLower();
                p.extraText1 = QString::number(h);
                QString error;
                const bool replace = random() % 2;
                if (AiModelProfileRegistry::registerProfile(p, replace, &error)) {
                    stored.fetch_add(1);
                    if (!error.isEmpty())
                        inconsistencies.fetch_add(1);
                } else if (error != kShaTaken && !(error == kIdTaken.arg(id) && !replace)) {
                    inconsistencies.fetch_add(1);
                }
                break;
            }
            case 2:
                AiModelProfileRegistry::unregisterProfile(id);
                break;
            case 3: {
                AiModelProfile found;
                if (AiModelProfileRegistry::recognize(files[h], found)
                    && (found.sha256 != hashes[h] || found.manifest.modelSha256 != hashes[h]
                        || found.extraText1 != QString::number(h)))
                    inconsistencies.fetch_add(1);
                break;
            }
            default: {
                AiModelProfile found;
                const bool known = AiModelProfileRegistry::tryGet(id, found);
                if (known && (found.id.compare(id, Qt::CaseInsensitive) != 0
                              || found.sha256 != hashes.value(found.extraText1.toInt())))
                    inconsistencies.fetch_add(1);
                QSet<QString> seenIds, seenHashes;
                for (const AiModelProfile& p : AiModelProfileRegistry::profiles()) {
                    if (seenIds.contains(p.id.toLower()) || seenHashes.contains(p.sha256))
                        inconsistencies.fetch_add(1);
                    seenIds.insert(p.id.toLower());
                    seenHashes.insert(p.sha256);
                }
                break;
            }
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(worker, 1234 + t);
    for (std::thread& t : threads)
        t.join();

    EXPECT_EQ(inconsistencies.load(), 0);
    EXPECT_GT(stored.load(), 0);
    const QList<AiModelProfile> left = AiModelProfileRegistry::profiles();
    QSet<QString> ids, shas;
    for (const AiModelProfile& p : left) {
        ids.insert(p.id.toLower());
        shas.insert(p.sha256);
        EXPECT_TRUE(hashes.contains(p.sha256));
    }
    EXPECT_EQ(ids.size(), left.size());
    EXPECT_EQ(shas.size(), left.size());
    for (const AiModelProfile& p : left)
        EXPECT_TRUE(AiModelProfileRegistry::unregisterProfile(p.id));
    EXPECT_TRUE(AiModelProfileRegistry::profiles().isEmpty());
}
