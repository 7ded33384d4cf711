#pragma once

#include "ai/interop/TaskFrame.h"
#include "ai/runtime/AiRasterInferenceResult.h"

#include "vantrel.ai_export.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>

namespace Vantrel::AI {

struct Task;

// Red, green and blue of each class code, in code order; only the low byte of each is written.
using TaskClassPalette = QList<std::array<std::int32_t, 3>>;

inline constexpr std::int64_t kTaskPolygonBudget = 1000000;
inline constexpr int kTaskMaximumClassCount = 9;

// The files the task workflows leave in their workspace. They run on the task's worker,
// throw std::runtime_error with the task's messages (also "AI task cancelled." and "AI task
// deadline exceeded." from the run check) and may leave a partly written file behind, which
// goes with the workspace. Internal to the library; exported for its tests and benchmarks.

// Polygons (4-connected) of the labels that pass the filter (negative: every label above 0,
// else exactly that label) into a new GeoPackage layer with the label in `idFieldName`
// (64-bit) and, when className is not null, the same "class_name" on every feature. Sets the
// task's stage to 90 "Creating polygons". Returns the polygon count.
VANTREL_AI_EXPORT std::int64_t polygonizeLabelRaster(const AiRasterInferenceResult& grid, const QByteArray& labels,
                                                     const QString& outputPath, Task& task, TaskCheck check,
                                                     const char* idFieldName, const char* layerName,
                                                     const char* className, std::int32_t labelFilter);

// Polygons of band 1 of the class raster where band 4 (alpha) of the mask raster is not 0,
// into the layer "classes" (integer "class_id") of a new GeoPackage. Returns the count.
VANTREL_AI_EXPORT std::int64_t polygonizeClassRaster(const QString& classRasterPath, const QString& maskRasterPath,
                                                     const QString& outputPath, TaskCheck check);

// An RGBA GeoTIFF of the grid's Int32 class codes (-1 transparent); returns the pixel count
// of each class 0 .. classCount - 1.
VANTREL_AI_EXPORT QJsonArray writeClassificationPreview(const AiRasterInferenceResult& grid, const QString& outputPath,
                                                        TaskCheck check, const TaskClassPalette& palette,
                                                        int classCount);

// An RGBA GeoTIFF of planes 0..2 stretched from their 2nd to 98th percentile over the valid
// pixels, with the validity mask (0 invalid) as alpha.
VANTREL_AI_EXPORT void writeFloodSourcePreview(const AiRasterInferenceResult& grid, const QList<QList<float>>& bands,
                                               const QByteArray& validityMask, const QString& outputPath,
                                               TaskCheck check);

// The files a class-raster task wrote; an empty sourcePreview was not written.
struct ClassTaskFiles
{
    QString raster;
    QString preview;
    QString sourcePreview;
    QString vector;
    QString source;
};

// The result document of a class-raster task ("schemaVersion" "1.0"): its files, the class
// grid's system, transform, size and provider, and its counts. Tasks add their own keys.
VANTREL_AI_EXPORT QJsonObject classTaskDocument(const QString& task, const ClassTaskFiles& files,
                                                const AiRasterInferenceResult& grid, const QJsonArray& classPixels,
                                                std::int64_t polygons, int tiles, qint64 elapsedMilliseconds,
                                                const QJsonObject& provenance);

// A JSON array of the values, in order.
VANTREL_AI_EXPORT QJsonArray jsonNumbers(const QList<double>& values);

} // namespace Vantrel::AI
