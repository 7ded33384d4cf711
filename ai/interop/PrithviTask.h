#pragma once

#include "ai/interop/TaskFrame.h"
#include "ai/interop/TaskOutputs.h"

#include "vantrel.ai_export.h"

#include <QJsonObject>
#include <QList>

#include <cstdint>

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

// The "prithvi-flood" task: a 6- or 13-band Sentinel-2 L1C raster -> water classes,
// previews and water polygons in the workspace; its result document. Drives its own
// session, since the model also takes each tile's centre in WGS 84.
QJsonObject prithvi(Task& task, const QJsonObject& request, QTemporaryDir& workspace, QElapsedTimer& timer,
                    const TaskCheck& check);

} // namespace Vantrel::AI
