#include "ai/runtime/VantrelAiModelRegistry.h"

#include "ai/runtime/AiModelRegistryIndex.h"
#include "core/foundation/operations/InteropText.h"
#include "core/foundation/serialization/JsonText.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

using namespace Vantrel::AI;
namespace Interop = Vantrel::Core::Interop;

namespace {

struct ModelRegistryFamily;
using LastError = Interop::InteropLastError<ModelRegistryFamily>;

QJsonObject requestObject(const wchar_t* request)
{
    const auto refused = [] { return std::invalid_argument("Registry resolve request must be JSON"); };
    QString text;
    try {
        text = Interop::textFromWide(request);
    } catch (const std::invalid_argument&) {
        throw refused();
    }
    QJsonParseError error;
    const QJsonDocument document = Vantrel::Core::Serialization::JsonText::parse(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw refused();
    return document.object();
}

QString resolve(const wchar_t* request)
{
    const QJsonObject object = requestObject(request);
    const auto text = [&](const char* key) { return object.value(QLatin1String(key)).toString(); };
    const QByteArray key = QByteArray::fromBase64(text("trustedKeyBase64").toLatin1());
    const AiModelRegistryIndex index = AiModelRegistryIndex::fromSignedJson(text("signedIndex").toUtf8(), key);
    const AiModelRegistryEntry entry = index.resolve(text("id"), text("sdkVersion"), text("version"));
    const QJsonObject result{{QStringLiteral("artifactFileName"), entry.artifactFileName()},
                             {QStringLiteral("artifactSha256"), entry.artifactSha256},
                             {QStringLiteral("artifactUrl"), entry.artifactUrl},
                             {QStringLiteral("id"), entry.id},
                             {QStringLiteral("license"), entry.license},
                             {QStringLiteral("version"), entry.version}};
    return QString::fromUtf8(
        Vantrel::Core::Serialization::JsonText::write(QJsonDocument(result), QJsonDocument::Compact));
}

} // namespace

extern "C" {

int VantrelAiModelRegistry_ResolveJson(const wchar_t* request, wchar_t* buffer, int capacity)
{
    return LastError::guard(-1, QStringLiteral("Unexpected failure."),
                            [&] { return Interop::copyTextToWide(resolve(request), buffer, capacity); });
}

int VantrelAiModelRegistry_LastError(wchar_t* buffer, int capacity)
{
    return LastError::copyToNoThrow(buffer, capacity);
}

} // extern "C"
