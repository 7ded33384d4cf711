#include "analysis/interop/AnalysisJsonWriters.h"

#include "analysis/ai/AiRasterObjectDetectionLayerAlgorithm.h"
#include "analysis/engine/AnalysisEnums.h"
#include "core/foundation/serialization/JsonText.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <limits>
#include <string>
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

// Stores the units of a text that fall below a limit while counting all of them, so one pass
// serves a size query, a short caller buffer and a full copy.
template <typename Unit>
class BoundedOutput
{
public:
    BoundedOutput(Unit* data, qint64 limit)
        : m_data(data)
        , m_limit(limit)
    {
    }

    qint64 position() const { return m_position; }
    bool stores(qint64 position) const { return position < m_limit; }

    void put(const char* text, qint64 size)
    {
        putAt(m_position, text, size);
        skip(size);
    }

    void put(QByteArrayView text) { put(text.data(), text.size()); }

    void skip(qint64 size)
    {
        m_position += size;
        checkCallerBufferLength(m_position);
    }

    // The document is ASCII, so a byte is one unit of either width.
    void putAt(qint64 position, const char* text, qint64 size)
    {
        if (position < m_limit)
            std::copy_n(text, std::min(size, m_limit - position), m_data + position);
    }

private:
    Unit* m_data;
    qint64 m_limit;
    qint64 m_position = 0;
};

// Writes the features document straight as compact text: keys in ascending order, the digest's
// slot kept open until all hex texts have been hashed. Measuring only (limit 0) encodes the WKB
// for its size but neither writes hex nor hashes.
template <typename Unit>
qint64 writeLayerFeatures(const Core::Layers::GisLayerVector* layer, Unit* data, qint64 limit)
{
    static constexpr char Digits[] = "0123456789abcdef";
    constexpr qint64 DigestUnits = 64;
    BoundedOutput<Unit> output(data, limit);
    const QList<Core::Shapes::GisShape*> shapes = layer ? layer->items() : QList<Core::Shapes::GisShape*>();
    output.put(R"({"featureCount":)");
    output.put(QByteArray::number(shapes.size()));
    output.put(R"(,"geometryEncoding":"WKB-hex","geometrySha256":")");
    const qint64 digestAt = output.position();
    output.skip(DigestUnits);
    output.put(R"(","geometryWkbHex":[)");

    // The digest comes before the hex texts, so any stored unit from its slot on needs all of them.
    const bool hashes = output.stores(digestAt);
    QCryptographicHash digest(QCryptographicHash::Sha256);
    std::string joined; // the line feed that joins this text to the previous one, then the hex text
    bool first = true;
    for (const Core::Shapes::GisShape* shape : shapes) {
        const QByteArray wkb = shape->toWkb();
        output.put(first ? "\"" : ",\"", first ? 1 : 2);
        const size_t separator = first ? 0 : 1;
        if (hashes) {
            joined.resize(separator + 2 * static_cast<size_t>(wkb.size()));
            if (separator)
                joined[0] = '\n';
            char* hex = joined.data() + separator;
            for (const char byte : wkb) {
                const auto value = static_cast<unsigned char>(byte);
                *hex++ = Digits[value >> 4];
                *hex++ = Digits[value & 15];
            }
            digest.addData(QByteArrayView(joined.data(), static_cast<qsizetype>(joined.size())));
            output.put(joined.data() + separator, static_cast<qint64>(joined.size() - separator));
        } else {
            output.skip(2 * static_cast<qint64>(wkb.size()));
        }
        output.put("\"", 1);
        first = false;
    }
    output.put("]}");
    if (hashes)
        output.putAt(digestAt, digest.result().toHex().constData(), DigestUnits);
    return output.position();
}

} // namespace

QString toCompactJsonText(const QJsonObject& object)
{
    return QString::fromUtf8(
        Vantrel::Core::Serialization::JsonText::write(QJsonDocument(object), QJsonDocument::Compact));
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
    return Vantrel::Core::Serialization::JsonText::parse(layerFeaturesJsonText(layer)).object();
}

QByteArray layerFeaturesJsonText(const Core::Layers::GisLayerVector* layer)
{
    QByteArray text(writeLayerFeatures<char>(layer, nullptr, 0), Qt::Uninitialized);
    writeLayerFeatures(layer, text.data(), text.size());
    return text;
}

int copyLayerFeaturesJson(const Core::Layers::GisLayerVector* layer, wchar_t* buffer, int capacity)
{
    const bool copies = buffer && capacity > 0;
    const qint64 limit = copies ? capacity - 1 : 0;
    try {
        const qint64 length = writeLayerFeatures(layer, buffer, limit);
        // The whole text plus its terminator must fit a capacity the int interface can pass.
        checkCallerBufferLength(length + 1);
        if (copies)
            buffer[std::min(limit, length)] = L'\0';
        return static_cast<int>(length);
    } catch (...) {
        // No half document is left behind as if it were text.
        if (copies)
            buffer[0] = L'\0';
        throw;
    }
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

QJsonObject instanceVectorizationDiagnosticsToJson(const AiInstanceVectorizationAlgorithm::MemoryResult& result)
{
    const AI::AiInferenceExecutionProvenance& provenance = result.segmentation.provenance;
    return QJsonObject{
        {QStringLiteral("coordinateSystemWkt"), result.coordinateSystemWkt},
        {QStringLiteral("invalidGeometryCount"), integer(result.invalidGeometryCount)},
        {QStringLiteral("repairedGeometryCount"), integer(result.repairedGeometryCount)},
        {QStringLiteral("skippedGeometryCount"), integer(result.skippedGeometryCount)},
        {QStringLiteral("transformedGeometryCount"), integer(result.transformedGeometryCount)},
        {QStringLiteral("provenance"), provenance.toJson()},
        {QStringLiteral("provenanceSha256"), provenance.sha256()},
    };
}

QJsonObject objectDetectionDiagnosticsToJson(const AiRasterObjectDetectionLayerRequest& request,
                                             const AiRasterObjectDetectionLayerResult& result)
{
    if (request.windowSize <= 0)
        return {};
    // 64-bit counts: a 1-pixel window over a large image passes the 32-bit range.
    const qint64 tilesX =
        AiRasterObjectDetectionLayerAlgorithm::windowCount(result.rasterWidth, request.windowSize, request.overlap);
    const qint64 tilesY =
        AiRasterObjectDetectionLayerAlgorithm::windowCount(result.rasterHeight, request.windowSize, request.overlap);
    return QJsonObject{
        {QStringLiteral("tiled"), true},
        {QStringLiteral("windowSize"), request.windowSize},
        {QStringLiteral("overlap"), request.overlap},
        {QStringLiteral("tilesX"), integer(tilesX)},
        {QStringLiteral("tilesY"), integer(tilesY)},
        {QStringLiteral("tilesProcessed"), integer(tilesX * tilesY)},
        {QStringLiteral("nmsThreshold"), request.nmsThreshold},
    };
}

} // namespace Vantrel::Analysis::Interop
