#pragma once

#include "ai/interop/TaskFrame.h"
#include "ai/interop/TaskOutputs.h"
#include "ai/runtime/AiRasterInferenceResult.h"

#include "vantrel.ai_export.h"

#include <QJsonObject>
#include <QString>

#include <functional>

class QElapsedTimer;
class QTemporaryDir;

namespace Vantrel::AI {

struct Task;

inline constexpr int kDynamicWorldClassCount = 9;
inline constexpr int kDynamicWorldBandCount = 9;

// Class code -> red, green, blue of the nine land-cover classes.
VANTREL_AI_EXPORT const TaskClassPalette& dynamicWorldPalette();

// The "dynamic-world" task: nine-band source -> class raster, validity mask, preview and
// class polygons in the workspace; its result document.
QJsonObject dynamicWorldWorkflow(Task& task, const QJsonObject& request, QTemporaryDir& workspace,
                                 QElapsedTimer& timer, const TaskCheck& check);

// Sets every class code to -1 where the one-band mask on the same grid and CRS holds 0.
// Reads the mask row by row with a run check per row. Exported for the tests.
VANTREL_AI_EXPORT void applyValidityMask(AiRasterInferenceResult& result, const QString& maskPath,
                                         const TaskCheck& check);

// Test seam (TaskTestSeam): called with each mask row's index before its run check.
void setValidityMaskRowHook(std::function<void(int)> hook);

} // namespace Vantrel::AI
