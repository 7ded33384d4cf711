#include "ai/vision/AiObjectDetectionExecutor.h"

#include "ai/runtime/AiOutputDecoder.h"
#include "ai/runtime/AiSession.h"
#include "ai/vision/AiVisionPackage.h"
#include "ai/vision/AiObjectDetectionDecoder.h"

#include <stdexcept>

namespace Vantrel::AI {

namespace {

QString roleOf(const AiOutputDecoderSpec& decoder)
{
    return decoder.options.value(QStringLiteral("role")).toString().trimmed().toLower();
}

bool usesRawScores(const AiOutputDecoderSpec& decoder)
{
    const QString activation = decoder.activation.trimmed().toLower();
    return (activation == QLatin1String("none") || activation == QLatin1String("identity"))
           && !decoder.options.contains(QStringLiteral("channel"))
           && !decoder.options.contains(QStringLiteral("classIndex"));
}

} // namespace

const AiOutputDecoderSpec& AiObjectDetectionExecutor::findDetectionDecoder(const AiModelManifest& manifest,
                                                                           const QString& role)
{
    const AiOutputDecoderSpec* found = nullptr;
    for (const AiOutputDecoderSpec& decoder : manifest.outputDecoders) {
        if (roleOf(decoder) != role)
            continue;
        if (found)
            throw std::invalid_argument(
                QStringLiteral("Object-detection output role '%1' is duplicated.").arg(role).toStdString());
        found = &decoder;
    }
    if (!found)
        throw std::invalid_argument(
            QStringLiteral("Object-detection output role '%1' is missing.").arg(role).toStdString());
    return *found;
}

const AiTensor& AiObjectDetectionExecutor::findInferenceOutput(const AiInferenceResult& inference,
                                                               const QString& tensorName)
{
    for (const AiTensor& output : inference.outputs) {
        if (output.name == tensorName)
            return output;
    }
    throw std::runtime_error(
        QStringLiteral("Inference output tensor was not produced: %1").arg(tensorName).toStdString());
}

AiObjectDetectionResult AiObjectDetectionExecutor::decode(const AiModelManifest& manifest,
                                                          const AiInferenceResult& inference)
{
    AiVisionPackage::requireDetectionTask(manifest);
    const AiOutputDecoderSpec& boxesDecoder = findDetectionDecoder(manifest, QStringLiteral("boxes"));
    const AiOutputDecoderSpec& scoresDecoder = findDetectionDecoder(manifest, QStringLiteral("scores"));
    const AiOutputDecoderSpec& classesDecoder = findDetectionDecoder(manifest, QStringLiteral("classes"));

    const AiTensor& boxes = findInferenceOutput(inference, boxesDecoder.tensor);
    const AiTensor& classes = findInferenceOutput(inference, classesDecoder.tensor);
    const AiTensor& rawScores = findInferenceOutput(inference, scoresDecoder.tensor);
    const bool raw = usesRawScores(scoresDecoder);
    const AiTensor decodedScores = raw ? AiTensor() : AiOutputDecoder::decode(rawScores, scoresDecoder);
    const AiTensor& scores = raw ? rawScores : decodedScores;

    AiObjectDetectionOptions options;
    options.scoreThreshold = scoresDecoder.threshold;
    for (const AiOutputDecoderSpec* decoder : {&boxesDecoder, &scoresDecoder, &classesDecoder})
        AiObjectDetectionDecoder::applyDetectionOptions(options, decoder->options);

    AiObjectDetectionResult result;
    result.provider = inference.provider;
    result.elapsedMilliseconds = inference.elapsedMilliseconds;
    result.detections = AiObjectDetectionDecoder::decode(boxes, scores, classes, options, manifest.labels);
    return result;
}

AiObjectDetectionResult AiObjectDetectionExecutor::run(const QString& modelPackagePath, const QList<AiTensor>& inputs,
                                                       const AiSessionOptions& sessionOptions)
{
    AiVisionPackage::requirePath(modelPackagePath);
    const AiModelPackage package = AiVisionPackage::open(modelPackagePath);
    const AiSession session(package.modelPath(), sessionOptions);
    return decode(package.manifest(), session.run(inputs));
}

} // namespace Vantrel::AI
