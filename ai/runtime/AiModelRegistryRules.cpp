#include "ai/runtime/AiModelRegistryRules.h"
#include "core/foundation/serialization/JsonText.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>

#include <stdexcept>

namespace Vantrel::AI {

namespace {

// Whole-text patterns: a plain "$" would also match before a final line break.
const QRegularExpression& idPattern()
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9._-]+")));
    return pattern;
}

const QRegularExpression& sha256Pattern()
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{64}")));
    return pattern;
}

[[noreturn]] void invalidVersion(const QString& text)
{
    throw std::invalid_argument(QStringLiteral("Invalid semantic version: %1").arg(text).toStdString());
}

// The artifact file name is built from the version, so it must not be able to leave its folder.
void checkBuildVersion(const QString& text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            invalidVersion(text);
    }
    AiModelRegistryRules::version(text);
}

} // namespace

QVersionNumber AiModelRegistryRules::version(const QString& text)
{
    const QVersionNumber number = QVersionNumber::fromString(text);
    if (number.isNull())
        invalidVersion(text);
    return number;
}

void AiModelRegistryRules::checkEntry(const AiModelRegistryEntry& entry)
{
    if (!idPattern().match(entry.id).hasMatch())
        throw std::invalid_argument("Registry model id is invalid");
    checkBuildVersion(entry.version);
    if (!sha256Pattern().match(entry.artifactSha256).hasMatch())
        throw std::invalid_argument("Registry artifact SHA-256 is invalid");
    if (entry.license.trimmed().isEmpty() || entry.licenseUrl.trimmed().isEmpty())
        throw std::invalid_argument("Registry license metadata is required");
    if (entry.artifactUrl.trimmed().isEmpty())
        throw std::invalid_argument("Registry artifact URL is required");
    if (!entry.minimumSdkVersion.isEmpty())
        version(entry.minimumSdkVersion);
    if (!entry.maximumSdkVersion.isEmpty())
        version(entry.maximumSdkVersion);
}

QByteArray AiModelRegistryRules::signature(const QJsonObject& object, const QByteArray& key)
{
    const QByteArray canonical =
        Vantrel::Core::Serialization::JsonText::write(QJsonDocument(object), QJsonDocument::Compact);
    return QMessageAuthenticationCode::hash(canonical, key, QCryptographicHash::Sha256).toHex();
}

bool AiModelRegistryRules::sameSignature(const QByteArray& received, const QByteArray& computed)
{
    if (received.size() != computed.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < received.size(); ++i)
        difference |= static_cast<unsigned char>(received[i] ^ computed[i]);
    return difference == 0;
}

} // namespace Vantrel::AI
