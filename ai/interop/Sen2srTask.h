#pragma once

#include "ai/interop/TaskFrame.h"
#include "ai/runtime/AiRasterInferenceProgress.h"
#include "ai/runtime/AiRasterInferenceResult.h"
#include "ai/runtime/AiSessionOptions.h"

#include "vantrel.ai_export.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

class QElapsedTimer;
class QTemporaryDir;

namespace Vantrel::AI {

struct Task;

// Manifest id of the published SEN2SRLite RGBN package; the model itself is the host's to
// install.
inline constexpr char kSen2srPackageId[] = "esaopensr-sen2srlite-rgbn-x4";

inline constexpr std::int32_t kSen2srScaleFactor = 4;
inline constexpr std::int32_t kSen2srCoreSize = 96;
inline constexpr std::int32_t kSen2srHalo = 16;
inline constexpr std::int32_t kSen2srInputTile = 128;
inline constexpr std::int32_t kSen2srOutputTile = 512;
inline constexpr std::int32_t kSen2srOutputCrop = 64;
inline constexpr std::int32_t kSen2srMinimumSide = 2;
inline constexpr std::int32_t kSen2srMaximumSide = 32768;
inline constexpr std::int64_t kSen2srMaximumSourcePixels = 2097152;
inline constexpr std::int64_t kSen2srMaximumOutputPixels = 33554432;

// The "sen2sr-super-resolution" task: a four-band RGBN scene enhanced on a 4x grid into
// "enhanced-rgbn.tif", with "source-rgb.tif" and "enhanced-rgb.tif" for comparison.
QJsonObject sen2sr(Task& task, const QJsonObject& request, QTemporaryDir& workspace, QElapsedTimer& timer,
                   const TaskCheck& check);

// Runs the package's model over the source (four Float32 planes of raw DN) in mirrored
// 128-pixel tiles and stitches the 384-pixel output cores. A stop, or a failure inside
// the tile loop while the stop query answers true, returns a record marked cancelled with
// no data. Source, package and size errors throw std::invalid_argument, output errors
// std::runtime_error.
VANTREL_AI_EXPORT AiRasterInferenceResult superResolveRgbn(const QString& packagePath,
                                                           const AiRasterInferenceResult& source,
                                                           const AiSessionOptions& options,
                                                           const std::function<bool()>& stopRequested,
                                                           const AiRasterInferenceProgressCallback& progress);

// Index i of an axis of n >= 2 pixels reflected into 0..n-1 without repeating the edge
// pixel (-1 -> 1, n -> n - 2), any distance outside.
VANTREL_AI_EXPORT std::int64_t sen2srMirrorIndex(std::int64_t index, std::int64_t size) noexcept;

// The display stretch of one band: value at index 2n/100 of the sorted values, and the
// larger of the value at 98n/100 and low + 1. `values` is reordered.
struct Sen2srStretch
{
    double low = 0.0;
    double high = 1.0;
};
VANTREL_AI_EXPORT Sen2srStretch sen2srStretch(float* values, std::int64_t count);

// What writeComparisonDisplay reads of the workflow's state.
struct Sen2srComparisonView
{
    const AiRasterInferenceResult* enhanced = nullptr;
    const AiRasterInferenceResult* source = nullptr;
    QString sourcePreviewPath;
    QString enhancedPreviewPath;
    TaskCheck check;
    // Band-sequential Float32 planes and the pixel count of one plane.
    const float* sourceData = nullptr;
    std::int64_t sourcePlaneSize = 0;
    const float* enhancedData = nullptr;
    std::int64_t enhancedPlaneSize = 0;
    std::array<double, 3> low{};
    std::array<double, 3> high{};
};

// Writes "enhanced-rgb.tif" (enhanced values x 10,000) when `enhanced` is set, else
// "source-rgb.tif": red, green, blue stretched to bytes and alpha 255.
VANTREL_AI_EXPORT void writeComparisonDisplay(const Sen2srComparisonView& view, bool enhanced);

// Test seam (TaskTestSeam): asked before the task's own stop query; true stops the run.
void setSen2srStopHook(std::function<bool()> hook);

} // namespace Vantrel::AI
