#include "ai/interop/Sen2srTask.h"

#include "ai/interop/TaskOutputs.h"
#include "ai/interop/Task.h"
#include "ai/interop/TaskGdal.h"
#include "ai/interop/TaskRequest.h"
#include "ai/runtime/AiExecutionProvider.h"
#include "ai/runtime/AiModelPackage.h"
#include "ai/runtime/AiSdkVersion.h"

#include <cpl_error.h>
#include <cpl_string.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QLatin1StringView>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace Vantrel::AI {

namespace {

constexpr char kStitching[] = "128px reflected tiles, 16px halo, 96px cores, 64px output halo crop";
constexpr char kOutputScope[] = "Estimated detail on a 4x grid, not higher-resolution sensor measurements";
constexpr std::array<const char*, 4> kBandNames{"B4 Red", "B3 Green", "B2 Blue", "B8 NIR"};

struct StopHook
{
    std::mutex mutex;
    std::function<bool()> hook;
};

// Never destroyed: a worker may still read it while the process exits.
StopHook& stopHook()
{
    static StopHook* const instance = new StopHook;
    return *instance;
}

std::function<bool()> currentStopHook()
{
    StopHook& holder = stopHook();
    const std::lock_guard lock(holder.mutex);
    return holder.hook;
}

QJsonArray bandNames()
{
    QJsonArray names;
    for (const char* name : kBandNames)
        names.append(QString::fromLatin1(name));
    return names;
}

void checkModelContract(const AiModelManifest& manifest)
{
    const QList<std::int64_t> input{1, 4, kSen2srInputTile, kSen2srInputTile};
    const QList<std::int64_t> output{1, 4, kSen2srOutputTile, kSen2srOutputTile};
    if (manifest.id != QLatin1StringView(kSen2srPackageId) || manifest.inputs.size() != 1
        || manifest.inputs.first().shape != input || manifest.outputs.size() != 1
        || manifest.outputs.first().shape != output)
        throw std::runtime_error("Unsupported SEN2SRLite 4x RGBN model contract.");
}

// Reads bands 1-4 into the source record, refusing invalid DN, and stretches bands 1-3.
void readSource(GDALDatasetH dataset, AiRasterInferenceResult& source, Sen2srComparisonView& view,
                const TaskCheck& check)
{
    const std::int64_t plane = std::int64_t{source.width} * source.height;
    source.data = QByteArray(static_cast<qsizetype>(4 * plane * static_cast<std::int64_t>(sizeof(float))),
                             Qt::Uninitialized);
    auto* planes = reinterpret_cast<float*>(source.data.data());
    std::vector<float> sorted;
    for (int b = 0; b < 4; ++b) {
        check();
        GDALRasterBandH band = GDALGetRasterBand(dataset, b + 1);
        float* values = planes + b * plane;
        if (!band
            || GDALRasterIO(band, GF_Read, 0, 0, source.width, source.height, values, source.width, source.height,
                            GDT_Float32, 0, 0)
                   != CE_None)
            throw std::runtime_error("Cannot read SEN2SR RGBN input.");
        int hasNoData = 0;
        const double noData = GDALGetRasterNoDataValue(band, &hasNoData);
        for (std::int64_t i = 0; i < plane; ++i) {
            const float value = values[i];
            if (!std::isfinite(value) || value < 0.0f || (hasNoData && static_cast<double>(value) == noData))
                throw std::runtime_error(
                    "SEN2SR requires finite nonnegative valid DN; handle NoData/clouds before processing.");
        }
        if (b < 3) {
            sorted.assign(values, values + plane);
            const Sen2srStretch stretch = sen2srStretch(sorted.data(), plane);
            view.low[static_cast<size_t>(b)] = stretch.low;
            view.high[static_cast<size_t>(b)] = stretch.high;
        }
    }
}

// A GDAL write that failed only when the file was closed (a full disk while compressing)
// must not pass for a written file.
void closeChecked(TaskDataset& dataset, const char* message)
{
    CPLErrorReset();
    dataset.reset();
    if (CPLGetLastErrorType() == CE_Failure || CPLGetLastErrorType() == CE_Fatal)
        throw std::runtime_error(message);
}

void writeEnhancedRaster(const AiRasterInferenceResult& enhanced, const QString& path, const QString& modelId,
                         const TaskCheck& check)
{
    constexpr char kCreateError[] = "Cannot create georeferenced SEN2SR output.";
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    char** options = CSLSetNameValue(nullptr, "TILED", "YES");
    options = CSLSetNameValue(options, "COMPRESS", "DEFLATE");
    TaskDataset dataset(driver ? GDALCreate(driver, path.toUtf8().constData(), enhanced.width, enhanced.height, 4,
                                            GDT_Float32, options)
                               : nullptr);
    CSLDestroy(options);
    double transform[6];
    std::copy(enhanced.geoTransform.begin(), enhanced.geoTransform.end(), transform);
    if (!dataset || GDALSetGeoTransform(dataset.get(), transform) != CE_None
        || GDALSetProjection(dataset.get(), enhanced.projectionWkt.toUtf8().constData()) != CE_None)
        throw std::runtime_error(kCreateError);

    const QByteArray id = modelId.toUtf8();
    const QByteArray provenance = enhanced.provenance.canonicalJson().toUtf8();
    const std::array<std::pair<const char*, const char*>, 4> items{{{"AI_GENERATED", "YES"},
                                                                   {"AI_MODEL_ID", id.constData()},
                                                                   {"AI_OUTPUT_SCOPE", kOutputScope},
                                                                   {"VANTREL_PROVENANCE", provenance.constData()}}};
    for (const auto& [key, value] : items) {
        if (GDALSetMetadataItem(dataset.get(), key, value, nullptr) != CE_None)
            throw std::runtime_error("Cannot write SEN2SR provenance.");
    }

    constexpr GDALColorInterp kInterpretations[] = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_Undefined};
    const std::int64_t plane = std::int64_t{enhanced.width} * enhanced.height;
    const auto* planes = reinterpret_cast<const float*>(enhanced.data.constData());
    for (int b = 0; b < 4; ++b) {
        check();
        GDALRasterBandH band = GDALGetRasterBand(dataset.get(), b + 1);
        if (GDALSetRasterColorInterpretation(band, kInterpretations[b]) != CE_None)
            throw std::runtime_error("Cannot set RGBN band interpretation.");
        GDALSetDescription(band, kBandNames[static_cast<size_t>(b)]);
        if (GDALRasterIO(band, GF_Write, 0, 0, enhanced.width, enhanced.height,
                         const_cast<float*>(planes + b * plane), enhanced.width, enhanced.height, GDT_Float32, 0, 0)
            != CE_None)
            throw std::runtime_error("Cannot write SEN2SR output band.");
    }
    closeChecked(dataset, "Cannot write SEN2SR output band.");
}

