#include "ai/interop/PrithviTask.h"

#include "ai/interop/TaskOutputs.h"
#include "ai/interop/Task.h"
#include "ai/interop/TaskGdal.h"
#include "ai/interop/TaskRequest.h"
#include "ai/runtime/AiExecutionProvider.h"
#include "ai/runtime/AiModelPackage.h"
#include "ai/runtime/AiRasterInferenceExecutor.h"
#include "ai/runtime/AiRunControl.h"
#include "ai/runtime/AiSdkVersion.h"
#include "ai/runtime/AiSession.h"
#include "ai/runtime/AiTensor.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLatin1StringView>
#include <QTemporaryDir>
#include <QUuid>

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace Vantrel::AI {

namespace {

constexpr std::int64_t kTilePixels = std::int64_t{kPrithviTile} * kPrithviTile;
constexpr std::int64_t kLogitBytes = 2 * kTilePixels * static_cast<std::int64_t>(sizeof(float));
constexpr int kBands13[kPrithviChannels] = {2, 3, 4, 9, 12, 13};
constexpr int kBands6[kPrithviChannels] = {1, 2, 3, 4, 5, 6};

struct TransformRelease
{
    void operator()(void* transform) const noexcept
    {
        if (transform)
            OCTDestroyCoordinateTransformation(static_cast<OGRCoordinateTransformationH>(transform));
    }
};
using LocationTransform = std::unique_ptr<void, TransformRelease>;

QJsonArray integers(const QList<int>& values)
{
    QJsonArray array;
    for (const int value : values)
        array.append(value);
    return array;
}

void checkModelContract(const AiModelManifest& manifest)
{
    const QList<std::int64_t> image{1, kPrithviChannels, kPrithviTile, kPrithviTile};
    const QList<std::int64_t> location{1, 2};
    if (manifest.id != QLatin1StringView(kPrithviPackageId) || manifest.inputs.size() != 2
        || manifest.inputs.at(0).name != QLatin1StringView("image") || manifest.inputs.at(0).shape != image
        || manifest.inputs.at(1).name != QLatin1StringView("location_coords")
        || manifest.inputs.at(1).shape != location)
        throw std::runtime_error("Unsupported Prithvi image/location model contract.");
}

// Source CRS -> EPSG:4326, both with x = easting / longitude.
LocationTransform locationTransform(const QByteArray& wkt, TaskSpatialReference& source, TaskSpatialReference& wgs84)
{
    source = taskSpatialReferenceFromWkt(wkt);
    wgs84.reset(OSRNewSpatialReference(nullptr));
    if (!source || OSRValidate(source.get()) != OGRERR_NONE || !wgs84 || OSRImportFromEPSG(wgs84.get(), 4326) != OGRERR_NONE)
        throw std::runtime_error("Cannot construct Prithvi location CRS.");
    OSRSetAxisMappingStrategy(source.get(), OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(wgs84.get(), OAMS_TRADITIONAL_GIS_ORDER);
    LocationTransform transform(OCTNewCoordinateTransformation(source.get(), wgs84.get()));
    if (!transform)
        throw std::runtime_error("Cannot transform Prithvi tile locations.");
    return transform;
}

bool invalidSample(float value, bool hasNoData, double noData)
{
    return !std::isfinite(value) || value < 0.0f || (hasNoData && static_cast<double>(value) == noData);
}

} // namespace

const TaskClassPalette& prithviPalette()
{
    static const TaskClassPalette palette{{199, 183, 158}, {22, 139, 255}};
    return palette;
}

QList<int> tileOrigins(std::int32_t length)
{
    QList<int> origins;
    if (length > kPrithviTile) {
        origins.append(0);
        while (origins.last() + kPrithviStep + kPrithviTile < length)
            origins.append(origins.last() + kPrithviStep);
    }
    // A shorter axis has no tile; the workflow refuses it before asking.
    if (length >= kPrithviTile && (origins.isEmpty() || origins.last() != length - kPrithviTile))
        origins.append(length - kPrithviTile);
    return origins;
}

PrithviTileSums runPrithviTiles(const AiSession& session, const QList<QList<float>>& planes, int width, int height,
                                const double* gt, void* toWgs84, const AiRunControl& control, const TaskCheck& check,
                                const std::function<void(int, int)>& tileDone)
{
    const std::int64_t pixels = std::int64_t{width} * height;
    if (planes.size() != kPrithviChannels || width < kPrithviTile || height < kPrithviTile
        || pixels > kPrithviPixelBudget || !gt || !toWgs84 || !check)
        throw std::invalid_argument("Prithvi tiles need six planes of at least 224 x 224 pixels within the budget.");
    for (const QList<float>& plane : planes) {
        if (plane.size() != pixels)
            throw std::invalid_argument("Prithvi tiles need six planes of at least 224 x 224 pixels within the budget.");
    }
    const QList<int> columns = tileOrigins(width);
    const QList<int> rows = tileOrigins(height);
    const int tileCount = static_cast<int>(rows.size() * columns.size());
    PrithviTileSums result;
    // Value-initialised, so the zeroing is one memset rather than an element loop.
    result.logits = std::vector<float>(static_cast<size_t>(2 * pixels));
    result.coverage = std::vector<std::int32_t>(static_cast<size_t>(pixels));
    float* notWater = result.logits.data();
    float* water = result.logits.data() + pixels;
    std::int32_t* coverage = result.coverage.data();

    QList<AiTensor> inputs(2);
    inputs[0].name = QStringLiteral("image");
    inputs[0].dataType = AiTensorDataType::Float32;
    inputs[0].shape = {1, kPrithviChannels, kPrithviTile, kPrithviTile};
    inputs[0].data = QByteArray(static_cast<qsizetype>(kPrithviChannels * kTilePixels * sizeof(float)), Qt::Uninitialized);
    inputs[1].name = QStringLiteral("location_coords");
    inputs[1].dataType = AiTensorDataType::Float32;
    inputs[1].shape = {1, 2};
    inputs[1].data = QByteArray(static_cast<qsizetype>(2 * sizeof(float)), Qt::Uninitialized);

    for (const int y0 : rows) {
        for (const int x0 : columns) {
            check();
            // Detaching here keeps the tensors' buffers unshared with the previous run.
            auto* image = reinterpret_cast<float*>(inputs[0].data.data());
            for (int c = 0; c < kPrithviChannels; ++c) {
                const float* plane = planes.at(c).constData();
                for (int j = 0; j < kPrithviTile; ++j)
                    std::memcpy(image + (std::int64_t{c} * kPrithviTile + j) * kPrithviTile,
                                plane + (std::int64_t{y0} + j) * width + x0, kPrithviTile * sizeof(float));
            }

            // Pixel-corner coordinates: the point between the tile's two middle rows and columns.
            const double px = x0 + 112.0;
            const double py = y0 + 112.0;
            double x = gt[0] + px * gt[1] + py * gt[2];
            double y = gt[3] + px * gt[4] + py * gt[5];
            double z = 0.0;
            const bool transformed = OCTTransform(static_cast<OGRCoordinateTransformationH>(toWgs84), 1, &x, &y, &z) != 0;
            const double longitude = x;
            const double latitude = y;
            if (!transformed || !std::isfinite(latitude) || !std::isfinite(longitude) || std::abs(latitude) > 90.0
                || std::abs(longitude) > 180.0)
                throw std::runtime_error("Cannot derive Prithvi tile latitude/longitude.");
            auto* location = reinterpret_cast<float*>(inputs[1].data.data());
            location[0] = static_cast<float>(latitude);
            location[1] = static_cast<float>(longitude);
            result.tileLocations.append(QJsonObject{{QStringLiteral("column"), x0},
                                             {QStringLiteral("row"), y0},
                                             {QStringLiteral("latitude"), latitude},
                                             {QStringLiteral("longitude"), longitude}});

            const AiInferenceResult run = session.run(inputs, control);
            check();
            const QList<std::int64_t> expected{1, 2, kPrithviTile, kPrithviTile};
            if (run.outputs.size() != 1 || run.outputs.first().shape != expected
                || run.outputs.first().dataType != AiTensorDataType::Float32
                || run.outputs.first().data.size() != kLogitBytes)
                throw std::runtime_error("Unexpected Prithvi logits layout.");
            const auto* logits = reinterpret_cast<const float*>(run.outputs.first().data.constData());
            for (int j = 0; j < kPrithviTile; ++j) {
                const std::int64_t rowStart = (std::int64_t{y0} + j) * width + x0;
                const float* dry = logits + j * kPrithviTile;
                const float* wet = logits + kTilePixels + j * kPrithviTile;
                for (int i = 0; i < kPrithviTile; ++i) {
                    if (!std::isfinite(dry[i]) || !std::isfinite(wet[i]))
                        throw std::runtime_error("Nonfinite Prithvi logits.");
                    notWater[rowStart + i] += dry[i];
                    water[rowStart + i] += wet[i];
                    ++coverage[rowStart + i];
                }
            }

            ++result.tiles;
            if (tileDone)
                tileDone(result.tiles, tileCount);
        }
    }

    return result;
}

QJsonObject prithvi(Task& task, const QJsonObject& request, QTemporaryDir& workspace, QElapsedTimer& timer,
                    const TaskCheck& check)
{
    const QString rasterPath = requiredTaskPath(request, QStringLiteral("rasterPath"));
    const TaskDataset source(GDALOpenEx(rasterPath.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr,
                                        nullptr, nullptr));
    if (!source)
        throw std::runtime_error("Cannot open Prithvi source raster.");
    const int width = GDALGetRasterXSize(source.get());
    const int height = GDALGetRasterYSize(source.get());
    const int bandCount = GDALGetRasterCount(source.get());
    if (width < kPrithviTile || height < kPrithviTile || std::int64_t{width} * height > kPrithviPixelBudget
        || (bandCount != 6 && bandCount != 13))
        throw std::runtime_error(
            "Prithvi requires 6 selected or 13 Sentinel-2 bands, dimensions >=224, within the pixel budget.");
    const std::int64_t pixels = std::int64_t{width} * height;

    AiRasterInferenceResult classes;
    classes.width = width;
    classes.height = height;
    classes.bandCount = 1;
    classes.dataType = AiTensorDataType::Int32;
    double gt[6];
    if (GDALGetGeoTransform(source.get(), gt) != CE_None || !(std::abs(gt[1] * gt[5] - gt[2] * gt[4]) > 0.0))
        throw std::runtime_error("Invalid Prithvi raster transform.");
    classes.geoTransform = QList<double>(gt, gt + 6);

    const QByteArray wkt(GDALGetProjectionRef(source.get()));
    classes.projectionWkt = QString::fromUtf8(wkt);
    TaskSpatialReference sourceReference;
    TaskSpatialReference wgs84;
    const LocationTransform toWgs84 = locationTransform(wkt, sourceReference, wgs84);

    setTaskStage(task, 1, QStringLiteral("Validating Prithvi flood model"));
    const AiModelPackage package = openTaskModelPackage(requiredTaskPath(request, QStringLiteral("modelPackagePath")));
    const AiModelManifest& manifest = package.manifest();
    checkModelContract(manifest);

    const int* selected = bandCount == 13 ? kBands13 : kBands6;
    const QList<int> bandIndices(selected, selected + kPrithviChannels);
    QList<QList<float>> planes;
    QByteArray mask(static_cast<qsizetype>(pixels), char(255));
    auto* maskBytes = reinterpret_cast<std::uint8_t*>(mask.data());
    for (int c = 0; c < kPrithviChannels; ++c) {
        check();
        QList<float> plane(static_cast<qsizetype>(pixels));
        GDALRasterBandH band = GDALGetRasterBand(source.get(), selected[c]);
        if (!band
            || GDALRasterIO(band, GF_Read, 0, 0, width, height, plane.data(), width, height, GDT_Float32, 0, 0)
                   != CE_None)
            throw std::runtime_error("Cannot read Prithvi input bands.");
        int hasNoData = 0;
        const double noData = GDALGetRasterNoDataValue(band, &hasNoData);
        float* values = plane.data();
        for (std::int64_t p = 0; p < pixels; ++p) {
            if (invalidSample(values[p], hasNoData != 0, noData)) {
                values[p] = 0.0f;
                maskBytes[p] = 0;
            }
        }
        planes.append(std::move(plane));
    }

    const AiSessionOptions options = taskSessionOptions(request, kDefaultTaskIntraOpThreads);
    check();
    const AiSession session(package.modelPath(), options);
    classes.provider = session.provider();

    const std::int64_t deadline = taskDeadlineMilliseconds(request);
    AiRunControl control;
    control.cancellationRequested = [&task, &timer, deadline] { return taskStopRequested(task, timer, deadline); };
    const PrithviTileSums tiles = runPrithviTiles(
        session, planes, width, height, gt, toWgs84.get(), control, check, [&task](int done, int total) {
            reportTaskProgress(task, 2 + done * 80 / total, QStringLiteral("Mapping water / flood"), done, total);
        });
    classes.processedTiles = tiles.tiles;
    const int tileCount = tiles.tiles;
    const float* notWater = tiles.logits.data();
    const float* water = tiles.logits.data() + pixels;
    const QJsonArray& tileLocations = tiles.tileLocations;
    const std::vector<std::int32_t>& coverage = tiles.coverage;

    classes.data = QByteArray(static_cast<qsizetype>(pixels * 4), Qt::Uninitialized);
    auto* codes = reinterpret_cast<std::int32_t*>(classes.data.data());
    for (std::int64_t p = 0; p < pixels; ++p) {
        if (p % width == 0)
            check();
        if (coverage[static_cast<size_t>(p)] <= 0)
            throw std::runtime_error("Incomplete Prithvi tile coverage.");
        if (maskBytes[p] == 0)
            codes[p] = -1;
        else
            codes[p] = water[p] > notWater[p] ? 1 : 0;
    }

    const QString classesPath = taskWorkspaceFile(workspace, QStringLiteral("classes.tif"));
    const QString previewPath = taskWorkspaceFile(workspace, QStringLiteral("flood-rgba.tif"));
    const QString sourcePreviewPath = taskWorkspaceFile(workspace, QStringLiteral("source-rgb.tif"));
    const QString vectorPath = taskWorkspaceFile(workspace, QStringLiteral("water.gpkg"));

    AiInferenceExecutionProvenance& record = classes.provenance;
    record.executionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    record.recordedAtUtc = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    record.modelId = manifest.id;
    record.modelVersion = manifest.version;
    record.modelRevision = manifest.provenance.revision;
    record.modelSha256 = manifest.modelSha256;
    record.modelPath = package.modelPath();
    record.sourcePath = rasterPath;
    record.crs = classes.projectionWkt;
    record.provider = classes.provider;
    record.sdkVersion = QString::fromLatin1(kAiSdkVersion);
    record.tiling = AiTileOptions{kPrithviTile, kPrithviTile, kPrithviTile - kPrithviStep, kPrithviTile - kPrithviStep};
    record.inputBands = bandIndices;
    record.outputMode = 1;
    record.outputWidth = width;
    record.outputHeight = height;
    record.outputBandCount = 1;
    record.outputDataType = AiTensorDataType::Int32;
    record.elapsedMilliseconds = timer.elapsed();

    AiRasterInferenceExecutor::writeGeoTiff(classes, classesPath);
    {
        const TaskDataset written(GDALOpen(classesPath.toUtf8().constData(), GA_Update));
        if (!written || GDALSetRasterNoDataValue(GDALGetRasterBand(written.get(), 1), -1.0) != CE_None)
            throw std::runtime_error("Cannot mark Prithvi NoData cells.");
    }

    const QJsonArray classPixels = writeClassificationPreview(classes, previewPath, check, prithviPalette(), 2);
    writeFloodSourcePreview(classes, {planes.at(2), planes.at(1), planes.at(0)}, mask, sourcePreviewPath, check);
    const std::int64_t polygons = polygonizeLabelRaster(classes, classes.data, vectorPath, task, check, "class_id",
                                                        "water_predictions", "Water / flood", -1);

    const QJsonObject provenance{
        {QStringLiteral("modelId"), manifest.id},
        {QStringLiteral("modelVersion"), manifest.version},
        {QStringLiteral("modelRevision"), manifest.provenance.revision},
        {QStringLiteral("modelSha256"), manifest.modelSha256},
        {QStringLiteral("task"), QStringLiteral("prithvi-flood")},
        {QStringLiteral("sourceBandIndices"), integers(bandIndices)},
        {QStringLiteral("normalization"), QStringLiteral("inside model graph; raw L1C DN input")},
        {QStringLiteral("locationOrder"), QStringLiteral("latitude,longitude")},
        {QStringLiteral("tileLocations"), tileLocations},
        {QStringLiteral("merge"), QStringLiteral("sum overlapping logits; argmax; ties non-water")},
        {QStringLiteral("execution"), record.toJson()}};

    QJsonObject document = classTaskDocument(QStringLiteral("prithvi-flood"),
                                             {classesPath, previewPath, sourcePreviewPath, vectorPath, rasterPath},
                                             classes, classPixels, polygons, tileCount,
                                             static_cast<qint64>(timer.elapsed()), provenance);
    document.insert(QStringLiteral("interpretation"),
                    QStringLiteral("Surface water / flood; permanent water is included."));
    return document;
}

} // namespace Vantrel::AI
