#include "globe/interop/GlobeInteropText.h"

#include "globe/interop/GlobeInteropBoundary.h"
#include "globe/interop/GlobeInteropFailure.h"

#include "core/foundation/serialization/JsonText.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringDecoder>

#include <cstring>
#include <limits>

namespace Vantrel3D::GlobeRuntime::Interop {

QString utf8Input(const char* text)
{
    if (!text)
        throw GlobeInteropFailure(-1, "Missing UTF-8 input.");
    // memchr stops at the first NUL, so a short string is never read past its end.
    const void* end = std::memchr(text, 0, kMaximumUtf8InputBytes + 1);
    if (!end)
        throw GlobeInteropFailure(-1, "UTF-8 input exceeds 1 MiB.");
    const QByteArray bytes = QByteArray::fromRawData(text, static_cast<const char*>(end) - text);
    // A leading byte-order mark is valid UTF-8: it is kept as U+FEFF (the
    // JSON reader skips it) rather than dropped by the decoder, which would
    // fail the round trip.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString decoded = decoder(bytes);
    if (decoded.toUtf8() != bytes)
        throw GlobeInteropFailure(-1, "Invalid UTF-8.");
    return decoded;
}

QJsonObject jsonObjectInput(const char* text)
{
    const QString decoded = utf8Input(text);
    QJsonParseError error{};
    const QJsonDocument document = Vantrel::Core::Serialization::JsonText::parse(decoded.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw GlobeInteropFailure(-1, "Expected JSON object.");
    return document.object();
}

bool booleanInput(std::int32_t value)
{
    if (value != 0 && value != 1)
        throw GlobeInteropFailure(-1, "Boolean must be 0 or 1.");
    return value == 1;
}

const char* outputBufferRefusal(const char* buffer, std::uint32_t capacity, const std::uint32_t* required) noexcept
{
    if (!required)
        return "Missing required-size output.";
    if (!buffer && capacity != 0)
        return "Missing output buffer for a non-zero capacity.";
    return nullptr;
}

std::int32_t writeText(const QByteArray& text, char* buffer, std::uint32_t capacity, std::uint32_t* required) noexcept
{
    if (const char* refusal = outputBufferRefusal(buffer, capacity, required)) {
        setGlobeLastError(refusal);
        return -1;
    }
    const auto length = static_cast<std::uint64_t>(text.size());
    if (length >= std::numeric_limits<std::uint32_t>::max())
        return -6;
    *required = static_cast<std::uint32_t>(length + 1);
    if (!buffer || capacity < length + 1)
        return -4;
    std::memcpy(buffer, text.constData(), length);
    buffer[length] = '\0';
    return 0;
}

} // namespace Vantrel3D::GlobeRuntime::Interop
