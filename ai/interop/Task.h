#pragma once

#include "vantrel.ai_export.h"

#include <QJsonObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class QTemporaryDir;

namespace Vantrel::AI {

// One started AI task. The registry and the task functions at work own it through
// shared_ptr; its worker holds only a plain reference, so the destructor never runs
// on the worker thread. `mutex` guards every field except `worker` and
// `cancelRequested`.
struct VANTREL_AI_EXPORT Task
{
    Task();
    // Raises the cancel flag, joins the worker and removes the workspace.
    ~Task();
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    std::mutex mutex;
    std::thread worker;
    std::atomic<bool> cancelRequested{false};
    QString state;
    QString message;
    QString error;
    std::int32_t percent = 0;
    std::int32_t completedTiles = 0;
    std::int32_t totalTiles = 0;
    QJsonObject result;
    std::unique_ptr<QTemporaryDir> workspace;
};

} // namespace Vantrel::AI
