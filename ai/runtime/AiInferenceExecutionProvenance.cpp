#include "ai/runtime/AiInferenceExecutionProvenance.h"

#include "ai/runtime/AiSha256.h"
#include "core/foundation/serialization/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace Vantrel::AI {

QJsonObject AiInferenceExecutionProvenance::toJson() const
{
    QJsonArray bands;
    for (const int band : inputBands)
        bands.append(band);
    return QJsonObject{
        {QStringLiteral("schemaVersion"), schemaVersion},
        {QStringLiteral("executionId"), executionId},
        {QStringLiteral("recordedAtUtc"), recordedAtUtc},
        {QStringLiteral("model"), QJsonObject{{QStringLiteral("id"), modelId},
                                              {QStringLiteral("version"), modelVersion},
                                              {QStringLiteral("revision"), modelRevision},
                                              {QStringLiteral("path"), modelPath},
                                              {QStringLiteral("sha256"), modelSha256}}},
        {QStringLiteral("source"), QJsonObject{{QStringLiteral("path"), sourcePath}, {QStringLiteral("crs"), crs}}},
        {QStringLiteral("provider"), aiExecutionProviderName(provider)},
        {QStringLiteral("sdkVersion"), sdkVersion},
        {QStringLiteral("runtimeVersion"), runtimeVersion},
        {QStringLiteral("options"),
         QJsonObject{{QStringLiteral("tiling"), QJsonObject{{QStringLiteral("width"), tiling.width},
                                                            {QStringLiteral("height"), tiling.height},
                                                            {QStringLiteral("overlapX"), tiling.overlapX},
                                                            {QStringLiteral("overlapY"), tiling.overlapY}}},
                     {QStringLiteral("inputBands"), bands},
                     {QStringLiteral("outputMode"),
                      outputMode != 0 ? QStringLiteral("classMask") : QStringLiteral("floatBands")}}},
        {QStringLiteral("output"), QJsonObject{{QStringLiteral("width"), outputWidth},
                                               {QStringLiteral("height"), outputHeight},
                                               {QStringLiteral("bandCount"), outputBandCount},
                                               {QStringLiteral("dataType"), aiTensorDataTypeName(outputDataType)}}},
        {QStringLiteral("elapsedMilliseconds"), static_cast<qint64>(elapsedMilliseconds)},
        {QStringLiteral("peakMemoryBytes"), static_cast<qint64>(peakMemoryBytes)},
        {QStringLiteral("cancelled"), cancelled},
    };
}

QString AiInferenceExecutionProvenance::canonicalJson() const
{
    // Qt's JSON objects keep their keys sorted, and its compact writer adds no spaces.
    return QString::fromUtf8(
        Vantrel::Core::Serialization::JsonText::write(QJsonDocument(toJson()), QJsonDocument::Compact));
}

QString AiInferenceExecutionProvenance::sha256() const
{
    return AiSha256::ofBytes(canonicalJson().toUtf8());
}

} // namespace Vantrel::AI
