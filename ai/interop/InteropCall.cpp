#include "ai/interop/InteropCall.h"

#include "ai/runtime/AiTensorDataType.h"
#include "ai/runtime/AiTensorLayout.h"
#include "core/foundation/serialization/JsonText.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace Vantrel::AI {

wchar_t* copyWideString(const QString& text)
{
    const std::wstring wide = text.toStdWString();
    auto* copy = static_cast<wchar_t*>(::operator new((wide.size() + 1) * sizeof(wchar_t)));
    if (!wide.empty())
        std::memcpy(copy, wide.data(), wide.size() * sizeof(wchar_t));
    copy[wide.size()] = L'\0';
    return copy;
}

QString requiredWideText(const wchar_t* text)
{
    if (!text)
        throw std::invalid_argument("Required wide string is null.");
    return Vantrel::Core::Interop::textFromWide(text);
}

QJsonObject parseRequestObject(const wchar_t* text)
{
    const QString request = requiredWideText(text);
    QJsonParseError error;
    const QJsonDocument document = Vantrel::Core::Serialization::JsonText::parse(request.toUtf8(), &error);
    if (error.error == QJsonParseError::NoError && document.isObject())
        return document.object();
    throw std::invalid_argument(
        QStringLiteral("Invalid AI request JSON: %1").arg(error.errorString()).toUtf8().toStdString());
}

QJsonObject tensorSpecJson(const AiTensorSpec& spec)
{
    QJsonArray shape;
    for (const std::int64_t dimension : spec.shape)
        shape.append(static_cast<qint64>(dimension));
    return QJsonObject{{QStringLiteral("name"), spec.name},
                       {QStringLiteral("dataType"), aiTensorDataTypeName(spec.dataType)},
                       {QStringLiteral("layout"), aiTensorLayoutName(spec.layout)},
                       {QStringLiteral("shape"), shape}};
}

QJsonArray tensorSpecListJson(const QList<AiTensorSpec>& specs)
{
    QJsonArray list;
    for (const AiTensorSpec& spec : specs)
        list.append(tensorSpecJson(spec));
    return list;
}

QJsonArray stringListJson(const QStringList& values)
{
    QJsonArray list;
    for (const QString& value : values)
        list.append(value);
    return list;
}

wchar_t* runInteropCall(const std::function<QJsonObject()>& builder) noexcept
{
    InteropLastError::clear();
    try {
        const QByteArray json =
            Vantrel::Core::Serialization::JsonText::write(QJsonDocument(builder()), QJsonDocument::Compact);
        return copyWideString(QString::fromUtf8(json));
    } catch (const std::exception& error) {
        // The core's set() would keep an empty text as empty.
        const char* what = error.what();
        if (what && *what)
            InteropLastError::set(error);
        else
            InteropLastError::set(QStringLiteral("Unknown exception"));
    } catch (...) {
        InteropLastError::set(QStringLiteral("Unknown Vantrel.AI interop error."));
    }
    return nullptr;
}

} // namespace Vantrel::AI
