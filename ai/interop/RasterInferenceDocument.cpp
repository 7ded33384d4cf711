#include "ai/interop/RasterInferenceDocument.h"

#include "ai/interop/InteropCall.h"

#include "ai/runtime/AiExecutionProviderParser.h"
#include "ai/runtime/AiModelPackage.h"
#include "ai/runtime/AiRasterInferenceExecutor.h"

#include <QJsonArray>
#include <QVariant>

#include <stdexcept>
#include <string>

namespace Vantrel::AI {

namespace {

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

void fillFromPackage(RasterInferenceCall& call, const QString& directory)
{
    const AiModelPackage package = AiModelPackage::open(directory);
    const QList<QString> errors = package.validationErrors();
    if (!errors.isEmpty())
        throw std::invalid_argument(errors.join(QLatin1Char(' ')).toUtf8().toStdString());
    AiRasterInferenceRequest& request = call.request;
    request.modelPath = package.modelPath();
    call.manifest = package.manifest();
    request.modelId = call.manifest.id;
    request.modelVersion = call.manifest.version;
    request.modelRevision = call.manifest.provenance.revision;
    request.modelSha256 = package.modelSha256();
    request.tiling = call.manifest.tiling;
    request.normalization = call.manifest.normalization;
    if (!call.manifest.inputs.isEmpty())
        request.inputName = call.manifest.inputs.first().name;
    if (!call.manifest.outputs.isEmpty())
        request.outputName = call.manifest.outputs.first().name;
}

// Keys present replace the value, read as integers (a non-number is 0).
void readTiling(const QJsonObject& tiling, AiTileOptions& options)
{
    const auto apply = [&tiling](const char* name, std::int32_t& value) {
        if (tiling.contains(key(name)))
            value = tiling.value(key(name)).toInt(0);
    };
    apply("width", options.width);
    apply("height", options.height);
    apply("overlapX", options.overlapX);
    apply("overlapY", options.overlapY);
}

void readNormalization(const QJsonObject& normalization, AiNormalization& options)
{
    if (normalization.contains(key("mean")))
        options.mean = jsonDoubleList(normalization.value(key("mean")));
    if (normalization.contains(key("standardDeviation")))
        options.standardDeviation = jsonDoubleList(normalization.value(key("standardDeviation")));
    if (normalization.contains(key("scale")))
        options.scale = normalization.value(key("scale")).toDouble(0.0);
}

QList<int> manifestClassCodes(const AiModelManifest& manifest)
{
    QList<int> codes;
    for (const QVariant& code : manifest.metadata.value(key("classCodes")).toList())
        codes.append(code.toInt());
    return codes;
}

QJsonArray doubleArray(const QList<double>& values)
{
    QJsonArray array;
    for (const double value : values)
        array.append(value);
    return array;
}

AiRasterInferenceProgressCallback progressFunction(AiRasterProgressCallback progress, void* userData)
{
    return [progress, userData](const AiRasterInferenceProgress& report) {
        if (!progress)
            return;
        const std::wstring message = report.message.toStdWString();
        progress(report.completedTiles, report.totalTiles, report.percent, message.c_str(), userData);
    };
}

} // namespace

QList<int> jsonIntList(const QJsonValue& value)
{
    QList<int> list;
    const QJsonArray array = value.toArray();
    list.reserve(array.size());
    for (const QJsonValue& element : array)
        list.append(element.toInt(0));
    return list;
}

QList<double> jsonDoubleList(const QJsonValue& value)
{
    QList<double> list;
    const QJsonArray array = value.toArray();
    list.reserve(array.size());
    for (const QJsonValue& element : array)
        list.append(element.toDouble(0.0));
    return list;
}

RasterInferenceCall readRasterInferenceRequest(const QJsonObject& object)
{
    RasterInferenceCall call;
    AiRasterInferenceRequest& request = call.request;
    request.rasterPath = object.value(key("rasterPath")).toString();
    request.modelPath = object.value(key("modelPath")).toString();
    if (object.contains(key("modelPackagePath")))
        fillFromPackage(call, object.value(key("modelPackagePath")).toString());

    request.inputName = object.value(key("inputName")).toString(request.inputName);
    request.modelId = object.value(key("modelId")).toString(request.modelId);
    request.modelVersion = object.value(key("modelVersion")).toString(request.modelVersion);
    request.modelRevision = object.value(key("modelRevision")).toString(request.modelRevision);
    request.modelSha256 = object.value(key("modelSha256")).toString(request.modelSha256);
    request.outputName = object.value(key("outputName")).toString(request.outputName);
    request.bands = jsonIntList(object.value(key("bands")));
    request.sessionOptions.provider = parseExecutionProvider(object.value(key("provider")).toString());
    request.sessionOptions.intraOpThreads = object.value(key("intraOpThreads")).toInt(0);
    request.sessionOptions.interOpThreads = object.value(key("interOpThreads")).toInt(0);
    request.sessionOptions.enableMemoryPattern = object.value(key("enableMemoryPattern")).toBool(true);
    request.operationContext.resourceBudget.maximumMemoryBytes =
        object.value(key("memoryBudgetBytes")).toInteger(0);
    const bool floatBands =
        object.value(key("outputMode")).toString().compare(QLatin1String("floatBands"), Qt::CaseInsensitive) == 0;
    request.outputMode = floatBands ? 0 : 1;
    const QJsonValue tiling = object.value(key("tiling"));
    if (tiling.isObject())
        readTiling(tiling.toObject(), request.tiling);
    const QJsonValue normalization = object.value(key("normalization"));
    if (normalization.isObject())
        readNormalization(normalization.toObject(), request.normalization);
    return call;
}

QList<AiClassColor> readClassPalette(const QJsonValue& value)
{
    QList<AiClassColor> palette;
    for (const QJsonValue& element : value.toArray()) {
        const QJsonObject entry = element.toObject();
        palette.append({entry.value(key("code")).toInt(0), entry.value(key("red")).toInt(0),
                        entry.value(key("green")).toInt(0), entry.value(key("blue")).toInt(0)});
    }
    return palette;
}

QJsonObject rasterInferenceDocument(const wchar_t* requestJson, AiRasterProgressCallback progress, void* userData)
{
    const QJsonObject object = parseRequestObject(requestJson);
    const RasterInferenceCall call = readRasterInferenceRequest(object);
    AiRasterInferenceResult result =
        AiRasterInferenceExecutor::runIsolated(call.request, progressFunction(progress, userData));

    const bool applyClassCodes = object.value(key("applyManifestClassCodes")).toBool(false);
    const bool classCodesApplied = applyClassCodes && !result.cancelled;
    if (classCodesApplied)
        AiRasterInferenceExecutor::remapClassMask(result, manifestClassCodes(call.manifest));

    const QString outputPath = object.value(key("outputPath")).toString();
    if (!result.cancelled && !outputPath.isEmpty())
        AiRasterInferenceExecutor::writeGeoTiff(result, outputPath);

    // After the main file on purpose: a failing preview leaves that file in place.
    const QString previewOutputPath = object.value(key("previewOutputPath")).toString();
    if (!result.cancelled && !previewOutputPath.isEmpty()) {
        const QList<AiClassColor> palette = readClassPalette(object.value(key("classPalette")));
        AiRasterInferenceExecutor::writeGeoTiff(AiRasterInferenceExecutor::colorizeClassMask(result, palette),
                                                previewOutputPath);
    }

    QJsonObject answer;
    answer.insert(key("outputPath"), outputPath);
    answer.insert(key("previewOutputPath"), previewOutputPath);
    answer.insert(key("classCodesApplied"), classCodesApplied);
    answer.insert(key("width"), result.width);
    answer.insert(key("height"), result.height);
    answer.insert(key("bandCount"), result.bandCount);
    answer.insert(key("dataType"), aiTensorDataTypeName(result.dataType));
    answer.insert(key("processedTiles"), result.processedTiles);
    answer.insert(key("elapsedMilliseconds"), static_cast<qint64>(result.elapsedMilliseconds));
    answer.insert(key("provider"), aiExecutionProviderName(result.provider));
    answer.insert(key("workerThreadId"), static_cast<qint64>(result.workerThreadId));
    answer.insert(key("isolatedWorker"), result.isolatedWorker);
    answer.insert(key("peakMemoryBytes"), static_cast<qint64>(result.peakMemoryBytes));
    answer.insert(key("cancellationLatencyMilliseconds"), static_cast<qint64>(result.cancellationLatencyMilliseconds));
    answer.insert(key("provenance"), result.provenance.toJson());
    answer.insert(key("provenanceSha256"), result.provenance.sha256());
    answer.insert(key("cancelled"), result.cancelled);
    answer.insert(key("geoTransform"), doubleArray(result.geoTransform));
    answer.insert(key("projectionWkt"), result.projectionWkt);
    return answer;
}

} // namespace Vantrel::AI
