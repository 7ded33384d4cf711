#include "ai/interop/TaskOutputs.h"

#include "ai/interop/Task.h"
#include "ai/interop/TaskGdal.h"
#include "ai/runtime/AiExecutionProvider.h"

#include <gdal_alg.h>
#include <ogr_api.h>

#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <vector>

namespace Vantrel::AI {

namespace {

// GDALPolygonize's progress callback: runs the task's check; a throw stops the
// polygonisation and is rethrown by its caller once GDAL has returned.
struct PolygonizeStop
{
    const TaskCheck* check = nullptr;
    std::exception_ptr error;
};

int CPL_STDCALL polygonizeProgress(double, const char*, void* data)
{
    auto* stop = static_cast<PolygonizeStop*>(data);
    try {
        (*stop->check)();
        return TRUE;
    } catch (...) {
        stop->error = std::current_exception();
        return FALSE;
    }
}

// Polygonises into the layer inside one transaction (row by row commits make a GeoPackage
// about twenty times slower) and returns the forced feature count.
std::int64_t polygonizeInto(GDALDatasetH output, OGRLayerH layer, GDALRasterBandH source, GDALRasterBandH mask,
                            const TaskCheck& check, const char* failure)
{
    const bool transaction = GDALDatasetStartTransaction(output, FALSE) == OGRERR_NONE;
    PolygonizeStop stop{&check, {}};
    const CPLErr error = GDALPolygonize(source, mask, layer, 0, nullptr, polygonizeProgress, &stop);
    if (stop.error)
        std::rethrow_exception(stop.error);
    if (error != CE_None || (transaction && GDALDatasetCommitTransaction(output) != OGRERR_NONE))
        throw std::runtime_error(failure);
    return OGR_L_GetFeatureCount(layer, TRUE);
}

GDALDatasetH createGeoPackage(const QString& path)
{
    GDALDriverH driver = GDALGetDriverByName("GPKG");
    if (!driver)
        return nullptr;
    return GDALCreate(driver, path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
}

// A four-band byte GeoTIFF of the grid's size with its transform and projection; null
// when any of it fails.
TaskDataset createRgbaGeoTiff(const AiRasterInferenceResult& grid, const QString& path, bool& georeferenced)
{
    georeferenced = false;
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    if (!driver || grid.width < 1 || grid.height < 1)
        return nullptr;
    TaskDataset dataset(GDALCreate(driver, path.toUtf8().constData(), grid.width, grid.height, 4, GDT_Byte, nullptr));
    if (!dataset)
        return nullptr;
    if (grid.geoTransform.size() == 6) {
        double transform[6];
        std::copy(grid.geoTransform.cbegin(), grid.geoTransform.cend(), transform);
        georeferenced = GDALSetGeoTransform(dataset.get(), transform) == CE_None
                        && GDALSetProjection(dataset.get(), grid.projectionWkt.toUtf8().constData()) == CE_None;
    }
    return dataset;
}

// Closes a written GeoTIFF; its last blocks reach the disk only here, and their failures
// show only in GDAL's error state.
bool closeWrittenRaster(TaskDataset& dataset)
{
    CPLErrorReset();
    GDALFlushCache(dataset.get());
    dataset.reset();
    return CPLGetLastErrorType() < CE_Failure;
}

const GDALColorInterp kRgba[4] = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand};

std::int64_t gridPixels(const AiRasterInferenceResult& grid)
{
    return grid.width > 0 && grid.height > 0 ? std::int64_t{grid.width} * grid.height : 0;
}

} // namespace

std::int64_t polygonizeLabelRaster(const AiRasterInferenceResult& grid, const QByteArray& labels,
                                   const QString& outputPath, Task& task, TaskCheck check, const char* idFieldName,
                                   const char* layerName, const char* className, std::int32_t labelFilter)
{
    GDALDriverH memory = GDALGetDriverByName("MEM");
    TaskDataset labelRaster;
    TaskDataset maskRaster;
    if (memory && grid.width > 0 && grid.height > 0) {
        labelRaster.reset(GDALCreate(memory, "", grid.width, grid.height, 1, GDT_Int32, nullptr));
        maskRaster.reset(GDALCreate(memory, "", grid.width, grid.height, 1, GDT_Byte, nullptr));
    }
    if (!labelRaster || !maskRaster)
        throw std::runtime_error("Cannot allocate building polygonization buffers.");
    double transform[6];
    if (grid.geoTransform.size() == 6)
        std::copy(grid.geoTransform.cbegin(), grid.geoTransform.cend(), transform);
    if (grid.geoTransform.size() != 6 || GDALSetGeoTransform(labelRaster.get(), transform) != CE_None)
        throw std::runtime_error("Cannot set building grid transform.");

    // A buffer that does not cover the grid would be read past its end.
    if (labels.size() != gridPixels(grid) * 4)
        throw std::runtime_error("Cannot prepare building polygonization row.");
    GDALRasterBandH labelBand = GDALGetRasterBand(labelRaster.get(), 1);
    GDALRasterBandH maskBand = GDALGetRasterBand(maskRaster.get(), 1);
    const auto* values = reinterpret_cast<const std::int32_t*>(labels.constData());
    std::vector<std::int32_t> labelRow(static_cast<size_t>(grid.width));
    std::vector<std::uint8_t> maskRow(static_cast<size_t>(grid.width));
    for (int y = 0; y < grid.height; ++y) {
        check();
        const std::int32_t* row = values + std::int64_t{y} * grid.width;
        for (int x = 0; x < grid.width; ++x) {
            const std::int32_t label = row[x];
            labelRow[static_cast<size_t>(x)] = label;
            const bool passes = labelFilter < 0 ? label > 0 : label == labelFilter;
            maskRow[static_cast<size_t>(x)] = passes ? 255 : 0;
        }
        if (GDALRasterIO(labelBand, GF_Write, 0, y, grid.width, 1, labelRow.data(), grid.width, 1, GDT_Int32, 0, 0)
                != CE_None
            || GDALRasterIO(maskBand, GF_Write, 0, y, grid.width, 1, maskRow.data(), grid.width, 1, GDT_Byte, 0, 0)
                   != CE_None)
            throw std::runtime_error("Cannot prepare building polygonization row.");
    }

    const TaskSpatialReference reference = taskSpatialReferenceFromWkt(grid.projectionWkt.toUtf8());
    if (!reference || OSRValidate(reference.get()) != OGRERR_NONE)
        throw std::runtime_error("Invalid building output CRS.");

    const TaskDataset output(createGeoPackage(outputPath));
    if (!output)
        throw std::runtime_error("Cannot create building polygon output.");
    OGRLayerH layer = GDALDatasetCreateLayer(output.get(), layerName, reference.get(), wkbPolygon, nullptr);
    if (!layer)
        throw std::runtime_error("Cannot create building polygon layer.");
    {
        OGRFieldDefnH field = OGR_Fld_Create(idFieldName, OFTInteger64);
        const OGRErr created = OGR_L_CreateField(layer, field, TRUE);
        OGR_Fld_Destroy(field);
        if (created != OGRERR_NONE)
            throw std::runtime_error("Cannot create building instance ID field.");
    }

    setTaskStage(task, 90, QStringLiteral("Creating polygons"));
    const std::int64_t count =
        polygonizeInto(output.get(), layer, labelBand, maskBand, check, "Building polygonization failed.");
    if (count > kTaskPolygonBudget)
        throw std::runtime_error("Building polygon count exceeds the task budget.");

    if (className) {
        OGRFieldDefnH field = OGR_Fld_Create("class_name", OFTString);
        const OGRErr created = OGR_L_CreateField(layer, field, TRUE);
        OGR_Fld_Destroy(field);
        if (created != OGRERR_NONE)
            throw std::runtime_error("Cannot create class name attribute.");
        const bool transaction = GDALDatasetStartTransaction(output.get(), FALSE) == OGRERR_NONE;
        OGR_L_ResetReading(layer);
        for (;;) {
            check();
            OGRFeatureH feature = OGR_L_GetNextFeature(layer);
            if (!feature)
                break;
            OGR_F_SetFieldString(feature, 1, className);
            const OGRErr written = OGR_L_SetFeature(layer, feature);
            OGR_F_Destroy(feature);
            if (written != OGRERR_NONE)
                throw std::runtime_error("Cannot set class name attribute.");
        }
        if (transaction && GDALDatasetCommitTransaction(output.get()) != OGRERR_NONE)
            throw std::runtime_error("Cannot set class name attribute.");
    }
    return count;
}

std::int64_t polygonizeClassRaster(const QString& classRasterPath, const QString& maskRasterPath,
                                   const QString& outputPath, TaskCheck check)
{
    const unsigned flags = GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR;
    const TaskDataset classes(GDALOpenEx(classRasterPath.toUtf8().constData(), flags, nullptr, nullptr, nullptr));
    const TaskDataset mask(GDALOpenEx(maskRasterPath.toUtf8().constData(), flags, nullptr, nullptr, nullptr));
    const TaskDataset output(classes && mask ? createGeoPackage(outputPath) : nullptr);
    // Without a band 4 GDAL would polygonise every pixel as if there were no mask.
    if (!classes || !mask || !output || GDALGetRasterCount(classes.get()) < 1 || GDALGetRasterCount(mask.get()) < 4)
        throw std::runtime_error("Cannot open polygonization datasets.");

    const TaskSpatialReference reference = taskSpatialReferenceFromWkt(QByteArray(GDALGetProjectionRef(classes.get())));
    if (!reference)
        throw std::runtime_error("Classification raster has no CRS.");

    OGRLayerH layer = GDALDatasetCreateLayer(output.get(), "classes", reference.get(), wkbPolygon, nullptr);
    if (!layer)
        throw std::runtime_error("Cannot create class polygon layer.");
    {
        OGRFieldDefnH field = OGR_Fld_Create("class_id", OFTInteger);
        const OGRErr created = OGR_L_CreateField(layer, field, TRUE);
        OGR_Fld_Destroy(field);
        if (created != OGRERR_NONE)
            throw std::runtime_error("Cannot create class attribute.");
    }
    const std::int64_t count = polygonizeInto(output.get(), layer, GDALGetRasterBand(classes.get(), 1),
                                              GDALGetRasterBand(mask.get(), 4), check,
                                              "Classification polygonization failed.");
    if (count > kTaskPolygonBudget)
        throw std::runtime_error("Class polygon count exceeds the task budget.");
    return count;
}

QJsonArray writeClassificationPreview(const AiRasterInferenceResult& grid, const QString& outputPath, TaskCheck check,
                                      const TaskClassPalette& palette, int classCount)
{
    // Callers' mistakes, caught before anything is written or read past a buffer's end.
    if (classCount < 1 || classCount > kTaskMaximumClassCount || palette.size() < classCount)
        throw std::invalid_argument("Classification palette does not cover every class.");
    if (grid.data.size() != gridPixels(grid) * 4)
        throw std::invalid_argument("Unexpected classification layout.");

    bool georeferenced = false;
    TaskDataset preview = createRgbaGeoTiff(grid, outputPath, georeferenced);
    if (!preview)
        throw std::runtime_error("Cannot create classification preview.");
    if (!georeferenced)
        throw std::runtime_error("Cannot georeference classification preview.");

    const auto* codes = reinterpret_cast<const std::int32_t*>(grid.data.constData());
    const std::int64_t pixels = gridPixels(grid);
    std::vector<std::int64_t> counts(static_cast<size_t>(classCount), 0);
    for (std::int64_t p = 0; p < pixels; ++p) {
        const std::int32_t code = codes[p];
        if (code < -1 || code >= classCount)
            throw std::runtime_error("Unexpected classification code.");
        if (code >= 0)
            ++counts[static_cast<size_t>(code)];
    }

    for (int b = 0; b < 4; ++b)
        GDALSetRasterColorInterpretation(GDALGetRasterBand(preview.get(), b + 1), kRgba[b]);
    // A row of all four bands per call: the GeoTIFF interleaves pixels, so band by band
    // would rewrite every block four times.
    const std::size_t width = static_cast<std::size_t>(grid.width);
    std::vector<std::uint8_t> rows(4 * width);
    for (int y = 0; y < grid.height; ++y) {
        check();
        const std::int32_t* line = codes + std::int64_t{y} * grid.width;
        for (std::size_t x = 0; x < width; ++x) {
            const std::int32_t code = line[x];
            for (std::size_t b = 0; b < 4; ++b) {
                std::uint8_t value = 0;
                if (code >= 0)
                    value = b == 3 ? 255 : static_cast<std::uint8_t>(palette[code][b] & 0xff);
                rows[b * width + x] = value;
            }
        }
        if (GDALDatasetRasterIO(preview.get(), GF_Write, 0, y, grid.width, 1, rows.data(), grid.width, 1, GDT_Byte, 4,
                                nullptr, 0, 0, 0)
            != CE_None)
            throw std::runtime_error("Cannot write classification preview.");
    }
    if (!closeWrittenRaster(preview))
        throw std::runtime_error("Cannot write classification preview.");

    QJsonArray result;
    for (const std::int64_t count : counts)
        result.append(static_cast<qint64>(count));
    return result;
}

void writeFloodSourcePreview(const AiRasterInferenceResult& grid, const QList<QList<float>>& bands,
                             const QByteArray& validityMask, const QString& outputPath, TaskCheck check)
{
    const std::int64_t pixels = gridPixels(grid);
    const bool planesFit = bands.size() >= 3 && std::all_of(bands.cbegin(), bands.cbegin() + 3, [&](const auto& plane) {
                               return plane.size() == pixels;
                           });
    if (!planesFit || validityMask.size() != pixels)
        throw std::invalid_argument("Cannot write flood source preview.");

    bool georeferenced = false;
    TaskDataset preview = createRgbaGeoTiff(grid, outputPath, georeferenced);
    if (!preview || !georeferenced)
        throw std::runtime_error("Cannot create flood source preview.");

    std::vector<std::uint8_t> bytes(static_cast<size_t>(pixels));
    std::vector<float> valid;
    for (int b = 0; b < 4; ++b) {
        check();
        if (b < 3) {
            const QList<float>& plane = bands[b];
            valid.clear();
            for (std::int64_t p = 0; p < pixels; ++p) {
                // NaN has no place in an order; it is left out of the stretch and shown black.
                if (validityMask[static_cast<qsizetype>(p)] != 0 && !std::isnan(plane[p]))
                    valid.push_back(plane[p]);
            }
            std::sort(valid.begin(), valid.end());
            const auto n = static_cast<std::int64_t>(valid.size());
            double low = 0.0;
            double high = 1.0;
            if (n >= 1) {
                low = valid[static_cast<size_t>(2 * n / 100)];
                high = std::max<double>(valid[static_cast<size_t>(98 * n / 100)], low + 1.0);
            }
            for (std::int64_t p = 0; p < pixels; ++p) {
                const double v = plane[p];
                const double scaled = std::isnan(v) ? 0.0 : std::clamp((v - low) / (high - low), 0.0, 1.0);
                bytes[static_cast<size_t>(p)] = static_cast<std::uint8_t>(std::floor(scaled * 255.0 + 0.5));
            }
        } else {
            std::copy(validityMask.cbegin(), validityMask.cend(), bytes.begin());
        }
        GDALRasterBandH band = GDALGetRasterBand(preview.get(), b + 1);
        if (GDALSetRasterColorInterpretation(band, kRgba[b]) != CE_None
            || GDALRasterIO(band, GF_Write, 0, 0, grid.width, grid.height, bytes.data(), grid.width, grid.height,
                            GDT_Byte, 0, 0)
                   != CE_None)
            throw std::runtime_error("Cannot write flood source preview.");
    }
    if (!closeWrittenRaster(preview))
        throw std::runtime_error("Cannot write flood source preview.");
}

QJsonObject classTaskDocument(const QString& task, const ClassTaskFiles& files, const AiRasterInferenceResult& grid,
                              const QJsonArray& classPixels, std::int64_t polygons, int tiles,
                              qint64 elapsedMilliseconds, const QJsonObject& provenance)
{
    QJsonObject document{{QStringLiteral("schemaVersion"), QStringLiteral("1.0")},
                         {QStringLiteral("task"), task},
                         {QStringLiteral("rasterPath"), files.raster},
                         {QStringLiteral("previewPath"), files.preview},
                         {QStringLiteral("vectorPath"), files.vector},
                         {QStringLiteral("sourceRasterPath"), files.source},
                         {QStringLiteral("projectionWkt"), grid.projectionWkt},
                         {QStringLiteral("geoTransform"), jsonNumbers(grid.geoTransform)},
                         {QStringLiteral("width"), grid.width},
                         {QStringLiteral("height"), grid.height},
                         {QStringLiteral("classPixels"), classPixels},
                         {QStringLiteral("polygons"), static_cast<qint64>(polygons)},
                         {QStringLiteral("tiles"), tiles},
                         {QStringLiteral("provider"), aiExecutionProviderName(grid.provider)},
                         {QStringLiteral("elapsedMilliseconds"), elapsedMilliseconds},
                         {QStringLiteral("provenance"), provenance}};
    if (!files.sourcePreview.isEmpty())
        document.insert(QStringLiteral("sourcePreviewPath"), files.sourcePreview);
    return document;
}

QJsonArray jsonNumbers(const QList<double>& values)
{
    QJsonArray array;
    for (const double value : values)
        array.append(value);
    return array;
}

} // namespace Vantrel::AI