QJsonObject resultProvenance(const AiInferenceExecutionProvenance& provenance)
{
    QJsonObject json = provenance.toJson();
    json.insert(QStringLiteral("task"), QStringLiteral("sen2sr-super-resolution"));
    json.insert(QStringLiteral("scaleFactor"), kSen2srScaleFactor);
    json.insert(QStringLiteral("stitching"), QString::fromLatin1(kStitching));
    return json;
}

} // namespace

void setSen2srStopHook(std::function<bool()> hook)
{
    StopHook& holder = stopHook();
    const std::lock_guard lock(holder.mutex);
    holder.hook = std::move(hook);
}

Sen2srStretch sen2srStretch(float* values, std::int64_t count)
{
    Sen2srStretch stretch;
    if (count < 1)
        return stretch;
    const std::int64_t lowIndex = (2 * count) / 100;
    const std::int64_t highIndex = (98 * count) / 100;
    // Two selections give the values a full sort would put at both indices.
    std::nth_element(values, values + highIndex, values + count);
    if (lowIndex < highIndex)
        std::nth_element(values, values + lowIndex, values + highIndex);
    stretch.low = values[lowIndex];
    stretch.high = std::max(static_cast<double>(values[highIndex]), stretch.low + 1.0);
    return stretch;
}

void writeComparisonDisplay(const Sen2srComparisonView& view, bool enhanced)
{
    constexpr char kCreateError[] = "Cannot create SEN2SR comparison display.";
    // Exported: a view whose planes do not cover its raster must not be read past their end.
    const AiRasterInferenceResult* chosen = enhanced ? view.enhanced : view.source;
    if (!chosen || !view.enhanced || !(enhanced ? view.enhancedData : view.sourceData)
        || (enhanced ? view.enhancedPlaneSize : view.sourcePlaneSize) != std::int64_t{chosen->width} * chosen->height
        || chosen->width < 1 || chosen->height < 1 || !view.check)
        throw std::invalid_argument(kCreateError);
    const AiRasterInferenceResult& raster = enhanced ? *view.enhanced : *view.source;
    const QString& path = enhanced ? view.enhancedPreviewPath : view.sourcePreviewPath;
    const float* data = enhanced ? view.enhancedData : view.sourceData;
    const std::int64_t plane = enhanced ? view.enhancedPlaneSize : view.sourcePlaneSize;
    // Reflectance back onto the DN scale of the source stretch.
    const double scale = enhanced ? 10000.0 : 1.0;

    GDALDriverH driver = GDALGetDriverByName("GTiff");
    TaskDataset dataset(driver ? GDALCreate(driver, path.toUtf8().constData(), raster.width, raster.height, 4,
                                            GDT_Byte, nullptr)
                               : nullptr);
    double transform[6] = {0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
    if (raster.geoTransform.size() == 6)
        std::copy(raster.geoTransform.begin(), raster.geoTransform.end(), transform);
    if (!dataset || GDALSetGeoTransform(dataset.get(), transform) != CE_None
        || GDALSetProjection(dataset.get(), view.enhanced->projectionWkt.toUtf8().constData()) != CE_None)
        throw std::runtime_error(kCreateError);

    constexpr GDALColorInterp kInterpretations[] = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand};
    std::vector<std::uint8_t> row(static_cast<size_t>(raster.width));
    for (int b = 0; b < 4; ++b) {
        GDALRasterBandH band = GDALGetRasterBand(dataset.get(), b + 1);
        if (GDALSetRasterColorInterpretation(band, kInterpretations[b]) != CE_None)
            throw std::runtime_error("Cannot set display band interpretation.");
        const double low = b < 3 ? view.low[static_cast<size_t>(b)] : 0.0;
        const double range = b < 3 ? view.high[static_cast<size_t>(b)] - low : 1.0;
        for (int y = 0; y < raster.height; ++y) {
            view.check();
            if (b == 3) {
                std::fill(row.begin(), row.end(), std::uint8_t{255});
            } else {
                const float* line = data + b * plane + std::int64_t{y} * raster.width;
                for (int x = 0; x < raster.width; ++x) {
                    const double t = std::clamp((static_cast<double>(line[x]) * scale - low) / range, 0.0, 1.0);
                    row[static_cast<size_t>(x)] = static_cast<std::uint8_t>(std::floor(t * 255.0 + 0.5));
                }
            }
            if (GDALRasterIO(band, GF_Write, 0, y, raster.width, 1, row.data(), raster.width, 1, GDT_Byte, 0, 0)
                != CE_None)
                throw std::runtime_error("Cannot write comparison row.");
        }
    }
    closeChecked(dataset, "Cannot write comparison row.");
}

