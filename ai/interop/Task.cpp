#include "ai/interop/Task.h"

#include <QTemporaryDir>

namespace Vantrel::AI {

Task::Task()
    : state(QStringLiteral("queued"))
    , message(QStringLiteral("Queued"))
{
}

Task::~Task()
{
    cancelRequested.store(true);
    // The worker stops at its next check; it holds no owning reference, so this
    // never runs on the worker itself.
    if (worker.joinable())
        worker.join();
    if (workspace)
        workspace->remove();
}

} // namespace Vantrel::AI
