#pragma once

#include "ai/runtime/AiModelRegistryEntry.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QVersionNumber>

namespace Vantrel::AI {

// The checks and the signature shared by the registry index and the installer. Internal.
class AiModelRegistryRules
{
public:
    AiModelRegistryRules() = delete;

    // Throws std::invalid_argument with the first broken rule's message.
    static void checkEntry(const AiModelRegistryEntry& entry);
    // Qt's reading of a version text; throws "Invalid semantic version: %1" when it has no segments.
    static QVersionNumber version(const QString& text);
    // HMAC-SHA256 of the object's compact JSON text, as 64 lower-case hexadecimal digits.
    static QByteArray signature(const QJsonObject& object, const QByteArray& key);
    // Compares every byte whatever the earlier ones were, so timing tells nothing of the signature.
    static bool sameSignature(const QByteArray& received, const QByteArray& computed);
};

} // namespace Vantrel::AI
