#pragma once

#include "ai/interop/TaskFrame.h"
#include "ai/runtime/AiTensor.h"

#include "vantrel.ai_export.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <cstdint>

class QElapsedTimer;
class QTemporaryDir;

namespace Vantrel::AI {

struct Task;

// Manifest id of the published GeoAI USA Mask R-CNN building package; the model itself is
// the host's to install.
inline constexpr char kGeoAiUsaPackageId[] = "geoai-usa-maskrcnn-buildings";

inline constexpr std::int32_t kMaskRcnnTileSize = 512;
inline constexpr std::int32_t kMaskRcnnTileStride = 384;
inline constexpr std::int64_t kMaskRcnnMaximumDetections = 1000;
inline constexpr double kMaskRcnnMaskThreshold = 0.5;
inline constexpr double kMaskRcnnNmsIouThreshold = 0.5;
inline constexpr std::int64_t kMaskRcnnMinimumMaskPixels = 16;
inline constexpr std::int64_t kBuildingCandidateLimit = 100000;
inline constexpr std::int64_t kBuildingCandidateMaskBytes = 536870912;

// One accepted detection in raster pixels, with the 0/1 mask of its window (row-major).
struct BuildingCandidate
{
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
    double score = 0.0;
    std::int32_t column = 0;
    std::int32_t row = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    QByteArray mask;
};

// Candidates of the tiles so far and the bytes their windows hold.
struct BuildingCandidates
{
    QList<BuildingCandidate> list;
    std::int64_t maskBytes = 0;
};

// The "geoai-usa-buildings" task: tiled Mask R-CNN instances merged into one instance
// raster, polygons in the workspace's "buildings.gpkg"; its result document.
QJsonObject geoAiUsa(Task& task, const QJsonObject& request, QTemporaryDir& workspace, QElapsedTimer& timer,
                     const TaskCheck& check);

// The steps of geoAiUsa, internal to the library; exported for its tests.

// Tile origins along one axis: 0, 384, ... while a tile ends inside, then the flush last one.
VANTREL_AI_EXPORT QList<std::int32_t> maskRcnnTileOrigins(std::int32_t extent);

// Checks one tile's outputs and adds its accepted detections. The tile starts at (x, y)
// and covers tileWidth x tileHeight raster pixels.
VANTREL_AI_EXPORT void addMaskRcnnCandidates(const QList<AiTensor>& outputs, std::int32_t x, std::int32_t y,
                                             std::int32_t tileWidth, std::int32_t tileHeight, double threshold,
                                             const TaskCheck& check, BuildingCandidates& candidates);

// Highest score first (stable), then class-agnostic suppression at IoU above 0.5.
VANTREL_AI_EXPORT QList<BuildingCandidate> suppressBuildingCandidates(QList<BuildingCandidate> candidates,
                                                                      const TaskCheck& check);

// Writes ids 1, 2, ... into the unclaimed window pixels of each kept candidate with at least
// 16 of them; `labels` is width x height Int32. Returns the number of ids written.
VANTREL_AI_EXPORT std::int32_t mergeBuildingInstances(const QList<BuildingCandidate>& kept, std::int32_t width,
                                                      std::int32_t height, const TaskCheck& check,
                                                      QByteArray& labels);

} // namespace Vantrel::AI
