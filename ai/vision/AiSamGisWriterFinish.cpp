#include "ai/vision/AiSamGisWriter.h"

#include "ai/vision/SamGisWriterImpl.h"
#include "core/foundation/serialization/JsonText.h"
#include "core/foundation/serialization/SavedFile.h"
#include "core/foundation/serialization/SqlIdentifier.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <cpl_error.h>
#include <gdal.h>
#include <gdal_alg.h>
#include <gdal_priv.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <future>
#include <memory>
#include <stdexcept>
#include <vector>

namespace Vantrel::AI {

namespace {

constexpr qint64 kSamFinishBytesPerObservation = 256;
constexpr qint64 kSamFinishMaximumBlockSide = 256;
constexpr qint64 kSamFinishEmptyMultiPolygonBytes = 9;
const char* const kSamFinishLabelLayout = "-1 invalid/unprocessed; 0 background; positive instance_id";

[[noreturn]] void samFinishInvalid(const char* message)
{
    throw std::invalid_argument(message);
}

[[noreturn]] void samFinishRuntime(const char* message)
{
    throw std::runtime_error(message);
}

struct SamFinishDatasetCloser
{
    void operator()(void* dataset) const { GDALClose(dataset); }
};
struct SamFinishFeatureDestroyer
{
    void operator()(void* feature) const { OGR_F_Destroy(static_cast<OGRFeatureH>(feature)); }
};
struct SamFinishGeometryDestroyer
{
    void operator()(void* geometry) const { OGR_G_DestroyGeometry(static_cast<OGRGeometryH>(geometry)); }
};
// A result set of GDALDatasetExecuteSQL, handed back to its dataset.
struct SamFinishResultSet
{
    explicit SamFinishResultSet(GDALDatasetH owner) : dataset(owner) {}
    SamFinishResultSet(const SamFinishResultSet&) = delete;
    SamFinishResultSet& operator=(const SamFinishResultSet&) = delete;
    ~SamFinishResultSet() { release(); }
    void release()
    {
        if (layer)
            GDALDatasetReleaseResultSet(dataset, layer);
        layer = nullptr;
    }

