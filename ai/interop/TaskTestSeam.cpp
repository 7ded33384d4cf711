#include "ai/interop/TaskTestSeam.h"

#include "ai/interop/DynamicWorldTask.h"
#include "ai/interop/Sen2srTask.h"
#include "ai/interop/TaskExport.h"
#include "ai/interop/TaskRegistry.h"
#include "ai/interop/TaskWorkflows.h"

namespace Vantrel::AI {

void TaskTestSeam::setWorkflow(const QString& kind, TaskWorkflow workflow)
{
    setTaskWorkflowOverride(kind, std::move(workflow));
}

void TaskTestSeam::setStartHook(std::function<void()> hook)
{
    setTaskStartHook(std::move(hook));
}

void TaskTestSeam::setWorkerEntryHook(std::function<void()> hook)
{
    setTaskWorkerEntryHook(std::move(hook));
}

void TaskTestSeam::setNextTaskId(std::uint64_t id)
{
    Vantrel::AI::setNextTaskId(id);
}

std::size_t TaskTestSeam::liveTaskCount()
{
    return Vantrel::AI::liveTaskCount();
}

void TaskTestSeam::setValidityMaskRowHook(std::function<void(int)> hook)
{
    Vantrel::AI::setValidityMaskRowHook(std::move(hook));
}

void TaskTestSeam::setTileProgressHook(std::function<void(int)> hook)
{
    Vantrel::AI::setTileProgressHook(std::move(hook));
}

} // namespace Vantrel::AI

namespace Vantrel::AI {

void TaskTestSeam::setExportCommitHook(std::function<void(const QString&)> hook)
{
    setTaskExportCommitHook(std::move(hook));
}

void TaskTestSeam::setExportSyncHook(std::function<bool(const QString&)> hook)
{
    setTaskExportSyncHook(std::move(hook));
}

} // namespace Vantrel::AI

namespace Vantrel::AI {

void TaskTestSeam::setSen2srStopHook(std::function<bool()> hook)
{
    Vantrel::AI::setSen2srStopHook(std::move(hook));
}

} // namespace Vantrel::AI
