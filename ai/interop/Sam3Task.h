#pragma once

#include "ai/interop/TaskFrame.h"
#include "ai/runtime/AiSamRasterOptions.h"
#include "ai/runtime/AiSessionOptions.h"

#include "vantrel.ai_export.h"

#include <QJsonObject>

#include <cstdint>
#include <mutex>

class QElapsedTimer;
class QTemporaryDir;

namespace Vantrel::AI {

struct Task;

inline constexpr std::int64_t kSam3TaskPixelBudget = 16777216;
inline constexpr std::int64_t kSam3BundleManifestMaximumBytes = 1048576;
inline constexpr std::int32_t kSam3TaskIntraOpThreads = 8;
inline constexpr std::int32_t kSam3TaskTileSize = 512;
inline constexpr std::int32_t kSam3TaskTileOverlap = 96;
inline constexpr std::int32_t kSam3TaskInstancesPerTile = 200;

// The "sam3-text" and "sam3-tracker" tasks: waits for the process's SAM3 slot, segments
// the raster (or its window) with the bundle and publishes a draft GIS product under the
// workspace's "result"; returns the result document.
QJsonObject sam3(Task& task, const QJsonObject& request, QTemporaryDir& workspace, QElapsedTimer& timer,
                 const TaskCheck& check);

// Lets one SAM3 task work at a time; waiting tasks poll it with try_lock.
std::mutex& sam3TaskSlot();

// Internal to the library; exported for its tests and benchmark.

// Provider, "intraOpThreads" (8 when absent) and one inter-op thread: the options both
// SAM3 sessions are opened with (a session does not report them back).
VANTREL_AI_EXPORT AiSessionOptions sam3TaskSessionOptions(const QJsonObject& request);

// "bands", "minimums"/"maximums" and "window" of a request for a source of the given size
// and band count. Throws std::runtime_error with the task's messages.
VANTREL_AI_EXPORT AiSamRasterOptions sam3TaskRasterOptions(const QJsonObject& request, int width, int height,
                                                           int bandCount);

} // namespace Vantrel::AI
