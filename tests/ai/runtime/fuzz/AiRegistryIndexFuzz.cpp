// Feeds arbitrary JSON to the registry index reader. An object is signed with a fixed key
// first, so that the schema and entry checks are reached; an accepted index must sign, read
// back to the same entries and resolve each of its entries by exact version.
#include "ai/runtime/AiModelRegistryIndex.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

using namespace Vantrel::AI;

namespace {

const QByteArray kKey = QByteArrayLiteral("fuzz-key");

bool sameEntry(const AiModelRegistryEntry& a, const AiModelRegistryEntry& b)
{
    return a.id == b.id && a.version == b.version && a.artifactUrl == b.artifactUrl
           && a.artifactSha256 == b.artifactSha256 && a.license == b.license && a.licenseUrl == b.licenseUrl
           && a.minimumSdkVersion == b.minimumSdkVersion && a.maximumSdkVersion == b.maximumSdkVersion;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QJsonDocument document = QJsonDocument::fromJson(input);
    if (document.isObject()) {
        QJsonObject object = document.object();
        object.remove(QStringLiteral("signature"));
        const QByteArray canonical = QJsonDocument(object).toJson(QJsonDocument::Compact);
        object.insert(QStringLiteral("signature"),
                      QString::fromLatin1(
                          QMessageAuthenticationCode::hash(canonical, kKey, QCryptographicHash::Sha256).toHex()));
        input = QJsonDocument(object).toJson(QJsonDocument::Compact);
    }
    AiModelRegistryIndex index;
    try {
        index = AiModelRegistryIndex::fromSignedJson(input, kKey);
    } catch (const std::invalid_argument&) {
        return 0;
    }
    try {
        const AiModelRegistryIndex again =
            AiModelRegistryIndex::fromSignedJson(AiModelRegistryIndex::signedJson(index.entries(), kKey), kKey);
        if (again.entries().size() != index.entries().size())
            std::abort();
        for (qsizetype i = 0; i < index.entries().size(); ++i) {
            const AiModelRegistryEntry& entry = index.entries()[i];
            if (!sameEntry(again.entries()[i], entry))
                std::abort();
            const QString sdk = entry.minimumSdkVersion.isEmpty() ? QStringLiteral("0") : entry.minimumSdkVersion;
            try {
                const AiModelRegistryEntry chosen = index.resolve(entry.id, sdk, entry.version);
                if (chosen.id != entry.id || chosen.version != entry.version)
                    std::abort();
            } catch (const std::out_of_range&) {
                // The minimum may lie above the maximum.
            }
        }
    } catch (const std::exception&) {
        std::abort();
    }
    return 0;
}
