#include "viewer3d/tiles/RemoteModelDocument.h"
#include "core/foundation/serialization/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QtEndian>

#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr int maxExternalResources = 64;

[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}

QByteArray glbJsonChunk(const QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    if (bytes.size() < 20 || qFromLittleEndian<quint32>(data + 4) != 2)
        fail("Invalid remote GLB header");
    const quint32 length = qFromLittleEndian<quint32>(data + 12);
    if (qint64(length) > bytes.size() - 20 || bytes.mid(16, 4) != QByteArrayLiteral("JSON"))
        fail("Invalid remote GLB JSON");
    return bytes.mid(20, qsizetype(length));
}

} // namespace

std::optional<QByteArray> rewriteRemoteModel(const QByteArray& bytes,
                                             const std::function<QString(const QString& uri)>& stage)
{
    const bool glb = bytes.startsWith("glTF");
    const QByteArray text = glb ? glbJsonChunk(bytes) : bytes;
    QJsonParseError error;
    const QJsonDocument parsed = Vantrel::Core::Serialization::JsonText::parse(text, &error);
    if (error.error != QJsonParseError::NoError || !parsed.isObject())
        fail("Invalid remote glTF JSON");
    QJsonObject document = parsed.object();

    int external = 0;
    for (const char* member : {"buffers", "images"}) {
        const QString name = QLatin1String(member);
        if (!document.contains(name))
            continue;
        if (!document.value(name).isArray())
            fail("Invalid remote glTF resources");
        QJsonArray elements = document.value(name).toArray();
        for (qsizetype i = 0; i < elements.size(); ++i) {
            if (!elements.at(i).isObject())
                fail("Invalid remote glTF resource");
            QJsonObject element = elements.at(i).toObject();
            if (!element.contains(QLatin1String("uri")))
                continue;
            const QJsonValue uri = element.value(QLatin1String("uri"));
            if (!uri.isString())
                fail("Invalid remote resource URI");
            if (uri.toString().startsWith(QLatin1String("data:")))
                continue;
            if (glb)
                fail("Remote GLB external resources are not supported; use glTF or embedded GLB");
            if (++external > maxExternalResources)
                fail("Remote model exceeds 64 external resources");
            // Only bare staged names go back, so the reader never leaves the staging folder.
            element.insert(QStringLiteral("uri"), stage(uri.toString()));
            elements.replace(i, element);
        }
        document.insert(name, elements);
    }
    if (glb)
        return std::nullopt;
    return Vantrel::Core::Serialization::JsonText::write(QJsonDocument(document), QJsonDocument::Compact);
}

} // namespace Vantrel3D
