#pragma once

#include "ai/runtime/AiModelRegistryEntry.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>

namespace Vantrel::AI::Testing {

inline const QByteArray kRegistryKey = QByteArrayLiteral("registry-test-key");

inline AiModelRegistryEntry registryEntry(const QString& id, const QString& version, const QString& sha256,
                                          const QString& minimumSdk = {}, const QString& maximumSdk = {})
{
    AiModelRegistryEntry e;
    e.id = id;
    e.version = version;
    e.artifactUrl = QStringLiteral("https://models.example/%1/%2").arg(id, version);
    e.artifactSha256 = sha256;
    e.license = QStringLiteral("CC-BY-4.0");
    e.licenseUrl = QStringLiteral("https://license.example/cc-by-4.0");
    e.minimumSdkVersion = minimumSdk;
    e.maximumSdkVersion = maximumSdk;
    return e;
}

// A digest made of one repeated hexadecimal digit.
inline QString digestOf(char digit)
{
    return QString(64, QLatin1Char(digit));
}

// Signs any object the way a publisher does: HMAC-SHA256 over its compact JSON text.
inline QByteArray signObject(QJsonObject object, const QByteArray& key)
{
    object.remove(QStringLiteral("signature"));
    const QByteArray canonical = QJsonDocument(object).toJson(QJsonDocument::Compact);
    object.insert(QStringLiteral("signature"),
                  QString::fromLatin1(QMessageAuthenticationCode::hash(canonical, key, QCryptographicHash::Sha256).toHex()));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace Vantrel::AI::Testing
