#pragma once

#include "ai/interop/TaskFrame.h"
#include "ai/interop/TaskOutputs.h"
#include "ai/runtime/AiRunControl.h"
#include "ai/runtime/AiSession.h"

#include "vantrel.ai_export.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>

#include <cstdint>
#include <functional>
#include <vector>

class QElapsedTimer;
class QTemporaryDir;

namespace Vantrel::AI {

struct Task;

// Manifest id of the published Sen1Floods11 Prithvi package; the model itself is the
// host's to install.
inline constexpr char kPrithviPackageId[] = "ibm-nasa-prithvi-eo2-300m-tl-sen1floods11";

inline constexpr std::int32_t kPrithviTile = 224;
inline constexpr std::int32_t kPrithviStep = 192;
inline constexpr std::int32_t kPrithviChannels = 6;
inline constexpr std::int64_t kPrithviPixelBudget = 4096LL * 4096LL;

// Class code -> red, green, blue: not water, water.
VANTREL_AI_EXPORT const TaskClassPalette& prithviPalette();

// Origins of the 224-pixel tiles along an axis of `length` >= 224 pixels: every 192 pixels
// from 0, the last one flush with the far edge.
VANTREL_AI_EXPORT QList<int> tileOrigins(std::int32_t length);

// What the tile phase sums over the raster: the two logit planes (not water, then water)
// and the coverage count of every pixel, one location entry per tile, the tile count.
struct PrithviTileSums
{
    std::vector<float> logits;
    std::vector<std::int32_t> coverage;
    QJsonArray tileLocations;
    std::int32_t tiles = 0;
};

// The tile phase of the task over six W x H planes (invalid samples already 0): each tile
// and its centre in WGS 84 (through `toWgs84`, an OGRCoordinateTransformationH in
// traditional axis order) run through the session, rows outer. `check` runs before and
// after every run, `tileDone` (optional) gets the completed and total tile counts.
// Internal to the library; exported for its tests and benchmarks.
VANTREL_AI_EXPORT PrithviTileSums runPrithviTiles(const AiSession& session, const QList<QList<float>>& planes,
                                                  int width, int height, const double* geoTransform, void* toWgs84,
                                                  const AiRunControl& control, const TaskCheck& check,
                                                  const std::function<void(int, int)>& tileDone);

// The "prithvi-flood" task: a 6- or 13-band Sentinel-2 L1C raster -> water classes,
// previews and water polygons in the workspace; its result document. Drives its own
// session, since the model also takes each tile's centre in WGS 84.
QJsonObject prithvi(Task& task, const QJsonObject& request, QTemporaryDir& workspace, QElapsedTimer& timer,
                    const TaskCheck& check);

} // namespace Vantrel::AI
