#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/imagery/ImageryProviderSession.h"
#include "viewer3d/imagery/ImageryTileCache.h"
#include "viewer3d/streaming/ImageryStreamJob.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QRunnable;

namespace Vantrel3D {

// What one job reads with: readImageryPlan takes its pixels through the open
// provider and the tile cache, and counts and times them into the job.
struct ImageryPlanReadContext {
    ImageryStreamJob* job = nullptr;
    Vantrel::Formats::Common::Gdal::GdalRasterProvider* provider = nullptr;
    // The level the runner selected for the job's plan.
    int overview = -1;
    ImageryTileCache* tileCache = nullptr;
    // Tile cache generation the job was started with.
    std::uint64_t generation = 0;
};

// One read of the imagery raster as RGBA8888, served from and stored into the
// tile cache while the job's generation is current. A failed read is null or
// of another size; it is logged but never cached. Pool thread.
VANTREL_VIEWER3D_EXPORT QImage readImageryPlan(const ImageryPlanReadContext& context, const ImageryDetailPlan& plan);

// The job runner: opens the raster through the session, reads and prepares
// the job's plan (CPU composite, GPU strips or adaptive tiles), calls wake
// after every streamed tile and once when done, and never throws. It drops
// `job` before storing done, so the caller must hold its own reference until
// it has seen done. Pool thread; one job at a time per session.
VANTREL_VIEWER3D_EXPORT void runImageryJob(std::shared_ptr<ImageryStreamJob>& job, const QString& path,
                                           const std::shared_ptr<ImageryTileCache>& tileCache,
                                           std::uint64_t tileCacheGeneration,
                                           const std::shared_ptr<GdalImageryProviderSession>& providerSession,
                                           const std::function<void()>& wake);

// runImageryJob as an auto-deleting runnable owning its arguments, for the
// stream's pool (priority 0). The stream binds wake to a queued tick.
VANTREL_VIEWER3D_EXPORT QRunnable* createImageryJobRunnable(std::shared_ptr<ImageryStreamJob> job, QString path,
                                                            std::shared_ptr<ImageryTileCache> tileCache,
                                                            std::uint64_t tileCacheGeneration,
                                                            std::shared_ptr<GdalImageryProviderSession> providerSession,
                                                            std::function<void()> wake);

} // namespace Vantrel3D
