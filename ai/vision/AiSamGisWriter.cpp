#include "ai/vision/AiSamGisWriter.h"

#include "ai/vision/SamGisWriterImpl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <memory>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vantrel::AI {

namespace {

constexpr qint64 kSamGisStagingBytesPerPixel = 17;
constexpr qsizetype kSamGisMaximumPrompt = 4096;
constexpr qint64 kSamGisMaximumObservations = 1000000;

[[noreturn]] void samGisInvalid(const char* message)
{
    throw std::invalid_argument(message);
}

[[noreturn]] void samGisRuntime(const char* message)
{
    throw std::runtime_error(message);
}

struct SamGisSourceCloser
{
    void operator()(void* dataset) const { GDALClose(dataset); }
};

} // namespace

GDALDatasetH samGisCreateStaging(const AiSamGisWriter::Impl& s, const char* name, int gdalType, bool threaded)
{
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    if (!driver)
        samGisRuntime("GeoTIFF driver is unavailable.");
    const QByteArray path = QDir(s.staging->path()).filePath(QString::fromLatin1(name)).toUtf8();
    // Compression threads change neither the compressed blocks nor their order in the file.
    const char* creation[] = {"TILED=YES",       "BLOCKXSIZE=256",   "BLOCKYSIZE=256", "COMPRESS=DEFLATE",
                              "SPARSE_OK=YES",   "BIGTIFF=IF_SAFER", threaded ? "NUM_THREADS=4" : nullptr,
                              nullptr};
    GDALDatasetH ds = GDALCreate(driver, path.constData(), s.window.width, s.window.height, 1, static_cast<GDALDataType>(gdalType),
                                 const_cast<char**>(creation));
    if (!ds)
        samGisRuntime("Cannot create SAM3 staging raster.");
    double transform[6];
    std::copy(s.outputTransform.begin(), s.outputTransform.end(), transform);
    if (GDALSetGeoTransform(ds, transform) != CE_None
        || GDALSetProjection(ds, s.sourceWkt.toUtf8().constData()) != CE_None) {
        GDALClose(ds);
        samGisRuntime("Cannot set SAM3 raster georeferencing.");
    }
    return ds;
}

void samGisWindowIo(GDALDatasetH dataset, bool write, int x, int y, int width, int height, void* buffer, int gdalType)
{
    if (GDALRasterIO(GDALGetRasterBand(dataset, 1), write ? GF_Write : GF_Read, x, y, width, height, buffer, width,
                     height, static_cast<GDALDataType>(gdalType), 0, 0)
        != CE_None)
        samGisRuntime("SAM3 GIS raster I/O failed.");
}

AiSamGisWriter::Impl::Impl(const AiSamGisOptions& copied)
    : options(copied)
    , budget(options.executionOptions, options.cancellationRequested)
{
}

AiSamGisWriter::Impl::~Impl()
{
    table.clear();
    for (GDALDatasetH* ds : {&coverage, &scores, &labels}) {
        if (*ds)
            GDALClose(*ds);
        *ds = nullptr;
    }
    if (stagingListing)
        ::closedir(stagingListing);
    staging.reset();
    if (sourceSrs)
        OSRDestroySpatialReference(sourceSrs);
}

std::int32_t AiSamGisWriter::Impl::root(std::int32_t id)
{
    std::int32_t top = id;
    while (table[std::size_t(top)].parent != top)
        top = table[std::size_t(top)].parent;
    while (table[std::size_t(id)].parent != top) {
        const std::int32_t next = table[std::size_t(id)].parent;
        table[std::size_t(id)].parent = top;
        id = next;
    }
    return top;
}

namespace {

// Adds the sizes of the files listed by an open folder to sum, hidden ones and those in
// subfolders included; a link counts with its target's size, and linked folders are not entered.
void samGisAddStagingBytes(DIR* listing, qint64 limit, qint64& sum)
{
    const int folder = ::dirfd(listing);
    while (const dirent* entry = ::readdir(listing)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        struct stat info;
        if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            const int inner = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (inner < 0)
                continue;
            DIR* innerListing = ::fdopendir(inner);
            if (!innerListing) {
                ::close(inner);
                continue;
            }
            const std::unique_ptr<DIR, int (*)(DIR*)> closer(innerListing, ::closedir);
            samGisAddStagingBytes(innerListing, limit, sum);
            continue;
        }
        if (S_ISLNK(info.st_mode) && (::fstatat(folder, name, &info, 0) != 0 || S_ISDIR(info.st_mode)))
            continue;
        const qint64 size = info.st_size;
        if (size > limit - sum)
            samGisInvalid("SAM3 GIS staging disk budget exceeded.");
        sum += size;
    }
}

} // namespace

