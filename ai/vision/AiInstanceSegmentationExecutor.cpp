#include "ai/vision/AiInstanceSegmentationExecutor.h"

#include "ai/runtime/AiRasterInferenceExecutor.h"
#include "ai/vision/AiInstanceSeparator.h"
#include "ai/vision/AiVisionPackage.h"

#include <stdexcept>

namespace Vantrel::AI {

namespace {

const AiMaterializationSpec* instanceSeparation(const AiModelManifest& manifest)
{
    for (const AiMaterializationSpec& m : manifest.materializations) {
        const auto it = m.options.constFind(QStringLiteral("instanceSeparation"));
        // Any value that reads as text marks it; the value itself means nothing.
        if (it != m.options.constEnd() && !it->toString().trimmed().isEmpty())
            return &m;
    }
    return nullptr;
}

AiInstanceSeparationOptions separationOptions(const QVariantMap& options, double foregroundDefault,
                                              const AiOutputDecoderSpec* boundaryDecoder)
{
    AiInstanceSeparationOptions o;
    o.foregroundThreshold = options.value(QStringLiteral("foregroundThreshold"), foregroundDefault).toDouble();
    if (boundaryDecoder)
        o.boundaryThreshold =
            options.value(QStringLiteral("boundaryThreshold"), boundaryDecoder->threshold).toDouble();
    o.seedThreshold = options.value(QStringLiteral("seedThreshold"), o.seedThreshold).toDouble();
    o.minimumRegionPixels = options.value(QStringLiteral("minimumRegionPixels"), o.minimumRegionPixels).toInt();
    o.connectivity = options.value(QStringLiteral("connectivity"), o.connectivity).toInt();
    return o;
}

} // namespace

const AiOutputDecoderSpec& AiInstanceSegmentationExecutor::findDecoderById(const AiModelManifest& manifest,
                                                                           const QString& id)
{
    for (const AiOutputDecoderSpec& decoder : manifest.outputDecoders) {
        if (decoder.id == id)
            return decoder;
    }
    throw std::invalid_argument(QStringLiteral("Manifest output decoder was not found: %1").arg(id).toStdString());
}

const AiDecodedRasterOutput& AiInstanceSegmentationExecutor::findDecodedOutput(
    const QList<AiDecodedRasterOutput>& outputs, const QString& decoderId)
{
    for (const AiDecodedRasterOutput& output : outputs) {
        if (output.decoderId == decoderId)
            return output;
    }
    throw std::runtime_error(
        QStringLiteral("Decoded raster output was not produced: %1").arg(decoderId).toStdString());
}

AiTensor AiInstanceSegmentationExecutor::decodedOutputTensor(const AiDecodedRasterOutput& output)
{
    const AiRasterInferenceResult& raster = output.result;
    if (raster.cancelled)
        return {};
    if (raster.bandCount != 1 || raster.dataType != AiTensorDataType::Float32)
        throw std::runtime_error("Instance-separation decoder outputs must be single-band Float32 rasters.");
    AiTensor tensor;
    tensor.name = output.decoderId;
    tensor.dataType = AiTensorDataType::Float32;
    tensor.shape = {1, 1, raster.height, raster.width};
    tensor.data = raster.data;
    return tensor;
}

AiInstanceSegmentationResult AiInstanceSegmentationExecutor::run(const AiInstanceSegmentationRequest& request,
                                                                 ProgressFunction progress)
{
    AiVisionPackage::requirePath(request.modelPackagePath);
    if (request.rasterPath.trimmed().isEmpty())
        throw std::invalid_argument("AI raster path is required.");
    const AiModelPackage package = AiVisionPackage::open(request.modelPackagePath);
    const AiModelManifest& manifest = package.manifest();
    const AiMaterializationSpec* materialization = instanceSeparation(manifest);
    if (!materialization)
        throw std::invalid_argument("Manifest does not define an instance-separation materialization.");
    const QString foregroundId = materialization->decoder;
    const QString boundaryId = materialization->options.value(QStringLiteral("boundaryDecoderId")).toString();
    const QString distanceId = materialization->options.value(QStringLiteral("distanceDecoderId")).toString();

    QList<AiOutputDecoderSpec> decoders{findDecoderById(manifest, foregroundId)};
    if (!boundaryId.isEmpty())
        decoders.append(findDecoderById(manifest, boundaryId));
    if (!distanceId.isEmpty())
        decoders.append(findDecoderById(manifest, distanceId));

    AiRasterInferenceRequest inference;
    inference.modelPath = package.modelPath();
    inference.modelId = manifest.id;
    inference.modelVersion = manifest.version;
    inference.modelSha256 = manifest.modelSha256;
    inference.modelRevision = manifest.provenance.revision;
    inference.rasterPath = request.rasterPath;
    inference.tiling = manifest.tiling;
    inference.normalization = manifest.normalization;
    inference.sessionOptions = request.sessionOptions;
    inference.cancellationRequested = request.cancellationRequested;
    inference.operationContext = request.operationContext;
    if (!manifest.inputAdapters.isEmpty()) {
        inference.inputName = manifest.inputAdapters.first().tensor;
        inference.bands = manifest.inputAdapters.first().bands;
    }

    AiInstanceSegmentationResult result;
    result.decodedOutputs = AiRasterInferenceExecutor::runDecodedOutputs(inference, decoders, progress);
    if (result.decodedOutputs.isEmpty())
        return result;
    if (result.decodedOutputs.first().result.cancelled) {
        static_cast<AiRasterInferenceResult&>(result) = result.decodedOutputs.first().result;
        return result;
    }

    const AiDecodedRasterOutput& foregroundOutput = findDecodedOutput(result.decodedOutputs, foregroundId);
    const AiTensor foreground = decodedOutputTensor(foregroundOutput);
    const AiTensor boundary =
        boundaryId.isEmpty() ? AiTensor() : decodedOutputTensor(findDecodedOutput(result.decodedOutputs, boundaryId));
    const AiTensor distance =
        distanceId.isEmpty() ? AiTensor() : decodedOutputTensor(findDecodedOutput(result.decodedOutputs, distanceId));

    const AiInstanceSeparationOptions options =
        separationOptions(materialization->options, decoders.first().threshold,
                          boundaryId.isEmpty() ? nullptr : &decoders[1]);
    const AiInstanceSeparationResult separated = AiInstanceSeparator::separate(
        foreground, boundaryId.isEmpty() ? nullptr : &boundary, distanceId.isEmpty() ? nullptr : &distance, options);

    static_cast<AiRasterInferenceResult&>(result) = foregroundOutput.result;
    result.bandCount = 1;
    result.dataType = AiTensorDataType::Int32;
    result.data = separated.labels.data;
    result.instanceCount = static_cast<std::int32_t>(separated.instanceCount);
    return result;
}

} // namespace Vantrel::AI
