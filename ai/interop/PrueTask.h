#pragma once

#include "ai/interop/TaskFrame.h"
#include "ai/interop/TaskOutputs.h"

#include "vantrel.ai_export.h"

#include <QJsonObject>

#include <cstdint>

class QElapsedTimer;
class QTemporaryDir;

namespace Vantrel::AI {

struct Task;

// Manifest id of the published PRUE field-interior package; the model itself is the
// host's to install.
inline constexpr char kPruePackageId[] = "fieldsoftheworld-prue-efficientnet-b5-ccby";

inline constexpr int kPrueBandCount = 8;
inline constexpr int kPrueClassCount = 3;
inline constexpr std::int32_t kPrueTile = 256;
inline constexpr std::int64_t kPruePixelBudget = 4096LL * 4096LL;

// Class code -> red, green, blue of the three model classes.
VANTREL_AI_EXPORT const TaskClassPalette& pruePalette();

// The "prue-fields" task: an eight-band bi-temporal RGBN stack -> class raster, previews
// and field-interior polygons in the workspace; its result document. Invalid samples reach
// the model as 0 through a temporary copy, made only when there are any.
QJsonObject prue(Task& task, const QJsonObject& request, QTemporaryDir& workspace, QElapsedTimer& timer,
                 const TaskCheck& check);

} // namespace Vantrel::AI
