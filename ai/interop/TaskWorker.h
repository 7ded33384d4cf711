#pragma once

#include <QJsonObject>

namespace Vantrel::AI {

struct Task;

// The body of a task's worker thread: workspace, run checks, dispatch by kind,
// hand-over of the result, and every failure turned into "failed" or "cancelled".
void execute(Task& task, const QJsonObject& request) noexcept;

} // namespace Vantrel::AI
