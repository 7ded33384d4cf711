#pragma once

#include "ai/interop/TaskFrame.h"

#include <QString>

namespace Vantrel::AI {

struct TaskWorkflowEntry
{
    TaskWorkflow run;
    // Whether execute checks cancellation and the deadline again when the workflow
    // returns; the Dynamic World workflow makes its last check itself.
    bool checkedOnReturn = true;
};

// The workflow of a task kind: a test's replacement when one is set, else the
// built-in one. Throws std::runtime_error for a kind whose workflow is not built.
TaskWorkflowEntry taskWorkflow(const QString& kind);

// Test seam (TaskTestSeam): replaces a kind's workflow; an empty one restores it.
void setTaskWorkflowOverride(const QString& kind, TaskWorkflow workflow);

} // namespace Vantrel::AI
