#pragma once

#include "ai/runtime/AiModelRegistryEntry.h"

#include "vantrel.ai_export.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace Vantrel::AI {

// The entries of a registry index whose HMAC-SHA256 signature was verified. An immutable value.
class VANTREL_AI_EXPORT AiModelRegistryIndex
{
public:
    const QList<AiModelRegistryEntry>& entries() const { return m_entries; }

    // Verifies the signature with the caller's key, then the schema and every entry.
    // Throws std::invalid_argument.
    static AiModelRegistryIndex fromSignedJson(const QByteArray& json, const QByteArray& trustedKey);
    // The signed document of these entries. Throws std::invalid_argument.
    static QByteArray signedJson(const QList<AiModelRegistryEntry>& entries, const QByteArray& signingKey);

    // The highest version of id that fits sdkVersion (or exactly version when given).
    // Throws std::invalid_argument for a bad SDK version, std::out_of_range when nothing fits.
    AiModelRegistryEntry resolve(const QString& id, const QString& sdkVersion, const QString& version) const;

private:
    QList<AiModelRegistryEntry> m_entries;
};

} // namespace Vantrel::AI
