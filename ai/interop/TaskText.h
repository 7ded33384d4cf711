#pragma once

#include "core/foundation/operations/InteropText.h"

#include <QByteArray>

namespace Vantrel::AI {

// Tag of the task functions' own thread-local last error.
struct TaskFunctionFamily;
using TaskLastError = Vantrel::Core::Interop::InteropLastError<TaskFunctionFamily>;

// A new NUL-terminated copy of the bytes for the caller, allocated with the global
// ::operator new so that VantrelAI_FreeTaskString (::operator delete) releases it;
// every family of new strings allocates this way, so either free function fits.
char* copyTaskString(const QByteArray& bytes);

} // namespace Vantrel::AI
