#pragma once

#include "ai/runtime/AiSamGisOptions.h"
#include "ai/runtime/AiSamGisResult.h"
#include "ai/runtime/AiSamTiledSummary.h"
#include "ai/runtime/AiSamTileResult.h"
#include "ai/runtime/AiSamTrackerResult.h"
#include "ai/runtime/AiTileWindow.h"

#include "vantrel.ai_export.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Vantrel::AI {

// One kept instance of one tile; observations found to be one object are united. A root has
// itself as parent, and a parent's id is never above its child's, so a set's id is its lowest.
struct SamObservation
{
    std::int32_t parent = 0;
    qint64 pixelCount = 0;
    qint64 observations = 0;
    double scoreMax = 0.0;
};

// Streams SAM3 tile and tracker results into the staging state of one GIS product: label,
// score and coverage rasters of the output window in a hidden staging folder beside the
// destination, and the table of observations. Overlapping tiles' observations of one object
// are merged. Budgeted by pixels, staging bytes, working memory, time and cancellation. Any
// exception out of consume leaves the writer failed. One thread at a time. Move-only; a
// moved-from writer may only be destroyed or assigned to.
class VANTREL_AI_EXPORT AiSamGisWriter
{
public:
    AiSamGisWriter(const QString& sourcePath, const AiSamGisOptions& options);
    AiSamGisWriter(AiSamGisWriter&& other) noexcept;
    AiSamGisWriter& operator=(AiSamGisWriter&& other) noexcept;
    AiSamGisWriter(const AiSamGisWriter&) = delete;
    AiSamGisWriter& operator=(const AiSamGisWriter&) = delete;
    ~AiSamGisWriter();

    // A text tile, in any tile order.
    void consume(const AiSamTileResult& tile);
    // The selected tracker mask, as one tile with one instance.
    void consume(const AiSamTrackerResult& tracker);
    // Publishes the product ("instances.tif", "instances.gpkg", "manifest.json") by renaming the
    // staging folder to the destination, all at once or not at all. The summary must describe
    // exactly what was consumed. Any exception leaves the writer failed and no destination.
    AiSamGisResult finish(const AiSamTiledSummary& summary);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;

    friend struct SamGisWriterAccess;
};

// The writer's staging state, read back whole after flushing the staging rasters to disk.
// Internal; exported for tests.
struct VANTREL_AI_EXPORT SamGisWriterStaging
{
    QString stagingDirectory;
    QString destination;
    AiTileWindow window;
    QList<double> outputGeoTransform;
    std::vector<std::int32_t> labels;
    std::vector<double> scores;
    std::vector<std::uint8_t> coverage;
    std::vector<SamObservation> observations;
    qint64 tilesConsumed = 0;
    qint64 skippedTilesConsumed = 0;
    qint64 instancesConsumed = 0;
    qint64 mergedObservations = 0;
    bool failed = false;
    bool finished = false;
    QJsonObject provenance;
};

struct VANTREL_AI_EXPORT SamGisWriterAccess
{
    static SamGisWriterStaging staging(const AiSamGisWriter& writer);
    // Runs, when set, right before finish renames the staging folder; for tests of a racing peer.
    static std::function<void()>& beforePublish();
    // Runs, when set, with the GeoPackage once its "parts" layer is indexed; for tests of repair.
    static std::function<void(void*)>& beforeGathering();
};

} // namespace Vantrel::AI
