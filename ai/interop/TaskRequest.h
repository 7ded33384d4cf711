#pragma once

#include "vantrel.ai_export.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace Vantrel::AI {

// Task kinds in the order a request's "task" is matched against them (exact case).
inline constexpr std::array<QLatin1StringView, 8> kTaskKinds{
    QLatin1StringView("dynamic-world"),       QLatin1StringView("hotosm-buildings"),
    QLatin1StringView("geoai-usa-buildings"), QLatin1StringView("prithvi-flood"),
    QLatin1StringView("prue-fields"),         QLatin1StringView("sam3-text"),
    QLatin1StringView("sam3-tracker"),        QLatin1StringView("sen2sr-super-resolution")};

inline constexpr std::int64_t kTaskRequestMaximumBytes = 1048576;
inline constexpr std::int64_t kDefaultTaskDeadlineMilliseconds = 600000;
inline constexpr std::int64_t kMaximumTaskDeadlineMilliseconds = 3600000;
inline constexpr std::int32_t kDefaultTaskIntraOpThreads = 4;

// Internal to the library; exported for its tests and fuzz target.

// Reads a NUL-terminated UTF-8 request of at most 1 MiB into a JSON object; looks at
// no byte past the limit. Throws std::invalid_argument with the request's messages.
VANTREL_AI_EXPORT QJsonObject parseTaskRequest(const char* text);

// The key's string value in absolute form (relative paths resolve against the current
// directory). Throws std::invalid_argument when it is missing, not a string, empty or
// holds a NUL.
VANTREL_AI_EXPORT QString requiredTaskPath(const QJsonObject& request, const QString& key);

// The checks a request passes before its task is started: kind, paths, the SAM3
// prompts, the building threshold, deadline and thread count. Throws
// std::invalid_argument (std::runtime_error for the SAM3 prompts).
VANTREL_AI_EXPORT void checkTaskRequest(const QJsonObject& request);

// A whole JSON number that fits 64 bits; anything else (a fraction included) is nullopt.
VANTREL_AI_EXPORT std::optional<std::int64_t> taskIntegralNumber(const QJsonValue& value);

// "maximumMilliseconds" and "intraOpThreads" as read by the start check and the
// worker: a value that is no integral number of the reading width counts as absent.
VANTREL_AI_EXPORT std::int64_t taskDeadlineMilliseconds(const QJsonObject& request);
VANTREL_AI_EXPORT std::int32_t taskIntraOpThreads(const QJsonObject& request, std::int32_t defaultValue);

} // namespace Vantrel::AI
