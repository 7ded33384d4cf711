#pragma once

#include "ai/runtime/AiSamRasterOptions.h"
#include "ai/runtime/AiTileWindow.h"

#include "vantrel.ai_export.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

typedef void* GDALDatasetH;

namespace Vantrel::AI {

namespace SamRaster {
class Budget;
}

// A raster window as 8-bit RGB with per-pixel validity, ready for the SAM3 resize.
struct VANTREL_AI_EXPORT SamPreparedRaster
{
    int width = 0;
    int height = 0;
    // width x height x 3 bytes, rows top to bottom, R G B interleaved.
    QByteArray rgb;
    // width x height bytes, 1 valid, 0 invalid.
    QByteArray validity;
    // The window's six affine coefficients; empty when the raster has none.
    QList<double> geoTransform;
    QString projectionWkt;
    AiTileWindow window;
    qint64 validPixelCount = 0;
    // Host working-buffer estimate of the window.
    qint64 workingBytes = 0;
};

// Fixed sizes of the text profile.
inline constexpr int kSamModelSide = 1008;
inline constexpr int kSamMaskSide = 288;
inline constexpr qint64 kSamPixelTensorBytes = 3LL * 1008 * 1008 * 4;
inline constexpr int kSamMaximumWindowSide = 32768;

// Reads a window of a GDAL raster as RGB bytes and validity (masks, alpha bands, NaN), with
// display ranges for data that is not 8-bit. The two reserves are the caller's share of the
// working-buffer estimate. Throws std::invalid_argument, or AiInferenceInterrupted from the budget.
VANTREL_AI_EXPORT SamPreparedRaster prepareSamRaster(const QString& path, qint64 pixelLimit,
                                                     const AiSamRasterOptions& options,
                                                     const SamRaster::Budget* budget, qint64 firstReserve,
                                                     qint64 secondReserve);

// The options' window (or the whole raster), which must lie inside the dataset.
VANTREL_AI_EXPORT AiTileWindow resolveSamWindow(GDALDatasetH dataset, const AiSamRasterOptions& options);

// One axis of the antialiased resize to 1008: per output its first input and integer weights
// scaled by 2^precision. Internal; exported for tests.
struct VANTREL_AI_EXPORT SamResizeWeights
{
    int precision = 0;
    std::vector<int> first;
    std::vector<std::vector<qint64>> weights;
};
VANTREL_AI_EXPORT SamResizeWeights samResizeWeights(int inputLength);

// The vision encoder's "pixel_values": 3 x 1008 x 1008 float32 planes R, G, B, in -1..1,
// computed in integer arithmetic so that equal input gives equal bits everywhere. The progress
// check (may be empty) runs every 32 rows of each pass.
VANTREL_AI_EXPORT QByteArray samPixelValues(const SamPreparedRaster& raster, const std::function<void()>& progress);

// 288 x 288 bytes: 0 where any window pixel under the cell is invalid, else 1.
VANTREL_AI_EXPORT QByteArray samValidityGrid(const SamPreparedRaster& raster, const SamRaster::Budget& budget);

} // namespace Vantrel::AI
