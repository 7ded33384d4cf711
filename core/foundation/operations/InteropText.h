#pragma once

// Text helpers shared by the C function families that follow the caller-buffer
// convention. Internal to the engine: hosts use the C headers, not this one.
//
// A C family is a plain C header next to its code (extern "C", VANTREL_CORE_EXPORT,
// only <stddef.h> and <stdint.h>), reads text with textFromWide, writes text with
// copyTextToWide, catches every exception at its boundary and keeps its errors in
// its own InteropLastError<Tag> (see VantrelFeatureBatch.cpp).

#include "vantrel.core_export.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace Vantrel::Core::Interop {

// Reads NUL-terminated wchar_t text (UTF-32 on Linux); a null pointer reads as empty.
VANTREL_CORE_EXPORT QString textFromWide(const wchar_t* text);

// Copies at most capacity - 1 wchar_t units of the text and a NUL into the buffer
// (nothing when the buffer is null or the capacity is not positive) and returns
// the full length in wchar_t units, so a null buffer makes a size query.
// Throws std::length_error when the length does not fit an int.
VANTREL_CORE_EXPORT int copyTextToWide(const QString& text, wchar_t* buffer, int capacity);
// copyTextToWide of UTF-8 text, without a QString on the way for ASCII.
VANTREL_CORE_EXPORT int copyUtf8ToWide(const QByteArray& text, wchar_t* buffer, int capacity);

// The thread-local last error of one C function family. Family is a tag type
// that only that family names, so families never see each other's errors.
template <typename Family>
class InteropLastError
{
public:
    static void clear() noexcept { storage() = QString(); }

    static void set(const QString& message) noexcept
    {
        try {
            storage() = message;
        } catch (...) {
            // Out of memory while recording an error: keep the previous text.
        }
    }

    static void set(const std::exception& error) noexcept
    {
        try {
            storage() = QString::fromUtf8(error.what());
        } catch (...) {
        }
    }

    // The stored text, for families that hand out a new copy of it.
    static const QString& text() noexcept { return storage(); }

    static int copyTo(wchar_t* buffer, int capacity)
    {
        return copyTextToWide(storage(), buffer, capacity);
    }

    // copyTo for a LastError C function, which must not throw: only an
    // out-of-memory copy fails there, reported as an empty error.
    static int copyToNoThrow(wchar_t* buffer, int capacity) noexcept
    {
        try {
            return copyTo(buffer, capacity);
        } catch (...) {
            if (buffer && capacity > 0)
                buffer[0] = L'\0';
            return 0;
        }
    }

    // Runs a C function's body after clearing the last error; an exception
    // becomes failureValue with its message stored (`unexpected` for one
    // that is not a std::exception).
    template <typename Result, typename Call>
    static Result guard(Result failureValue, const QString& unexpected, Call&& call) noexcept
    {
        clear();
        try {
            return call();
        } catch (const std::exception& error) {
            set(error);
        } catch (...) {
            set(unexpected);
        }
        return failureValue;
    }

private:
    static QString& storage() noexcept
    {
        thread_local QString text;
        return text;
    }
};

} // namespace Vantrel::Core::Interop
