#include "analysis/interop/AnalysisJsonWriters.h"

#include "analysis/engine/AnalysisEnums.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <limits>
#include <stdexcept>

namespace Vantrel::Analysis::Interop {

namespace {

QJsonValue integer(qint64 value)
{
    return QJsonValue(value);
}

QJsonObject estimateToJson(const AnalysisCostEstimate& estimate)
{
    return QJsonObject{
        {QStringLiteral("backend"), analysisBackendName(estimate.backend)},
        {QStringLiteral("supported"), estimate.supported},
        {QStringLiteral("score"), estimate.score},
        {QStringLiteral("estimatedRowsTransferred"), integer(estimate.estimatedRowsTransferred)},
        {QStringLiteral("estimatedBytesTransferred"), integer(estimate.estimatedBytesTransferred)},
        {QStringLiteral("reason"), estimate.reason},
    };
}

QJsonObject stepToJson(const AnalysisPlanStep& step)
{
    return QJsonObject{
        {QStringLiteral("index"), step.index},
        {QStringLiteral("backend"), analysisBackendName(step.backend)},
        {QStringLiteral("operation"), analysisOperationName(step.operation)},
        {QStringLiteral("inputKind"), static_cast<int>(step.inputKind)},
        {QStringLiteral("outputKind"), static_cast<int>(step.outputKind)},
        {QStringLiteral("estimatedInputRows"), integer(step.estimatedInputRows)},
        {QStringLiteral("estimatedOutputRows"), integer(step.estimatedOutputRows)},
        {QStringLiteral("estimatedTransferBytes"), integer(step.estimatedTransferBytes)},
        {QStringLiteral("predicatePushdown"), step.predicatePushdown},
        {QStringLiteral("projectionPushdown"), step.projectionPushdown},
        {QStringLiteral("explanation"), step.explanation},
    };
}

QJsonObject attemptToJson(const AnalysisExecutionAttempt& attempt)
{
    return QJsonObject{
        {QStringLiteral("backend"), analysisBackendName(attempt.backend)},
        {QStringLiteral("succeeded"), attempt.succeeded},
        {QStringLiteral("message"), attempt.message},
        {QStringLiteral("elapsedMilliseconds"), integer(attempt.elapsedMilliseconds)},
    };
}

} // namespace

QString toCompactJsonText(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void checkCallerBufferLength(qint64 units)
{
    if (units > std::numeric_limits<int>::max())
        throw std::length_error("Analysis document is too large for the caller buffer interface.");
}

QJsonObject planToJson(const AnalysisExecutionPlan& plan)
{
    QJsonArray fallback;
    for (const AnalysisBackend backend : plan.fallbackOrder)
        fallback.append(analysisBackendName(backend));
    QJsonArray estimates;
    for (const AnalysisCostEstimate& estimate : plan.estimates)
        estimates.append(estimateToJson(estimate));
    QJsonArray steps;
    for (const AnalysisPlanStep& step : plan.steps)
        steps.append(stepToJson(step));
    return QJsonObject{
        {QStringLiteral("requestedBackend"), analysisBackendName(plan.requestedBackend)},
        {QStringLiteral("selectedBackend"), analysisBackendName(plan.selectedBackend)},
        {QStringLiteral("fallbackOrder"), fallback},
        {QStringLiteral("estimates"), estimates},
        {QStringLiteral("kind"), plan.kind == AnalysisPlanKind::Mixed ? QStringLiteral("mixed") : QStringLiteral("single")},
        {QStringLiteral("steps"), steps},
        {QStringLiteral("estimatedRowsTransferred"), integer(plan.estimatedRowsTransferred)},
        {QStringLiteral("estimatedBytesTransferred"), integer(plan.estimatedBytesTransferred)},
        {QStringLiteral("usesPredicatePushdown"), plan.usesPredicatePushdown},
        {QStringLiteral("usesProjectionPushdown"), plan.usesProjectionPushdown},
        {QStringLiteral("explanation"), plan.explanation},
    };
}

QJsonObject resultToJson(const AnalysisResult& result)
{
    QJsonArray attempts;
    for (const AnalysisExecutionAttempt& attempt : result.attempts)
        attempts.append(attemptToJson(attempt));
    return QJsonObject{
        {QStringLiteral("succeeded"), result.succeeded},
        {QStringLiteral("cancelled"), result.cancelled},
        {QStringLiteral("backend"), analysisBackendName(result.backend)},
        {QStringLiteral("plan"), planToJson(result.plan)},
        {QStringLiteral("output"), QJsonObject::fromVariantMap(result.output)},
        {QStringLiteral("attempts"), attempts},
        {QStringLiteral("message"), result.message},
    };
}

QJsonObject progressToJson(const AnalysisProgress& progress)
{
    return QJsonObject{
        {QStringLiteral("stage"), analysisProgressStageName(progress.stage)},
        {QStringLiteral("percent"), progress.percent},
        {QStringLiteral("backend"), analysisBackendName(progress.backend)},
        {QStringLiteral("message"), progress.message},
    };
}

QJsonObject layerDiagnosticsToJson(const AnalysisLayerMaterializationResult& materialization,
                                   const QJsonObject& diagnostics)
{
    QJsonObject object{
        {QStringLiteral("sourceRowCount"), materialization.sourceRowCount},
        {QStringLiteral("materializedCount"), materialization.materializedCount},
        {QStringLiteral("skippedCount"), materialization.skippedCount},
        {QStringLiteral("warnings"), QJsonArray::fromStringList(materialization.warnings)},
    };
    for (auto it = diagnostics.begin(); it != diagnostics.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

QJsonObject layerFeaturesToJson(const Core::Layers::GisLayerVector* layer)
{
    QJsonArray hexTexts;
    QCryptographicHash digest(QCryptographicHash::Sha256);
    if (layer) {
        bool first = true;
        for (const Core::Shapes::GisShape* shape : layer->items()) {
            const QByteArray hex = shape->toWkb().toHex();
            if (!first)
                digest.addData(QByteArrayView("\n", 1));
            first = false;
            digest.addData(hex);
            hexTexts.append(QString::fromLatin1(hex));
        }
    }
    return QJsonObject{
        {QStringLiteral("featureCount"), hexTexts.size()},
        {QStringLiteral("geometryEncoding"), QStringLiteral("WKB-hex")},
        {QStringLiteral("geometryWkbHex"), hexTexts},
        {QStringLiteral("geometrySha256"), QString::fromLatin1(digest.result().toHex())},
    };
}

QJsonObject changeDetectionDiagnosticsToJson(const ChangeDetectionResult& result)
{
    return QJsonObject{
        {QStringLiteral("coordinateSystemWkt"), result.coordinateSystemWkt},
        {QStringLiteral("width"), result.width},
        {QStringLiteral("height"), result.height},
        {QStringLiteral("alignmentRequired"), result.alignmentRequired},
        {QStringLiteral("validPixelCount"), integer(result.validPixelCount)},
        {QStringLiteral("changedPixelCount"), integer(result.changedPixelCount)},
        {QStringLiteral("increasePixelCount"), integer(result.increasePixelCount)},
        {QStringLiteral("decreasePixelCount"), integer(result.decreasePixelCount)},
        {QStringLiteral("polygonCount"), integer(result.polygonCount)},
        {QStringLiteral("invalidGeometryCount"), integer(result.invalidGeometryCount)},
        {QStringLiteral("repairedGeometryCount"), integer(result.repairedGeometryCount)},
        {QStringLiteral("skippedGeometryCount"), integer(result.skippedGeometryCount)},
    };
}

} // namespace Vantrel::Analysis::Interop
