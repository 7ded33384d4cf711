#include "ai/interop/DynamicWorldTask.h"

#include "ai/interop/TaskOutputs.h"
#include "ai/interop/Task.h"
#include "ai/interop/TaskGdal.h"
#include "ai/interop/TaskRequest.h"
#include "ai/runtime/AiExecutionProvider.h"
#include "ai/runtime/AiModelPackage.h"
#include "ai/runtime/AiRasterInferenceExecutor.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QLatin1StringView>
#include <QTemporaryDir>

#include <cmath>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace Vantrel::AI {

namespace {

struct MaskRowHook
{
    std::mutex mutex;
    std::function<void(int)> hook;
};

// Never destroyed: a worker may still read it while the process exits.
MaskRowHook& maskRowHook()
{
    static MaskRowHook* const instance = new MaskRowHook;
    return *instance;
}

std::function<void(int)> currentMaskRowHook()
{
    MaskRowHook& holder = maskRowHook();
    const std::lock_guard lock(holder.mutex);
    return holder.hook;
}

void checkModelContract(const AiModelManifest& manifest)
{
    if (manifest.id != QLatin1StringView("google-dynamicworld") || manifest.inputs.isEmpty()
        || manifest.outputs.isEmpty() || manifest.inputAdapters.isEmpty() || manifest.outputDecoders.isEmpty())
        throw std::runtime_error("Unsupported Dynamic World model contract.");
}

} // namespace

const TaskClassPalette& dynamicWorldPalette()
{
    static const TaskClassPalette palette{{65, 155, 223}, {57, 125, 73},  {136, 176, 83},
                                          {122, 135, 198}, {228, 150, 53}, {223, 195, 90},
                                          {196, 40, 27},   {165, 155, 143}, {179, 159, 225}};
    return palette;
}

void setValidityMaskRowHook(std::function<void(int)> hook)
{
    MaskRowHook& holder = maskRowHook();
    const std::lock_guard lock(holder.mutex);
    holder.hook = std::move(hook);
}

void applyValidityMask(AiRasterInferenceResult& result, const QString& maskPath, const TaskCheck& check)
{
    const TaskDataset mask(GDALOpenEx(maskPath.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr,
                                      nullptr, nullptr));
    if (!mask || GDALGetRasterXSize(mask.get()) != result.width || GDALGetRasterYSize(mask.get()) != result.height
        || GDALGetRasterCount(mask.get()) < 1)
        throw std::runtime_error("Validity mask dimensions differ from the input raster.");
    double transform[6];
    if (GDALGetGeoTransform(mask.get(), transform) != CE_None)
        throw std::runtime_error("Validity mask has no transform.");
    if (result.geoTransform.size() != 6)
        throw std::runtime_error("Validity mask grid differs from the input raster.");
    for (int i = 0; i < 6; ++i) {
        const double tolerance = std::max(std::abs(transform[i]), 1.0) * 1e-10;
        const double difference = std::abs(transform[i] - result.geoTransform[i]);
        if (!(difference <= tolerance))
            throw std::runtime_error("Validity mask grid differs from the input raster.");
    }
    const TaskSpatialReference resultReference = taskSpatialReferenceFromWkt(result.projectionWkt.toUtf8());
    const TaskSpatialReference maskReference = taskSpatialReferenceFromWkt(QByteArray(GDALGetProjectionRef(mask.get())));
    if (!resultReference || !maskReference || !OSRIsSame(resultReference.get(), maskReference.get()))
        throw std::runtime_error("Validity mask CRS differs from input.");

    if (result.data.size() != std::int64_t{4} * result.width * result.height)
        throw std::runtime_error("Unexpected classification layout.");
    const std::function<void(int)> hook = currentMaskRowHook();
    GDALRasterBandH band = GDALGetRasterBand(mask.get(), 1);
    auto* codes = reinterpret_cast<std::int32_t*>(result.data.data());
    std::vector<std::uint8_t> row(static_cast<size_t>(result.width));
    for (int y = 0; y < result.height; ++y) {
        if (hook)
            hook(y);
        check();
        if (GDALRasterIO(band, GF_Read, 0, y, result.width, 1, row.data(), result.width, 1, GDT_Byte, 0, 0)
            != CE_None)
            throw std::runtime_error("Cannot read validity mask.");
        std::int32_t* line = codes + std::int64_t{y} * result.width;
        for (int x = 0; x < result.width; ++x) {
            if (line[x] < -1 || line[x] >= kDynamicWorldClassCount)
                throw std::runtime_error("Unexpected Dynamic World class code.");
            if (row[static_cast<size_t>(x)] == 0)
                line[x] = -1;
        }
    }
}

