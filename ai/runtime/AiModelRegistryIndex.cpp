#include "ai/runtime/AiModelRegistryIndex.h"

#include "ai/runtime/AiModelRegistryRules.h"
#include "core/foundation/serialization/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPair>
#include <QSet>

#include <algorithm>
#include <stdexcept>

namespace Vantrel::AI {

namespace {

const QString kEntries = QStringLiteral("entries");
const QString kSchemaVersion = QStringLiteral("schemaVersion");
const QString kSignature = QStringLiteral("signature");

AiModelRegistryEntry readEntry(const QJsonObject& object)
{
    const auto text = [&](const char* key) { return object.value(QLatin1String(key)).toString(); };
    AiModelRegistryEntry entry;
    entry.id = text("id");
    entry.version = text("version");
    entry.artifactUrl = text("artifactUrl");
    entry.artifactSha256 = text("artifactSha256");
    entry.license = text("license");
    entry.licenseUrl = text("licenseUrl");
    entry.minimumSdkVersion = text("minimumSdkVersion");
    entry.maximumSdkVersion = text("maximumSdkVersion");
    return entry;
}

QJsonObject writeEntry(const AiModelRegistryEntry& entry)
{
    return {{QStringLiteral("id"), entry.id},
            {QStringLiteral("version"), entry.version},
            {QStringLiteral("artifactUrl"), entry.artifactUrl},
            {QStringLiteral("artifactSha256"), entry.artifactSha256},
            {QStringLiteral("license"), entry.license},
            {QStringLiteral("licenseUrl"), entry.licenseUrl},
            {QStringLiteral("minimumSdkVersion"), entry.minimumSdkVersion},
            {QStringLiteral("maximumSdkVersion"), entry.maximumSdkVersion}};
}

} // namespace

AiModelRegistryIndex AiModelRegistryIndex::fromSignedJson(const QByteArray& json, const QByteArray& trustedKey)
{
    if (trustedKey.isEmpty())
        throw std::invalid_argument("Trusted registry signing key is required");
    QJsonParseError parseError;
    const QJsonDocument document = Vantrel::Core::Serialization::JsonText::parse(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw std::invalid_argument("Registry index must be JSON");
    QJsonObject object = document.object();
    const QJsonValue received = object.take(kSignature);
    const QByteArray signature = received.isString() ? received.toString().toLatin1() : QByteArray();
    if (signature.isEmpty()
        || !AiModelRegistryRules::sameSignature(signature, AiModelRegistryRules::signature(object, trustedKey)))
        throw std::invalid_argument("Registry index signature verification failed");
    if (object.value(kSchemaVersion).toInteger(0) != 1)
        throw std::invalid_argument("Unsupported registry schemaVersion");

    AiModelRegistryIndex index;
    const QJsonArray entries = object.value(kEntries).toArray();
    index.m_entries.reserve(entries.size());
    QSet<QPair<QString, QString>> seen;
    for (const QJsonValue& value : entries) {
        AiModelRegistryEntry entry = readEntry(value.toObject());
        entry.artifactSha256 = entry.artifactSha256.toLower();
        AiModelRegistryRules::checkEntry(entry);
        const QPair<QString, QString> key(entry.id, entry.version);
        if (seen.contains(key))
            throw std::invalid_argument("Duplicate model registry version");
        seen.insert(key);
        index.m_entries.append(std::move(entry));
    }
    return index;
}

QByteArray AiModelRegistryIndex::signedJson(const QList<AiModelRegistryEntry>& entries, const QByteArray& signingKey)
{
    if (signingKey.isEmpty())
        throw std::invalid_argument("Registry signing key is required");
    QJsonArray array;
    for (const AiModelRegistryEntry& entry : entries) {
        AiModelRegistryRules::checkEntry(entry);
        array.append(writeEntry(entry));
    }
    QJsonObject object{{kEntries, array}, {kSchemaVersion, 1}};
    object.insert(kSignature, QString::fromLatin1(AiModelRegistryRules::signature(object, signingKey)));
    return Vantrel::Core::Serialization::JsonText::write(QJsonDocument(object), QJsonDocument::Compact);
}

AiModelRegistryEntry AiModelRegistryIndex::resolve(const QString& id, const QString& sdkVersion,
                                                   const QString& version) const
{
    const QVersionNumber sdk = AiModelRegistryRules::version(sdkVersion);
    struct Candidate
    {
        QVersionNumber version;
        const AiModelRegistryEntry* entry;
    };
    QList<Candidate> candidates;
    for (const AiModelRegistryEntry& entry : m_entries) {
        if (entry.id != id || (!version.isEmpty() && entry.version != version))
            continue;
        if (!entry.minimumSdkVersion.isEmpty() && sdk < AiModelRegistryRules::version(entry.minimumSdkVersion))
            continue;
        if (!entry.maximumSdkVersion.isEmpty() && sdk > AiModelRegistryRules::version(entry.maximumSdkVersion))
            continue;
        candidates.append({AiModelRegistryRules::version(entry.version), &entry});
    }
    if (candidates.isEmpty())
        throw std::out_of_range("No compatible model registry entry");
    const auto best = std::min_element(candidates.cbegin(), candidates.cend(), [](const Candidate& a, const Candidate& b) {
        const int order = QVersionNumber::compare(a.version, b.version);
        if (order != 0)
            return order > 0;
        return a.entry->artifactSha256 < b.entry->artifactSha256;
    });
    return *best->entry;
}

} // namespace Vantrel::AI
