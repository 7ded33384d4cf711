#pragma once

// Checked text input and the caller-buffer output of the globe C functions.

#include "vantrel.globe_export.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>

namespace Vantrel3D::GlobeRuntime::Interop {

inline constexpr std::size_t kMaximumUtf8InputBytes = 1048576;

// A NUL-terminated UTF-8 argument of at most 1 MiB that survives a decode and
// re-encode unchanged; throws GlobeInteropFailure (-1) otherwise. Never reads
// past byte 1,048,577.
VANTREL_GLOBE_EXPORT QString utf8Input(const char* text);

// utf8Input, then a JSON document that must be an object.
VANTREL_GLOBE_EXPORT QJsonObject jsonObjectInput(const char* text);

// 0 or 1 as a bool; throws GlobeInteropFailure (-1) for anything else.
VANTREL_GLOBE_EXPORT bool booleanInput(std::int32_t value);

// Why a caller's output triple cannot take text (a null `required`, or a
// null buffer with a capacity above 0); null when it can.
VANTREL_GLOBE_EXPORT const char* outputBufferRefusal(const char* buffer, std::uint32_t capacity,
                                                     const std::uint32_t* required) noexcept;

// Copies text and a NUL to the caller's buffer by the size-query convention
// and returns the status; never throws. A refused output triple (-1) stores
// its reason as the last error; -4 and -6 store nothing.
VANTREL_GLOBE_EXPORT std::int32_t writeText(const QByteArray& text, char* buffer, std::uint32_t capacity,
                                            std::uint32_t* required) noexcept;

} // namespace Vantrel3D::GlobeRuntime::Interop
