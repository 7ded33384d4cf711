#pragma once

// The private state of AiSamGisWriter, shared by its set-up and consume sources.

#include "ai/vision/AiSamGisWriter.h"
#include "ai/vision/SamRasterBudget.h"

#include <QTemporaryDir>

#include <array>
#include <dirent.h>
#include <memory>

typedef void* GDALDatasetH;
typedef void* OGRSpatialReferenceH;

namespace Vantrel::AI {

struct AiSamGisWriter::Impl
{
    Impl(const AiSamGisOptions& options);
    ~Impl();

    AiSamGisOptions options;
    SamRaster::Budget budget;
    QString sourcePath;
    QString destination;
    QString sourceWkt;
    OGRSpatialReferenceH sourceSrs = nullptr;
    qint64 rasterWidth = 0;
    qint64 rasterHeight = 0;
    AiTileWindow window;
    std::array<double, 6> sourceTransform{};
    std::array<double, 6> outputTransform{};
    std::unique_ptr<QTemporaryDir> staging;
    DIR* stagingListing = nullptr;
    GDALDatasetH labels = nullptr;
    GDALDatasetH scores = nullptr;
    GDALDatasetH coverage = nullptr;
    std::vector<SamObservation> table;
    qint64 tilesConsumed = 0;
    qint64 skippedTilesConsumed = 0;
    qint64 instancesConsumed = 0;
    qint64 mergedObservations = 0;
    qint64 geometryRepairs = 0;
    bool failed = false;
    bool finished = false;

    // The set's root, with every record on the way pointed at it.
    std::int32_t root(std::int32_t id);
    // Throws "SAM3 GIS staging disk budget exceeded." once the staging files pass the budget.
    // Keeps the staging folder open between walks (stagingListing).
    void checkStagingDisk();
    void consumeTile(const AiSamTileResult& tile);
};

// Creates a tiled GeoTIFF of the output window in the staging folder; throws on failure.
// Threaded, its blocks are compressed on GDAL's worker threads when written out. Such a dataset
// also decodes on those threads, which makes reading it row by row many times slower: reopen
// it before such reads.
GDALDatasetH samGisCreateStaging(const AiSamGisWriter::Impl& s, const char* name, int gdalType,
                                 bool threaded = false);
// Reads (GF_Read) or writes one window of band 1; throws "SAM3 GIS raster I/O failed.".
void samGisWindowIo(GDALDatasetH dataset, bool write, int x, int y, int width, int height, void* buffer, int gdalType);

} // namespace Vantrel::AI
