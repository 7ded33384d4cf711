#include "ai/runtime/AiModelProfile.h"

#include "ai/runtime/AiSha256.h"

#include <QRegularExpression>

namespace Vantrel::AI {

QList<QString> AiModelProfile::validationErrors() const
{
    static const QRegularExpression hex(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{64}")));
    QList<QString> errors;
    if (id.trimmed().isEmpty())
        errors.append(QStringLiteral("Model profile id is required."));
    if (displayName.trimmed().isEmpty())
        errors.append(QStringLiteral("Model profile display name is required."));
    if (!hex.match(AiSha256::normalized(sha256)).hasMatch())
        errors.append(QStringLiteral("Model profile SHA-256 must contain exactly 64 hexadecimal characters."));
    for (const QString& message : manifest.validationErrors())
        errors.append(QStringLiteral("Manifest: %1").arg(message));
    if (!manifest.id.isEmpty() && manifest.id.compare(id, Qt::CaseInsensitive) != 0)
        errors.append(QStringLiteral("Model profile id must match the manifest id."));
    return errors;
}

bool AiModelProfile::isValid() const
{
    return validationErrors().isEmpty();
}

} // namespace Vantrel::AI
