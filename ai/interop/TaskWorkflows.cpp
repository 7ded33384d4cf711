#include "ai/interop/TaskWorkflows.h"

#include "ai/interop/DynamicWorldTask.h"
#include "ai/interop/GeoAiUsaTask.h"
#include "ai/interop/HotosmTask.h"
#include "ai/interop/PrithviTask.h"
#include "ai/interop/PrueTask.h"
#include "ai/interop/Sam3Task.h"
#include "ai/interop/Sen2srTask.h"

#include <QHash>
#include <QLatin1StringView>

#include <mutex>
#include <stdexcept>

namespace Vantrel::AI {

namespace {

using TaskWorkflowFunction = QJsonObject (*)(Task&, const QJsonObject&, QTemporaryDir&, QElapsedTimer&,
                                             const TaskCheck&);

struct BuiltInWorkflow
{
    QLatin1StringView kind;
    TaskWorkflowFunction run;
    bool checkedOnReturn;
};

// One entry per kind; a kind without a function fails when its task runs. A plain
// constant, so workers still running at exit never read a destroyed table.
constexpr BuiltInWorkflow kBuiltInWorkflows[] = {
    {QLatin1StringView("dynamic-world"), dynamicWorldWorkflow, false},
    {QLatin1StringView("hotosm-buildings"), hotosm, true},
    {QLatin1StringView("geoai-usa-buildings"), geoAiUsa, true},
    {QLatin1StringView("prithvi-flood"), prithvi, true},
    {QLatin1StringView("prue-fields"), prue, true},
    {QLatin1StringView("sam3-text"), sam3, true},
    {QLatin1StringView("sam3-tracker"), sam3, true},
    {QLatin1StringView("sen2sr-super-resolution"), sen2sr, true},
};

struct WorkflowOverrides
{
    std::mutex mutex;
    QHash<QString, TaskWorkflow> workflows;
};

// Never destroyed: workers may look it up while the process exits.
WorkflowOverrides& overrides()
{
    static WorkflowOverrides* const instance = new WorkflowOverrides;
    return *instance;
}

} // namespace

TaskWorkflowEntry taskWorkflow(const QString& kind)
{
    {
        WorkflowOverrides& replaced = overrides();
        const std::lock_guard lock(replaced.mutex);
        const auto found = replaced.workflows.constFind(kind);
        if (found != replaced.workflows.constEnd())
            return {found.value(), true};
    }
    for (const BuiltInWorkflow& entry : kBuiltInWorkflows) {
        if (kind == entry.kind && entry.run)
            return {entry.run, entry.checkedOnReturn};
    }
    throw std::runtime_error(QStringLiteral("The AI task workflow '%1' is not available.").arg(kind).toStdString());
}

void setTaskWorkflowOverride(const QString& kind, TaskWorkflow workflow)
{
    WorkflowOverrides& replaced = overrides();
    const std::lock_guard lock(replaced.mutex);
    if (workflow)
        replaced.workflows.insert(kind, std::move(workflow));
    else
        replaced.workflows.remove(kind);
}

} // namespace Vantrel::AI
