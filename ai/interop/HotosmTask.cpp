#include "ai/interop/HotosmTask.h"

#include "ai/interop/Task.h"
#include "ai/interop/TaskGdal.h"
#include "ai/interop/TaskOutputs.h"
#include "ai/interop/TaskRequest.h"
#include "ai/runtime/AiExecutionProvider.h"
#include "ai/runtime/AiModelPackage.h"
#include "ai/runtime/AiRasterInferenceExecutor.h"
#include "ai/vision/AiInstanceSeparator.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QLatin1StringView>
#include <QTemporaryDir>

#include <cmath>
#include <stdexcept>

namespace Vantrel::AI {

namespace {

constexpr const char* kHotosmDecoders[] = {"building-probability", "building-boundary", "building-distance"};

void checkModelContract(const AiModelManifest& manifest)
{
    bool valid = manifest.id == QLatin1StringView(kHotosmPackageId) && !manifest.inputs.isEmpty()
                 && !manifest.inputAdapters.isEmpty() && manifest.outputDecoders.size() == 3;
    for (int i = 0; valid && i < 3; ++i)
        valid = manifest.outputDecoders[i].id == QLatin1StringView(kHotosmDecoders[i]);
    if (!valid)
        throw std::runtime_error("Unsupported HOTOSM mask/boundary/distance model contract.");
}

AiTensor headTensor(const AiRasterInferenceResult& head)
{
    AiTensor tensor;
    tensor.dataType = AiTensorDataType::Float32;
    tensor.shape = {1, 1, head.height, head.width};
    tensor.data = head.data;
    return tensor;
}

} // namespace

AiInstanceSeparationOptions hotosmSeparationOptions(double foregroundThreshold)
{
    AiInstanceSeparationOptions options;
    options.foregroundThreshold = foregroundThreshold;
    options.boundaryThreshold = 0.5;
    options.seedThreshold = 0.1;
    options.minimumRegionPixels = 28;
    options.connectivity = 4;
    return options;
}

QJsonObject hotosm(Task& task, const QJsonObject& request, QTemporaryDir& workspace, QElapsedTimer& timer,
                   const TaskCheck& check)
{
    const QString rasterPath = requiredTaskPath(request, QStringLiteral("rasterPath"));
    // Open until the workflow ends.
    const TaskDataset source(GDALOpenEx(rasterPath.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr,
                                        nullptr, nullptr));
    if (!source || GDALGetRasterCount(source.get()) < 3)
        throw std::runtime_error("HOTOSM requires georeferenced RGB input.");
    const int width = GDALGetRasterXSize(source.get());
    const int height = GDALGetRasterYSize(source.get());
    checkBuildingTaskPixelBudget(width, height);
    double transform[6];
    if (GDALGetGeoTransform(source.get(), transform) != CE_None
        || !(std::abs(transform[1] * transform[5] - transform[2] * transform[4]) > 0.0)
        || QByteArray(GDALGetProjectionRef(source.get())).isEmpty())
        throw std::runtime_error("HOTOSM input requires a valid CRS and affine transform.");

    setTaskStage(task, 1, QStringLiteral("Validating HOTOSM model package"));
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
    inference.tiling = manifest.tiling;
    inference.normalization = manifest.normalization;
    inference.inputName = manifest.inputs.first().name;
    inference.bands = manifest.inputAdapters.first().bands;
    const double threshold = request.value(QLatin1StringView("threshold")).toDouble(0.5);
    inference.sessionOptions = buildingTaskSessionOptions(request);
    const std::int64_t deadline = taskDeadlineMilliseconds(request);
    inference.cancellationRequested = [&task, &timer, deadline] { return taskStopRequested(task, timer, deadline); };

    const QList<AiDecodedRasterOutput> heads = AiRasterInferenceExecutor::runDecodedOutputs(
        inference, manifest.outputDecoders, taskProgressAdapter(task, kTaskProgressSpanClassification));
    check();
    if (heads.size() != 3)
        throw std::runtime_error("HOTOSM did not produce three decoded heads.");
    const std::int64_t pixels = std::int64_t{width} * height;
    const AiRasterInferenceResult& probability = heads.first().result;
    for (const AiDecodedRasterOutput& head : heads) {
        const AiRasterInferenceResult& result = head.result;
        if (result.cancelled || result.width != probability.width || result.height != probability.height
            || result.bandCount != 1 || result.dataType != AiTensorDataType::Float32
            || result.data.size() != pixels * 4)
            throw std::runtime_error("Unexpected HOTOSM decoded head layout.");
    }

    setTaskStage(task, 82, QStringLiteral("Separating building instances"));
    const AiInstanceSeparationOptions options = hotosmSeparationOptions(threshold);
    const AiTensor probabilityTensor = headTensor(probability);
    const AiTensor boundaryTensor = headTensor(heads[1].result);
    const AiTensor distanceTensor = headTensor(heads[2].result);
    const AiInstanceSeparationResult separated =
        AiInstanceSeparator::separate(probabilityTensor, &boundaryTensor, &distanceTensor, options);
    check();
    if (probability.geoTransform.size() != 6 || separated.labels.data.size() != pixels * 4)
        throw std::runtime_error("Invalid HOTOSM instance grid.");

    const QString vectorPath = taskWorkspaceFile(workspace, QStringLiteral("buildings.gpkg"));
    const std::int64_t polygons = polygonizeLabelRaster(probability, separated.labels.data, vectorPath, task, check,
                                                        "instance_id", "building_predictions", nullptr, -1);

    QJsonObject provenance = probability.provenance.toJson();
    provenance.insert(QStringLiteral("task"), QStringLiteral("hotosm-buildings"));
    provenance.insert(QStringLiteral("postprocessing"),
                      QJsonObject{{QStringLiteral("foregroundThreshold"), options.foregroundThreshold},
                                  {QStringLiteral("boundaryThreshold"), options.boundaryThreshold},
                                  {QStringLiteral("seedThreshold"), options.seedThreshold},
                                  {QStringLiteral("minimumRegionPixels"), options.minimumRegionPixels},
                                  {QStringLiteral("connectivity"), options.connectivity}});
    return QJsonObject{{QStringLiteral("schemaVersion"), QStringLiteral("1.0")},
                       {QStringLiteral("task"), QStringLiteral("hotosm-buildings")},
                       {QStringLiteral("vectorPath"), vectorPath},
                       {QStringLiteral("sourceRasterPath"), rasterPath},
                       {QStringLiteral("projectionWkt"), probability.projectionWkt},
                       {QStringLiteral("geoTransform"), jsonNumbers(probability.geoTransform)},
                       {QStringLiteral("width"), probability.width},
                       {QStringLiteral("height"), probability.height},
                       {QStringLiteral("polygons"), static_cast<qint64>(polygons)},
                       {QStringLiteral("instances"), static_cast<qint64>(separated.instanceCount)},
                       {QStringLiteral("threshold"), threshold},
                       {QStringLiteral("tiles"), probability.processedTiles},
                       {QStringLiteral("provider"), aiExecutionProviderName(probability.provider)},
                       {QStringLiteral("elapsedMilliseconds"), static_cast<qint64>(timer.elapsed())},
                       {QStringLiteral("provenance"), provenance}};
}

} // namespace Vantrel::AI