void AiSamGisWriter::Impl::checkStagingDisk()
{
    // Runs after every instance that finish writes: the folder stays open between walks, which
    // then cost one system call per file and little more.
    if (!stagingListing) {
        stagingListing = ::opendir(QFile::encodeName(staging->path()).constData());
        if (!stagingListing)
            return;
    } else {
        ::rewinddir(stagingListing);
    }
    qint64 sum = 0;
    samGisAddStagingBytes(stagingListing, options.stagingDiskBudgetBytes, sum);
}

AiSamGisWriter::AiSamGisWriter(const QString& sourcePath, const AiSamGisOptions& options)
{
    auto impl = std::make_unique<Impl>(options);
    Impl& s = *impl;
    const AiSamGisOptions& o = s.options;
    s.sourcePath = QFileInfo(sourcePath).absoluteFilePath();
    if (o.outputDirectory.trimmed().isEmpty())
        samGisInvalid("SAM3 GIS output directory is required.");
    if (!std::isfinite(o.mergeIou) || o.mergeIou <= 0.0 || o.mergeIou > 1.0 || o.minimumMergePixels < 1
        || o.minimumRegionPixels < 1 || o.maximumOutputPixels < 1 || o.stagingDiskBudgetBytes < 1
        || o.exportBufferBytes < 1 || o.maximumObservations < 1 || o.maximumObservations > kSamGisMaximumObservations)
        samGisInvalid("Invalid SAM3 GIS limits.");
    if (o.prompt.size() > kSamGisMaximumPrompt)
        samGisInvalid("SAM3 GIS prompt is too long.");

    s.destination = QDir::cleanPath(QFileInfo(o.outputDirectory).absoluteFilePath());
    const QFileInfo destination(s.destination);
    // A dangling link does not "exist", but a rename over it would still replace it.
    if (destination.exists() || destination.isSymLink() || destination.fileName().isEmpty())
        samGisInvalid("SAM3 GIS destination must be a new directory.");

    GDALAllRegister();
    if (!OGRGetGEOSVersion(nullptr, nullptr, nullptr))
        samGisRuntime("SAM3 GIS output requires GEOS-enabled GDAL. Deploy gdal.dll with geos_c.dll and geos.dll "
                      "before running inference.");
    const std::unique_ptr<void, SamGisSourceCloser> source(
        GDALOpenEx(s.sourcePath.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
    if (!source)
        samGisRuntime("Cannot open SAM3 GIS source.");
    s.rasterWidth = GDALGetRasterXSize(source.get());
    s.rasterHeight = GDALGetRasterYSize(source.get());

    if (o.outputWindow) {
        const AiTileWindow& w = *o.outputWindow;
        if (w.x < 0 || w.y < 0 || w.width < 1 || w.height < 1 || qint64(w.x) + w.width > s.rasterWidth
            || qint64(w.y) + w.height > s.rasterHeight)
            samGisInvalid("SAM3 window is outside the raster.");
        s.window = AiTileWindow{0, 0, w.x, w.y, w.width, w.height};
    } else {
        if (s.rasterWidth < 1 || s.rasterHeight < 1)
            samGisInvalid("SAM3 window is outside the raster.");
        s.window = AiTileWindow{0, 0, 0, 0, static_cast<std::int32_t>(s.rasterWidth),
                                static_cast<std::int32_t>(s.rasterHeight)};
    }
    const qint64 pixels = qint64(s.window.width) * s.window.height;
    if (pixels > o.maximumOutputPixels || pixels > o.stagingDiskBudgetBytes / kSamGisStagingBytesPerPixel)
        samGisInvalid("SAM3 GIS output exceeds its pixel/staging admission limit.");

    double g[6];
    if (GDALGetGeoTransform(source.get(), g) != CE_None)
        samGisRuntime("SAM3 GIS output requires an affine transform.");
    double inverse[6];
    if (!GDALInvGeoTransform(g, inverse))
        samGisInvalid("SAM3 GIS source transform is singular.");
    for (const double v : g) {
        if (!std::isfinite(v))
            samGisInvalid("Nonfinite SAM3 source transform.");
    }
    std::copy(g, g + 6, s.sourceTransform.begin());

    s.sourceWkt = QString::fromUtf8(GDALGetProjectionRef(source.get()));
    if (s.sourceWkt.isEmpty())
        samGisInvalid("SAM3 GIS output requires a source CRS.");
    s.sourceSrs = OSRNewSpatialReference(nullptr);
    const QByteArray wkt = s.sourceWkt.toUtf8();
    const char* text = wkt.constData();
    if (!s.sourceSrs || OSRImportFromWkt(s.sourceSrs, const_cast<char**>(&text)) != OGRERR_NONE)
        samGisRuntime("Cannot parse SAM3 GIS source CRS.");

    s.outputTransform = s.sourceTransform;
    s.outputTransform[0] = g[0] + s.window.x * g[1] + s.window.y * g[2];
    s.outputTransform[3] = g[3] + s.window.x * g[4] + s.window.y * g[5];

    const QString parent = destination.absolutePath();
    if (!QDir().mkpath(parent))
        samGisRuntime("Cannot create SAM3 output parent.");
    // A sibling of the destination, so that publishing is a rename within one folder.
    s.staging = std::make_unique<QTemporaryDir>(QDir(parent).filePath(QStringLiteral(".sam3-XXXXXX")));
    if (!s.staging->isValid())
        samGisRuntime("Cannot create SAM3 staging directory.");
    s.labels = samGisCreateStaging(s, "labels-work.tif", GDT_Int32);
    s.scores = samGisCreateStaging(s, "scores-work.tif", GDT_Float64);
    s.coverage = samGisCreateStaging(s, "coverage-work.tif", GDT_Byte);
    s.table.push_back(SamObservation{0, 0, 1, 0.0});
    s.budget.check();
    m_impl = std::move(impl);
}

AiSamGisWriter::AiSamGisWriter(AiSamGisWriter&& other) noexcept = default;
AiSamGisWriter& AiSamGisWriter::operator=(AiSamGisWriter&& other) noexcept = default;
AiSamGisWriter::~AiSamGisWriter() = default;

SamGisWriterStaging SamGisWriterAccess::staging(const AiSamGisWriter& writer)
{
    AiSamGisWriter::Impl& s = *writer.m_impl;
    SamGisWriterStaging out;
    out.stagingDirectory = s.staging ? s.staging->path() : QString();
    out.destination = s.destination;
    out.window = s.window;
    out.outputGeoTransform = QList<double>(s.outputTransform.begin(), s.outputTransform.end());
    const std::size_t n = std::size_t(s.window.width) * std::size_t(s.window.height);
    if (s.labels && s.scores && s.coverage) {
        // Flushed, so that tools outside the process see what the writer holds.
        for (GDALDatasetH ds : {s.labels, s.scores, s.coverage})
            GDALFlushCache(ds);
        out.labels.resize(n);
        out.scores.resize(n);
        out.coverage.resize(n);
        samGisWindowIo(s.labels, false, 0, 0, s.window.width, s.window.height, out.labels.data(), GDT_Int32);
        samGisWindowIo(s.scores, false, 0, 0, s.window.width, s.window.height, out.scores.data(), GDT_Float64);
        samGisWindowIo(s.coverage, false, 0, 0, s.window.width, s.window.height, out.coverage.data(), GDT_Byte);
    }
    out.observations = s.table;
    out.tilesConsumed = s.tilesConsumed;
    out.skippedTilesConsumed = s.skippedTilesConsumed;
    out.instancesConsumed = s.instancesConsumed;
    out.mergedObservations = s.mergedObservations;
    out.failed = s.failed;
    out.finished = s.finished;
    out.provenance = s.options.provenance;
    return out;
}

} // namespace Vantrel::AI
