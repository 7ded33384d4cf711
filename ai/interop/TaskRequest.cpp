#include "ai/interop/TaskRequest.h"

#include "ai/interop/Sam3TaskRequest.h"
#include "core/foundation/serialization/JsonText.h"

#include <QChar>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>

namespace Vantrel::AI {

namespace {

std::optional<std::int64_t> integralNumber(const QJsonObject& request, QLatin1StringView key)
{
    return taskIntegralNumber(request.value(key));
}

bool isKind(const QString& kind, QLatin1StringView name)
{
    return kind == name;
}

void checkBuildingThreshold(const QJsonObject& request)
{
    const QLatin1StringView key("threshold");
    if (!request.contains(key))
        return;
    const QJsonValue value = request.value(key);
    if (!value.isDouble())
        throw std::invalid_argument("Building threshold must be a number.");
    const double threshold = value.toDouble();
    if (!std::isfinite(threshold) || threshold <= 0.0 || threshold >= 1.0)
        throw std::invalid_argument("Building threshold must be between zero and one.");
}

} // namespace

std::optional<std::int64_t> taskIntegralNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    // toInteger hands back its fallback for fractions and out-of-range values; asking
    // with two different fallbacks tells that apart from a real number.
    const std::int64_t number = value.toInteger(0);
    if (number == 0 && value.toInteger(1) != 0)
        return std::nullopt;
    return number;
}

QJsonObject parseTaskRequest(const char* text)
{
    if (!text)
        throw std::invalid_argument("Task JSON is null.");
    // strnlen stops at the limit, so an unterminated or huge text is never read whole.
    const std::size_t length = strnlen(text, static_cast<std::size_t>(kTaskRequestMaximumBytes) + 1);
    if (length > static_cast<std::size_t>(kTaskRequestMaximumBytes))
        throw std::invalid_argument("Task JSON exceeds 1 MiB.");
    const QByteArray bytes = QByteArray::fromRawData(text, static_cast<qsizetype>(length));
    // A byte-order mark is valid UTF-8 (and the JSON reader skips it): keep it through
    // the round trip instead of letting the decoder drop it.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    const QString decoded = decoder(bytes);
    if (decoded.toUtf8() != bytes)
        throw std::invalid_argument("Task JSON must be valid UTF-8.");
    QJsonParseError error;
    const QJsonDocument document = Vantrel::Core::Serialization::JsonText::parse(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw std::invalid_argument("Invalid task JSON object.");
    return document.object();
}

QString requiredTaskPath(const QJsonObject& request, const QString& key)
{
    const QString path = request.value(key).toString();
    if (path.isEmpty() || path.contains(QChar(u'\0')))
        throw std::invalid_argument("Required task path is missing or invalid.");
    return QFileInfo(path).absoluteFilePath();
}

std::int64_t taskDeadlineMilliseconds(const QJsonObject& request)
{
    return integralNumber(request, QLatin1StringView("maximumMilliseconds")).value_or(kDefaultTaskDeadlineMilliseconds);
}

std::int32_t taskIntraOpThreads(const QJsonObject& request, std::int32_t defaultValue)
{
    const std::optional<std::int64_t> number = integralNumber(request, QLatin1StringView("intraOpThreads"));
    if (!number || *number < std::numeric_limits<std::int32_t>::min()
        || *number > std::numeric_limits<std::int32_t>::max())
        return defaultValue;
    return static_cast<std::int32_t>(*number);
}

void checkTaskRequest(const QJsonObject& request)
{
    const QString kind = request.value(QLatin1StringView("task")).toString();
    if (std::none_of(kTaskKinds.begin(), kTaskKinds.end(), [&](QLatin1StringView name) { return isKind(kind, name); }))
        throw std::invalid_argument("Unsupported AI task kind.");
    requiredTaskPath(request, QStringLiteral("modelPackagePath"));
    requiredTaskPath(request, QStringLiteral("rasterPath"));
    if (isKind(kind, QLatin1StringView("sam3-text")) || isKind(kind, QLatin1StringView("sam3-tracker")))
        validateSam3Request(request);
    if (isKind(kind, QLatin1StringView("dynamic-world")))
        requiredTaskPath(request, QStringLiteral("validityMaskPath"));
    if (isKind(kind, QLatin1StringView("hotosm-buildings")) || isKind(kind, QLatin1StringView("geoai-usa-buildings")))
        checkBuildingThreshold(request);
    const std::int64_t deadline = taskDeadlineMilliseconds(request);
    if (deadline < 1 || deadline > kMaximumTaskDeadlineMilliseconds)
        throw std::invalid_argument("Task deadline must be 1..3600000 milliseconds.");
    const std::int32_t threads = taskIntraOpThreads(request, kDefaultTaskIntraOpThreads);
    if (threads < 1 || threads > 64)
        throw std::invalid_argument("Invalid task thread count.");
}

} // namespace Vantrel::AI