QJsonObject dynamicWorldWorkflow(Task& task, const QJsonObject& request, QTemporaryDir& workspace,
                                 QElapsedTimer& timer, const TaskCheck& check)
{
    const QString rasterPath = requiredTaskPath(request, QStringLiteral("rasterPath"));
    // Open until the workflow ends.
    const TaskDataset source(GDALOpenEx(rasterPath.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr,
                                        nullptr, nullptr));
    if (!source || GDALGetRasterCount(source.get()) != kDynamicWorldBandCount)
        throw std::runtime_error("Dynamic World requires nine-band input.");
    checkTaskPixelBudget(GDALGetRasterXSize(source.get()), GDALGetRasterYSize(source.get()), kDynamicWorldPixelBudget);

    setTaskStage(task, 1, QStringLiteral("Validating model package"));
    const AiModelPackage package = openTaskModelPackage(requiredTaskPath(request, QStringLiteral("modelPackagePath")));
    const AiModelManifest& manifest = package.manifest();
    checkModelContract(manifest);
    check();

    AiRasterInferenceRequest inference;
    inference.modelPath = package.modelPath();
    inference.modelId = manifest.id;
    inference.modelVersion = manifest.version;
    inference.modelRevision = manifest.provenance.revision;
    inference.modelSha256 = manifest.modelSha256;
    inference.rasterPath = rasterPath;
    inference.inputName = manifest.inputs.first().name;
    inference.outputName = manifest.outputs.first().name;
    inference.bands = manifest.inputAdapters.first().bands;
    inference.tiling = manifest.tiling;
    inference.normalization = manifest.normalization;
    inference.outputDecoder = manifest.outputDecoders.first();
    inference.outputMode = 1;
    inference.sessionOptions = taskSessionOptions(request, kDefaultTaskIntraOpThreads);
    const std::int64_t deadline = taskDeadlineMilliseconds(request);
    inference.cancellationRequested = [&task, &timer, deadline] { return taskStopRequested(task, timer, deadline); };

    AiRasterInferenceResult result =
        AiRasterInferenceExecutor::run(inference, taskProgressAdapter(task, kTaskProgressSpanClassification));
    check();
    if (result.cancelled)
        throw std::runtime_error("AI task interrupted.");
    if (result.bandCount != 1 || result.dataType != AiTensorDataType::Int32 || result.geoTransform.size() != 6
        || result.data.size() != std::int64_t{4} * result.width * result.height)
        throw std::runtime_error("Unexpected classification layout.");

    setTaskStage(task, 82, QStringLiteral("Applying validity mask"));
    applyValidityMask(result, requiredTaskPath(request, QStringLiteral("validityMaskPath")), check);

    const QString classesPath = taskWorkspaceFile(workspace, QStringLiteral("classes.tif"));
    const QString previewPath = taskWorkspaceFile(workspace, QStringLiteral("preview.tif"));
    const QString vectorPath = taskWorkspaceFile(workspace, QStringLiteral("classes.gpkg"));
    AiRasterInferenceExecutor::writeGeoTiff(result, classesPath);
    const QJsonArray classPixels =
        writeClassificationPreview(result, previewPath, check, dynamicWorldPalette(), kDynamicWorldClassCount);
    setTaskStage(task, 90, QStringLiteral("Creating class polygons"));
    const std::int64_t polygons = polygonizeClassRaster(classesPath, previewPath, vectorPath, check);
    check();

    return classTaskDocument(QStringLiteral("dynamic-world"), {classesPath, previewPath, {}, vectorPath, rasterPath},
                             result, classPixels, polygons, result.processedTiles,
                             static_cast<qint64>(timer.elapsed()), result.provenance.toJson());
}

} // namespace Vantrel::AI
