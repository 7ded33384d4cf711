#pragma once

// The convention shared by the synchronous VantrelAI_* functions: wide text in, a new
// wide string of compact JSON out, or null with the error in this family's own
// thread-local last error.

#include "ai/runtime/AiTensorDescriptor.h"

#include "core/foundation/operations/InteropText.h"

#include "vantrel.ai_export.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

namespace Vantrel::AI {

// Tag of the synchronous functions' thread-local last error (the task functions keep theirs).
struct SyncFunctionFamily;
using InteropLastError = Vantrel::Core::Interop::InteropLastError<SyncFunctionFamily>;

// A new NUL-terminated wchar_t copy for the caller, allocated with the global ::operator new
// so that VantrelAI_FreeString releases it.
VANTREL_AI_EXPORT wchar_t* copyWideString(const QString& text);

// Reads a NUL-terminated wide argument; null throws std::invalid_argument
// "Required wide string is null.".
VANTREL_AI_EXPORT QString requiredWideText(const wchar_t* text);

// Request text as a JSON object; anything else throws std::invalid_argument
// "Invalid AI request JSON: %1" with the parser's text.
VANTREL_AI_EXPORT QJsonObject parseRequestObject(const wchar_t* text);

VANTREL_AI_EXPORT QJsonObject tensorSpecJson(const AiTensorSpec& spec);
VANTREL_AI_EXPORT QJsonArray tensorSpecListJson(const QList<AiTensorSpec>& specs);
VANTREL_AI_EXPORT QJsonArray stringListJson(const QStringList& values);

// Clears the last error, runs the builder and returns its object as compact JSON; a
// standard exception stores its text ("Unknown exception" when it has none), anything
// else "Unknown Vantrel.AI interop error.", and the result is null.
VANTREL_AI_EXPORT wchar_t* runInteropCall(const std::function<QJsonObject()>& builder) noexcept;

} // namespace Vantrel::AI
