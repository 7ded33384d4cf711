#pragma once

#include "ai/interop/TaskFrame.h"
#include "ai/runtime/AiInstanceSeparationOptions.h"

#include "vantrel.ai_export.h"

#include <QJsonObject>

class QElapsedTimer;
class QTemporaryDir;

namespace Vantrel::AI {

struct Task;

inline constexpr char kHotosmPackageId[] = "hotosm-dinov3s-buildings";

// The "hotosm-buildings" task: probability, boundary and distance heads over the raster,
// separated into building instances, polygons in the workspace's "buildings.gpkg"; its
// result document.
QJsonObject hotosm(Task& task, const QJsonObject& request, QTemporaryDir& workspace, QElapsedTimer& timer,
                   const TaskCheck& check);

// The separation options the task uses with the given foreground threshold. Internal to
// the library; exported for its tests and benchmark.
VANTREL_AI_EXPORT AiInstanceSeparationOptions hotosmSeparationOptions(double foregroundThreshold);

} // namespace Vantrel::AI