QJsonObject sen2sr(Task& task, const QJsonObject& request, QTemporaryDir& workspace, QElapsedTimer& timer,
                   const TaskCheck& check)
{
    const QString rasterPath = requiredTaskPath(request, QStringLiteral("rasterPath"));
    const TaskDataset dataset(GDALOpenEx(rasterPath.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr,
                                         nullptr, nullptr));
    if (!dataset || (GDALGetRasterCount(dataset.get()) != 4 && GDALGetRasterCount(dataset.get()) != 8))
        throw std::runtime_error("SEN2SR requires four RGBN bands, or the eight-band FTW sample (first four used).");
    const int width = GDALGetRasterXSize(dataset.get());
    const int height = GDALGetRasterYSize(dataset.get());
    if (width < kSen2srMinimumSide || width > kSen2srMaximumSide || height < kSen2srMinimumSide
        || height > kSen2srMaximumSide || std::int64_t{width} * height > kSen2srMaximumSourcePixels)
        throw std::runtime_error(
            "SEN2SR dimensions must be 2..32768 and four-band 4x output must fit within 512 MiB.");
    double transform[6];
    if (GDALGetGeoTransform(dataset.get(), transform) != CE_None
        || !(std::abs(transform[1] * transform[5] - transform[2] * transform[4]) > 0.0))
        throw std::runtime_error("Invalid SEN2SR geotransform.");
    const QByteArray wkt(GDALGetProjectionRef(dataset.get()));
    const TaskSpatialReference reference = taskSpatialReferenceFromWkt(wkt);
    if (!reference || OSRValidate(reference.get()) != OGRERR_NONE)
        throw std::runtime_error("Invalid SEN2SR source CRS.");

    AiRasterInferenceResult source;
    source.width = width;
    source.height = height;
    source.bandCount = 4;
    source.dataType = AiTensorDataType::Float32;
    source.geoTransform = QList<double>(transform, transform + 6);
    source.projectionWkt = QString::fromUtf8(wkt);
    source.provenance.sourcePath = QFileInfo(rasterPath).absoluteFilePath();
    Sen2srComparisonView view;
    readSource(dataset.get(), source, view, check);

    setTaskStage(task, 1, QStringLiteral("Validating SEN2SRLite RGBN model"));
    const AiModelPackage package = openTaskModelPackage(requiredTaskPath(request, QStringLiteral("modelPackagePath")));
    checkModelContract(package.manifest());
    const AiSessionOptions options = taskSessionOptions(request, kDefaultTaskIntraOpThreads);

    const std::int64_t deadline = taskDeadlineMilliseconds(request);
    const std::function<bool()> hook = currentStopHook();
    const std::function<bool()> stop = [&task, &timer, deadline, hook] {
        return (hook && hook()) || taskStopRequested(task, timer, deadline);
    };
    AiRasterInferenceResult enhanced = superResolveRgbn(package.directoryPath(), source, options, stop,
                                                        taskProgressAdapter(task, kTaskProgressSpanSen2sr));
    check();
    if (enhanced.cancelled)
        throw std::runtime_error("Super-resolution was interrupted.");

    enhanced.provenance.executionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    enhanced.provenance.recordedAtUtc = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    enhanced.provenance.sdkVersion = QString::fromLatin1(kAiSdkVersion);

    const QString rasterOut = taskWorkspaceFile(workspace, QStringLiteral("enhanced-rgbn.tif"));
    writeEnhancedRaster(enhanced, rasterOut, package.manifest().id, check);

    setTaskStage(task, 92, QStringLiteral("Preparing original / enhanced comparison"));
    view.enhanced = &enhanced;
    view.source = &source;
    view.sourcePreviewPath = taskWorkspaceFile(workspace, QStringLiteral("source-rgb.tif"));
    view.enhancedPreviewPath = taskWorkspaceFile(workspace, QStringLiteral("enhanced-rgb.tif"));
    view.check = check;
    view.sourceData = reinterpret_cast<const float*>(source.data.constData());
    view.sourcePlaneSize = std::int64_t{source.width} * source.height;
    view.enhancedData = reinterpret_cast<const float*>(enhanced.data.constData());
    view.enhancedPlaneSize = std::int64_t{enhanced.width} * enhanced.height;
    writeComparisonDisplay(view, false);
    writeComparisonDisplay(view, true);

    return QJsonObject{{QStringLiteral("schemaVersion"), QStringLiteral("1.0")},
                       {QStringLiteral("task"), QStringLiteral("sen2sr-super-resolution")},
                       {QStringLiteral("rasterPath"), rasterOut},
                       {QStringLiteral("previewPath"), view.enhancedPreviewPath},
                       {QStringLiteral("sourcePreviewPath"), view.sourcePreviewPath},
                       {QStringLiteral("sourceRasterPath"), source.provenance.sourcePath},
                       {QStringLiteral("projectionWkt"), enhanced.projectionWkt},
                       {QStringLiteral("geoTransform"), jsonNumbers(enhanced.geoTransform)},
                       {QStringLiteral("width"), enhanced.width},
                       {QStringLiteral("height"), enhanced.height},
                       {QStringLiteral("sourceWidth"), source.width},
                       {QStringLiteral("sourceHeight"), source.height},
                       {QStringLiteral("bandCount"), 4},
                       {QStringLiteral("scaleFactor"), kSen2srScaleFactor},
                       {QStringLiteral("bandNames"), bandNames()},
                       {QStringLiteral("units"), QStringLiteral("surface_reflectance")},
                       {QStringLiteral("aiGenerated"), true},
                       {QStringLiteral("tiles"), enhanced.processedTiles},
                       {QStringLiteral("provider"), aiExecutionProviderName(enhanced.provider)},
                       {QStringLiteral("elapsedMilliseconds"), static_cast<qint64>(timer.elapsed())},
                       {QStringLiteral("provenance"), resultProvenance(enhanced.provenance)},
                       {QStringLiteral("interpretation"),
                        QStringLiteral("Estimated detail on a finer grid, not new sensor measurements.")}};
}

} // namespace Vantrel::AI