    GDALDatasetH dataset;
    OGRLayerH layer = nullptr;
};
using SamFinishDataset = std::unique_ptr<void, SamFinishDatasetCloser>;
using SamFinishFeature = std::unique_ptr<void, SamFinishFeatureDestroyer>;
using SamFinishGeometry = std::unique_ptr<void, SamFinishGeometryDestroyer>;

// GDAL 3.6's GDALClose reports nothing; a failure shows on the error channel.
void samFinishClose(GDALDatasetH& dataset)
{
    if (!dataset)
        return;
    CPLErrorReset();
    GDALClose(dataset);
    dataset = nullptr;
    if (CPLGetLastErrorType() >= CE_Failure)
        samFinishRuntime("Cannot close SAM3 GIS dataset.");
}

void samFinishClose(SamFinishDataset& dataset)
{
    GDALDatasetH raw = dataset.release();
    samFinishClose(raw);
}

void samFinishSql(GDALDatasetH dataset, const char* sql)
{
    CPLErrorReset();
    if (OGRLayerH result = GDALDatasetExecuteSQL(dataset, sql, nullptr, nullptr))
        GDALDatasetReleaseResultSet(dataset, result);
    if (CPLGetLastErrorType() >= CE_Failure)
        samFinishRuntime("SAM3 GeoPackage SQL failed.");
}

void samFinishField(OGRLayerH layer, const char* name, OGRFieldType type)
{
    OGRFieldDefnH field = OGR_Fld_Create(name, type);
    if (!field)
        samFinishRuntime("Cannot create SAM3 GIS attribute.");
    const OGRErr error = OGR_L_CreateField(layer, field, TRUE);
    OGR_Fld_Destroy(field);
    if (error != OGRERR_NONE)
        samFinishRuntime("Cannot create SAM3 GIS attribute.");
}

// Keeps the polygons of a repair result, walking collections in order; lines and points go.
void samFinishKeepPolygons(OGRGeometryH geometry, OGRGeometryH target, int& kept)
{
    const OGRwkbGeometryType type = wkbFlatten(OGR_G_GetGeometryType(geometry));
    if (type == wkbPolygon) {
        if (OGR_G_AddGeometry(target, geometry) != OGRERR_NONE)
            samFinishRuntime("Cannot retain repaired SAM3 polygon.");
        ++kept;
    } else if (type == wkbMultiPolygon || type == wkbGeometryCollection) {
        const int count = OGR_G_GetGeometryCount(geometry);
        for (int i = 0; i < count; ++i)
            samFinishKeepPolygons(OGR_G_GetGeometryRef(geometry, i), target, kept);
    }
}

struct SamFinishProgress
{
    const SamRaster::Budget* budget = nullptr;
    std::exception_ptr kept;
};

int CPL_STDCALL samFinishProgress(double, const char*, void* data)
{
    auto* progress = static_cast<SamFinishProgress*>(data);
    try {
        progress->budget->check();
        return TRUE;
    } catch (...) {
        progress->kept = std::current_exception();
        return FALSE;
    }
}

// Drops from GDAL's cache, unwritten, the blocks of band 1 whose last pixel lies in the window
// just read. Windows are read row by row, so no later window reads those blocks again; the
// raster is deleted unread, and the next blocks allocated take the freed memory instead of
// fresh pages.
void samFinishDropReadBlocks(GDALDatasetH dataset, int x, int y, int width, int height)
{
    GDALRasterBand* band = GDALRasterBand::FromHandle(GDALGetRasterBand(dataset, 1));
    int blockWidth = 0;
    int blockHeight = 0;
    band->GetBlockSize(&blockWidth, &blockHeight);
    const int rasterWidth = band->GetXSize();
    const int rasterHeight = band->GetYSize();
    for (int by = y / blockHeight; by <= (y + height - 1) / blockHeight; ++by) {
        const int lastRow = std::min((by + 1) * blockHeight, rasterHeight) - 1;
        if (lastRow >= y + height)
            continue;
        for (int bx = x / blockWidth; bx <= (x + width - 1) / blockWidth; ++bx) {
            const int lastColumn = std::min((bx + 1) * blockWidth, rasterWidth) - 1;
            if (lastColumn < x + width)
                band->FlushBlock(bx, by, FALSE);
        }
    }
}

QString samFinishModelString(const QJsonObject& provenance, const char* key)
{
    const QJsonValue value = provenance.value(QStringLiteral("model")).toObject().value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

} // namespace

std::function<void()>& SamGisWriterAccess::beforePublish()
{
    static std::function<void()> hook;
    return hook;
}

std::function<void(void*)>& SamGisWriterAccess::beforeGathering()
{
    static std::function<void(void*)> hook;
    return hook;
}

AiSamGisResult AiSamGisWriter::finish(const AiSamTiledSummary& summary)
{
    Impl& s = *m_impl;
    try {
        // 1-3: a writable writer, within budget, and a summary of exactly what was consumed.
        if (s.failed || s.finished)
            samFinishInvalid("SAM3 GIS writer cannot finish.");
        s.budget.check();
        if (!summary.completed || summary.cancelled || summary.deadlineExceeded || summary.observationLimitReached
            || summary.plannedTiles != s.tilesConsumed || summary.processedTiles != s.tilesConsumed
            || summary.skippedTiles != s.skippedTilesConsumed || summary.observations != s.instancesConsumed
            || summary.width != s.rasterWidth || summary.height != s.rasterHeight)
            samFinishInvalid("Incomplete or inconsistent SAM3 inference cannot publish GIS outputs.");

        // 4: what is left of the working budget after the observation table.
        const qint64 tableSize = qint64(s.table.size());
        const qint64 workingBytes = s.options.executionOptions.workingBufferBytes;
        const qint64 remaining = tableSize > (workingBytes - 5) / kSamFinishBytesPerObservation
            ? -1
            : workingBytes - kSamFinishBytesPerObservation * tableSize;
        if (remaining < 5)
            samFinishInvalid("SAM3 GIS finalization exceeds its metadata/buffer budget.");
        const int side = int(std::min<qint64>(qint64(std::floor(std::sqrt(double(remaining / 5)))),
                                              kSamFinishMaximumBlockSide));
        const qint64 geometryBudget = std::min<qint64>(s.options.exportBufferBytes, remaining / 3);

        // 5: instance ids in ascending order of their set's root.
        std::vector<std::int32_t> idMap(s.table.size(), 0);
        std::vector<std::int32_t> roots{0};
        for (std::int32_t i = 1; i < std::int32_t(tableSize); ++i) {
            if (s.root(i) == i && s.table[std::size_t(i)].pixelCount >= s.options.minimumRegionPixels) {
                idMap[std::size_t(i)] = std::int32_t(roots.size());
                roots.push_back(i);
            }
        }
        for (std::int32_t i = 1; i < std::int32_t(tableSize); ++i)
            idMap[std::size_t(i)] = idMap[std::size_t(s.root(i))];
        const std::int32_t instanceEnd = std::int32_t(roots.size());

        // 6: the final label raster.
        const QDir staging(s.staging->path());
        GDALDatasetH rasterHandle = samGisCreateStaging(s, "instances.tif", GDT_Int32, true);
        SamFinishDataset raster(rasterHandle);
        if (GDALSetRasterNoDataValue(GDALGetRasterBand(rasterHandle, 1), -1.0) != CE_None)
            samFinishRuntime("Cannot set SAM3 output NoData.");
        const QByteArray provenanceText =
            Core::Serialization::JsonText::write(QJsonDocument(s.options.provenance), QJsonDocument::Compact);
        const QByteArray promptText = s.options.prompt.toUtf8();
        if (GDALSetMetadataItem(rasterHandle, "VANTREL_PROVENANCE", provenanceText.constData(), nullptr) != CE_None
            || GDALSetMetadataItem(rasterHandle, "SAM3_PROMPT", promptText.constData(), nullptr) != CE_None
            || GDALSetMetadataItem(rasterHandle, "SAM3_LABEL_LAYOUT", kSamFinishLabelLayout, nullptr) != CE_None)
            samFinishRuntime("Cannot write SAM3 raster metadata.");

        // 7: block pass, S x S labels and mask bytes at a time.
        std::vector<qint64> pixelCounts(std::size_t(instanceEnd), 0);
        qint64 foreground = 0;
        std::vector<std::int32_t> labels(std::size_t(side) * std::size_t(side));
        std::vector<std::uint8_t> mask(labels.size());
        for (int y = 0; y < s.window.height; y += side) {
            const int h = std::min(side, s.window.height - y);
            for (int x = 0; x < s.window.width; x += side) {
                const int w = std::min(side, s.window.width - x);
                s.budget.check();
                samGisWindowIo(s.labels, false, x, y, w, h, labels.data(), GDT_Int32);
                samFinishDropReadBlocks(s.labels, x, y, w, h);
                samGisWindowIo(s.coverage, false, x, y, w, h, mask.data(), GDT_Byte);
                const std::size_t n = std::size_t(w) * std::size_t(h);
                for (std::size_t i = 0; i < n; ++i) {
                    const std::uint8_t c = mask[i];
                    if (c == 0)
                        samFinishInvalid("Completed SAM3 job left an uncovered output pixel.");
                    std::int32_t value = -1;
                    if (c == 1) {
                        const std::int32_t label = labels[i];
                        // A staging label outside the table would read past the id map.
                        if (label >= tableSize)
                            samFinishRuntime("SAM3 output pixel accounting differs.");
                        value = label > 0 ? idMap[std::size_t(label)] : 0;
                    }
                    labels[i] = value;
                    mask[i] = value > 0 ? 1 : 0;
                    if (value > 0) {
                        ++pixelCounts[std::size_t(value)];
                        ++foreground;
                    }
                }
                samGisWindowIo(rasterHandle, true, x, y, w, h, labels.data(), GDT_Int32);
                samGisWindowIo(s.coverage, true, x, y, w, h, mask.data(), GDT_Byte);
                s.budget.check();
                s.checkStagingDisk();
            }
        }
        labels = {};
        mask = {};

        // 8-10
        for (std::int32_t j = 1; j < instanceEnd; ++j) {
            if (pixelCounts[std::size_t(j)] != s.table[std::size_t(roots[std::size_t(j)])].pixelCount)
                samFinishRuntime("SAM3 output pixel accounting differs.");
        }
        // Both working rasters are deleted right after closing: their cached blocks are dropped
        // rather than compressed into files that nobody reads.
        for (GDALDatasetH ds : {s.labels, s.scores})
            GDALDataset::FromHandle(ds)->MarkSuppressOnClose();
        samFinishClose(s.labels);
        samFinishClose(s.scores);
        QFile::remove(staging.filePath(QStringLiteral("labels-work.tif")));
        QFile::remove(staging.filePath(QStringLiteral("scores-work.tif")));
        {
            // The label raster compresses its blocks on worker threads, the coverage on a thread
            // of its own meanwhile (or afterwards, when no thread can be started). GDAL keeps its
            // error state per thread.
            const auto flush = [](GDALDatasetH ds) {
                CPLErrorReset();
                GDALFlushCache(ds);
                return CPLGetLastErrorType() < CE_Failure;
            };
            std::future<bool> coverageFlushed =
                std::async(std::launch::async | std::launch::deferred, flush, s.coverage);
            const bool rasterFlushed = flush(rasterHandle);
            if (!coverageFlushed.get() || !rasterFlushed)
                samFinishRuntime("Cannot flush SAM3 label output.");
        }
        // Written out in full, the label raster is read again without its compression threads.
        const QByteArray rasterPath = staging.filePath(QStringLiteral("instances.tif")).toUtf8();
        samFinishClose(raster);
        const char* const geoTiff[] = {"GTiff", nullptr};
        raster.reset(GDALOpenEx(rasterPath.constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, geoTiff, nullptr, nullptr));
        rasterHandle = raster.get();
        if (!rasterHandle)
            samFinishRuntime("Cannot reopen SAM3 label output.");

        // 11-12: the GeoPackage and its working layer of polygon parts.
        GDALDriverH gpkgDriver = GDALGetDriverByName("GPKG");
        if (!gpkgDriver)
            samFinishRuntime("GeoPackage driver is unavailable.");
        const QByteArray gpkgPath = staging.filePath(QStringLiteral("instances.gpkg")).toUtf8();
        SamFinishDataset vector(GDALCreate(gpkgDriver, gpkgPath.constData(), 0, 0, 0, GDT_Unknown, nullptr));
        if (!vector)
            samFinishRuntime("Cannot create SAM3 GeoPackage.");
        GDALDatasetH gpkg = vector.get();
        const char* partsOptions[] = {"SPATIAL_INDEX=NO", nullptr};
        OGRLayerH parts =
            GDALDatasetCreateLayer(gpkg, "parts", s.sourceSrs, wkbPolygon, const_cast<char**>(partsOptions));
        if (!parts)
            samFinishRuntime("Cannot create polygonization layer.");
        samFinishField(parts, "instance_id", OFTInteger);

        // 13-16: 4-connected regions of the foreground, one transaction.
        if (GDALDatasetStartTransaction(gpkg, FALSE) != OGRERR_NONE)
            samFinishRuntime("Cannot start SAM3 polygon transaction.");
        SamFinishProgress progress{&s.budget, nullptr};
        const CPLErr polygonized = GDALPolygonize(GDALGetRasterBand(rasterHandle, 1), GDALGetRasterBand(s.coverage, 1),
                                                  parts, 0, nullptr, samFinishProgress, &progress);
        if (progress.kept)
            std::rethrow_exception(progress.kept);
        if (polygonized != CE_None)
            samFinishRuntime("SAM3 mask polygonization failed.");
        if (GDALDatasetCommitTransaction(gpkg) != OGRERR_NONE)
            samFinishRuntime("Cannot commit SAM3 polygon transaction.");
        s.budget.check();

        // 17-19
        samFinishSql(gpkg, "CREATE INDEX parts_instance_id ON parts(instance_id)");
        if (const std::function<void(void*)>& hook = SamGisWriterAccess::beforeGathering())
            hook(gpkg);
        // The parts are read in one pass, in instance order and, within an instance, in the order
        // they were written: one query instead of one per instance, one instance held at a time.
        SamFinishResultSet partsInOrder(gpkg);
        int partsInstanceField = -1;
        if (instanceEnd > 1) {
            const QByteArray fid = OGR_L_GetFIDColumn(parts);
            const QByteArray sql = "SELECT " + Core::Serialization::quotedSqlIdentifier(OGR_L_GetGeometryColumn(parts))
                + ", instance_id FROM parts WHERE instance_id BETWEEN 1 AND " + QByteArray::number(instanceEnd - 1)
                + " ORDER BY instance_id, " + Core::Serialization::quotedSqlIdentifier(fid);
            partsInOrder.layer = GDALDatasetExecuteSQL(gpkg, sql.constData(), nullptr, nullptr);
            if (!partsInOrder.layer || fid.isEmpty())
                samFinishRuntime("Cannot filter SAM3 polygon parts.");
            partsInstanceField = OGR_FD_GetFieldIndex(OGR_L_GetLayerDefn(partsInOrder.layer), "instance_id");
            if (partsInstanceField < 0)
                samFinishRuntime("Cannot filter SAM3 polygon parts.");
        }
        SamFinishFeature pending(instanceEnd > 1 ? OGR_L_GetNextFeature(partsInOrder.layer) : nullptr);
        OGRLayerH instances = GDALDatasetCreateLayer(gpkg, "instances", s.sourceSrs, wkbMultiPolygon, nullptr);
        if (!instances)
            samFinishRuntime("Cannot create SAM3 instances layer.");
        samFinishField(instances, "instance_id", OFTInteger);
        samFinishField(instances, "score_max", OFTReal);
        samFinishField(instances, "observations", OFTInteger64);
        samFinishField(instances, "pixel_count", OFTInteger64);
        samFinishField(instances, "area_crs2", OFTReal);
        samFinishField(instances, "prompt", OFTString);
        samFinishField(instances, "model_id", OFTString);
        samFinishField(instances, "revision", OFTString);
        if (GDALDatasetStartTransaction(gpkg, FALSE) != OGRERR_NONE)
            samFinishRuntime("Cannot start SAM3 instance transaction.");

        // 20: one multipolygon per instance, gathered within the geometry budget.
        const bool geographic = OSRIsGeographic(s.sourceSrs) != 0;
        const QByteArray modelId = samFinishModelString(s.options.provenance, "id").toUtf8();
        const QByteArray revision = samFinishModelString(s.options.provenance, "revision").toUtf8();
        OGRFeatureDefnH instanceDefinition = OGR_L_GetLayerDefn(instances);
        for (std::int32_t j = 1; j < instanceEnd; ++j) {
            s.budget.check();
            SamFinishGeometry multi(OGR_G_CreateGeometry(wkbMultiPolygon));
            if (!multi)
                samFinishRuntime("Cannot create SAM3 multipolygon.");
            qint64 used = kSamFinishEmptyMultiPolygonBytes;
            int gathered = 0;
            for (; pending && OGR_F_GetFieldAsInteger(static_cast<OGRFeatureH>(pending.get()), partsInstanceField) == j;
                 pending.reset(OGR_L_GetNextFeature(partsInOrder.layer))) {
                s.budget.check();
                OGRGeometryH geometry = OGR_F_StealGeometry(static_cast<OGRFeatureH>(pending.get()));
                if (!geometry)
                    samFinishRuntime("Missing SAM3 polygon geometry.");
                SamFinishGeometry part(geometry);
                const qint64 size = OGR_G_WkbSize(geometry);
                if (size > geometryBudget - std::min(geometryBudget, used))
                    samFinishInvalid("SAM3 instance geometry budget exceeded.");
                if (OGR_G_AddGeometryDirectly(multi.get(), geometry) != OGRERR_NONE)
                    samFinishRuntime("Cannot collect SAM3 polygon parts.");
                part.release();
                used += size;
                ++gathered;
            }
            if (gathered == 0)
                samFinishRuntime("SAM3 instance has no polygons.");

            if (!OGR_G_IsValid(multi.get())) {
                const SamFinishGeometry repaired(OGR_G_MakeValid(multi.get()));
                if (!repaired)
                    samFinishRuntime("Cannot repair SAM3 polygon topology (GEOS support required).");
                if (qint64(OGR_G_WkbSize(repaired.get())) > geometryBudget)
                    samFinishInvalid("Repaired SAM3 geometry exceeds its budget.");
                multi.reset(OGR_G_CreateGeometry(wkbMultiPolygon));
                if (!multi)
                    samFinishRuntime("Cannot allocate repaired SAM3 multipolygon.");
                int kept = 0;
                samFinishKeepPolygons(repaired.get(), multi.get(), kept);
                ++s.geometryRepairs;
                if (kept == 0 || !OGR_G_IsValid(multi.get()))
                    samFinishRuntime("Repaired SAM3 polygon topology is invalid.");
            }

            const SamFinishFeature feature(OGR_F_Create(instanceDefinition));
            if (!feature)
                samFinishRuntime("Cannot create SAM3 feature.");
            OGRFeatureH f = static_cast<OGRFeatureH>(feature.get());
            const SamObservation& root = s.table[std::size_t(roots[std::size_t(j)])];
            OGR_F_SetFieldInteger(f, 0, j);
            OGR_F_SetFieldDouble(f, 1, root.scoreMax);
            OGR_F_SetFieldInteger64(f, 2, root.observations);
            OGR_F_SetFieldInteger64(f, 3, pixelCounts[std::size_t(j)]);
            if (geographic)
                OGR_F_SetFieldNull(f, 4);
            else
                OGR_F_SetFieldDouble(f, 4, OGR_G_Area(multi.get()));
            OGR_F_SetFieldString(f, 5, promptText.constData());
            OGR_F_SetFieldString(f, 6, modelId.constData());
            OGR_F_SetFieldString(f, 7, revision.constData());
            if (OGR_F_SetGeometry(f, multi.get()) != OGRERR_NONE || OGR_L_CreateFeature(instances, f) != OGRERR_NONE)
                samFinishRuntime("Cannot write SAM3 feature.");
            s.budget.check();
            s.checkStagingDisk();
        }

        // 21-26: only the instances stay in the GeoPackage.
        pending.reset();
        partsInOrder.release();
        if (GDALDatasetCommitTransaction(gpkg) != OGRERR_NONE)
            samFinishRuntime("Cannot commit SAM3 features.");
        int partsIndex = -1;
        for (int i = 0; i < GDALDatasetGetLayerCount(gpkg); ++i) {
            if (GDALDatasetGetLayer(gpkg, i) == parts)
                partsIndex = i;
        }
        if (partsIndex < 0 || GDALDatasetDeleteLayer(gpkg, partsIndex) != OGRERR_NONE)
            samFinishRuntime("Cannot remove SAM3 polygonization layer.");
        samFinishSql(gpkg, "VACUUM");
        samFinishClose(vector);
        samFinishClose(raster);
        samFinishClose(s.coverage);
        if (!QFile::remove(staging.filePath(QStringLiteral("coverage-work.tif"))))
            samFinishRuntime("Cannot remove SAM3 staging coverage.");
        s.checkStagingDisk();

        // 27: the manifest; QJsonObject keeps its keys in ascending order.
        QJsonArray geoTransform;
        for (const double v : s.outputTransform)
            geoTransform.append(v);
        QJsonObject manifest;
        manifest.insert(QStringLiteral("completed"), true);
        manifest.insert(QStringLiteral("created_utc"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
        manifest.insert(QStringLiteral("foreground_pixels"), foreground);
        manifest.insert(QStringLiteral("geo_transform"), geoTransform);
        manifest.insert(QStringLiteral("geometry_repairs"), s.geometryRepairs);
        manifest.insert(QStringLiteral("instances"), qint64(instanceEnd - 1));
        manifest.insert(QStringLiteral("layer"), QStringLiteral("instances"));
        manifest.insert(QStringLiteral("mask_resampling"), QStringLiteral("nearest-center-binary"));
        manifest.insert(QStringLiteral("merge_iou"), s.options.mergeIou);
        manifest.insert(QStringLiteral("merged_observations"), s.mergedObservations);
        manifest.insert(QStringLiteral("minimum_merge_pixels"), qint64(s.options.minimumMergePixels));
        manifest.insert(QStringLiteral("minimum_region_pixels"), qint64(s.options.minimumRegionPixels));
        manifest.insert(QStringLiteral("observations"), tableSize - 1);
        manifest.insert(QStringLiteral("overlap_winner"), QStringLiteral("higher-score-first-observation-on-tie"));
        manifest.insert(QStringLiteral("projection_wkt"), s.sourceWkt);
        manifest.insert(QStringLiteral("prompt"), s.options.prompt);
        manifest.insert(QStringLiteral("provenance"), s.options.provenance);
        manifest.insert(QStringLiteral("raster"), QStringLiteral("instances.tif"));
        manifest.insert(QStringLiteral("schema"), QStringLiteral("vantrel.sam3-gis/1"));
        manifest.insert(QStringLiteral("skipped_tiles"), s.skippedTilesConsumed);
        manifest.insert(QStringLiteral("source"), s.sourcePath);
        manifest.insert(QStringLiteral("source_window"),
                        QJsonObject{{QStringLiteral("height"), s.window.height},
                                    {QStringLiteral("width"), s.window.width},
                                    {QStringLiteral("x"), s.window.x},
                                    {QStringLiteral("y"), s.window.y}});
        manifest.insert(QStringLiteral("tiles"), s.tilesConsumed);
        manifest.insert(QStringLiteral("vector"), QStringLiteral("instances.gpkg"));
        const QByteArray manifestBytes = Core::Serialization::JsonText::write(QJsonDocument(manifest));
        {
            // Unbuffered: a buffered save file can commit a short file when a write limit hits.
            QSaveFile file(staging.filePath(QStringLiteral("manifest.json")));
            if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
                samFinishRuntime("Cannot create SAM3 GIS manifest.");
            if (file.write(manifestBytes) != manifestBytes.size() || !Core::Serialization::SavedFile::commit(file))
                samFinishRuntime("Cannot save SAM3 GIS manifest.");
        }
        s.checkStagingDisk();
        s.budget.check();

        // 29: a plain rename would silently replace an empty folder made in the meantime.
        const QFileInfo destination(s.destination);
        if (destination.exists() || destination.isSymLink())
            samFinishInvalid("SAM3 GIS destination appeared during processing.");
        if (const std::function<void()>& hook = SamGisWriterAccess::beforePublish())
            hook();
        const QByteArray from = QFile::encodeName(s.staging->path());
        const QByteArray to = QFile::encodeName(s.destination);
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0) {
            if (errno == EEXIST || errno == ENOTEMPTY)
                samFinishInvalid("SAM3 GIS destination appeared during processing.");
            samFinishRuntime("Cannot publish SAM3 GIS output directory.");
        }
        s.staging->setAutoRemove(false);
        s.finished = true;

        AiSamGisResult result;
        const QDir published(s.destination);
        result.outputDirectory = s.destination;
        result.rasterPath = published.filePath(QStringLiteral("instances.tif"));
        result.vectorPath = published.filePath(QStringLiteral("instances.gpkg"));
        result.manifestPath = published.filePath(QStringLiteral("manifest.json"));
        result.instances = instanceEnd - 1;
        result.observations = tableSize - 1;
        result.mergedObservations = s.mergedObservations;
        result.foregroundPixels = foreground;
        result.elapsedMilliseconds = s.budget.elapsedMilliseconds();
        result.published = true;
        result.summary = summary;
        return result;
    } catch (...) {
        s.failed = true;
        throw;
    }
}

} // namespace Vantrel::AI
