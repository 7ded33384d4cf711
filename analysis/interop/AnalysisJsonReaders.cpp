#include "analysis/interop/AnalysisJsonReaders.h"

#include "core/foundation/operations/InteropText.h"
#include "core/foundation/serialization/JsonText.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <initializer_list>
#include <stdexcept>
#include <utility>

namespace Vantrel::Analysis::Interop {

namespace {

using NameTable = std::initializer_list<std::pair<const char*, std::int32_t>>;

const NameTable OperationNames = {
    {"attributefilter", 0}, {"spatialfilter", 1}, {"spatialpredicate", 2}, {"buffer", 3}, {"intersection", 4},
    {"union", 5},           {"aggregate", 6},     {"nearest", 7},          {"reproject", 8}, {"validate", 9},
};
const NameTable BackendNames = {{"auto", 0}, {"native", 1}, {"duckdb", 2}, {"gdal", 3}};
const NameTable InputKindNames = {
    {"unknown", 0}, {"memoryvector", 1}, {"vectorfile", 2}, {"geoparquet", 3}, {"raster", 4},
};

// A number is taken as it is (no range check); a name is trimmed, lower-cased and looked up.
std::int32_t enumerated(const QJsonObject& object, const QString& key, const NameTable& names)
{
    const QJsonValue value = object.value(key);
    if (value.isDouble())
        return value.toInt(0);
    const QString name = value.toString().trimmed().toLower();
    for (const auto& [known, number] : names) {
        if (name == QLatin1String(known))
            return number;
    }
    return 0;
}

} // namespace

namespace JsonRead {

QString text(const QJsonObject& object, const QString& key, const QString& fallback)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : fallback;
}

int integer(const QJsonObject& object, const QString& key, int fallback)
{
    // toInt gives the fallback for fractions, values out of range and other JSON types.
    return object.value(key).toInt(fallback);
}

qint64 integer64(const QJsonObject& object, const QString& key, qint64 fallback)
{
    const QJsonValue value = object.value(key);
    return value.isDouble() ? value.toInteger(fallback) : fallback;
}

double real(const QJsonObject& object, const QString& key, double fallback)
{
    const QJsonValue value = object.value(key);
    return value.isDouble() ? value.toDouble() : fallback;
}

bool boolean(const QJsonObject& object, const QString& key, bool fallback)
{
    const QJsonValue value = object.value(key);
    return value.isBool() ? value.toBool() : fallback;
}

} // namespace JsonRead

QJsonObject parseJsonObject(const wchar_t* text, const char* message)
{
    if (!text || text[0] == L'\0')
        return {};
    QJsonParseError error;
    const QJsonDocument document =
        Vantrel::Core::Serialization::JsonText::parse(Core::Interop::textFromWide(text).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw std::invalid_argument(message);
    return document.object();
}

AnalysisRequest parseAnalysisRequest(const wchar_t* text)
{
    const QJsonObject object = parseJsonObject(text, "Analysis request must be a JSON object.");
    AnalysisRequest request;
    request.operation = static_cast<AnalysisOperation>(enumerated(object, QStringLiteral("operation"), OperationNames));
    request.backend = static_cast<AnalysisBackend>(enumerated(object, QStringLiteral("backend"), BackendNames));
    request.inputKind = static_cast<AnalysisInputKind>(enumerated(object, QStringLiteral("inputKind"), InputKindNames));
    request.featureCount = JsonRead::integer64(object, QStringLiteral("featureCount"), 0);
    request.estimatedBytes = JsonRead::integer64(object, QStringLiteral("estimatedBytes"), 0);
    request.remote = JsonRead::boolean(object, QStringLiteral("remote"), false);
    request.hasAttributeFilter = JsonRead::boolean(object, QStringLiteral("hasAttributeFilter"), false);
    request.hasSpatialFilter = JsonRead::boolean(object, QStringLiteral("hasSpatialFilter"), false);
    request.projectionRequired = JsonRead::boolean(object, QStringLiteral("projectionRequired"), false);
    request.maximumRowsTransferred = JsonRead::integer64(object, QStringLiteral("maximumRowsTransferred"), 0);
    request.maximumBytesTransferred = JsonRead::integer64(object, QStringLiteral("maximumBytesTransferred"), 0);
    request.allowMixedPlan = JsonRead::boolean(object, QStringLiteral("allowMixedPlan"), true);
    request.source = JsonRead::text(object, QStringLiteral("source"));
    request.options = object.value(QStringLiteral("options")).toObject().toVariantMap();
    return request;
}

AnalysisLayerMaterializerOptions parseMaterializerOptions(const wchar_t* text)
{
    const QJsonObject object = parseJsonObject(text, "Analysis materializer options must be a JSON object.");
    AnalysisLayerMaterializerOptions options;
    // A present key replaces the field even when its type is wrong.
    if (object.contains(QStringLiteral("name")))
        options.name = object.value(QStringLiteral("name")).toString();
    if (object.contains(QStringLiteral("geometryColumn")))
        options.geometryColumn = object.value(QStringLiteral("geometryColumn")).toString();
    if (object.contains(QStringLiteral("buildSpatialIndex")))
        options.buildSpatialIndex = object.value(QStringLiteral("buildSpatialIndex")).toBool(false);
    if (object.contains(QStringLiteral("skipInvalidGeometries")))
        options.skipInvalidGeometries = object.value(QStringLiteral("skipInvalidGeometries")).toBool(false);
    return options;
}

ChangeDetectionRequest parseChangeDetectionRequest(const wchar_t* text)
{
    const QJsonObject object = parseJsonObject(text, "Change-detection request must be a JSON object.");
    ChangeDetectionRequest request;
    request.beforeRasterPath = JsonRead::text(object, QStringLiteral("beforeRasterPath"));
    request.afterRasterPath = JsonRead::text(object, QStringLiteral("afterRasterPath"));
    request.path = JsonRead::text(object, QStringLiteral("path")).compare(QLatin1String("model"), Qt::CaseInsensitive) == 0
                       ? ChangeDetectionPath::Model
                       : ChangeDetectionPath::Difference;
    request.modelProbabilityRasterPath = JsonRead::text(object, QStringLiteral("modelProbabilityRasterPath"));
    request.beforeBandIndex = JsonRead::integer(object, QStringLiteral("beforeBandIndex"), 1);
    request.afterBandIndex = JsonRead::integer(object, QStringLiteral("afterBandIndex"), 1);
    request.modelBandIndex = JsonRead::integer(object, QStringLiteral("modelBandIndex"), 1);
    request.differenceThreshold = JsonRead::real(object, QStringLiteral("differenceThreshold"), 0.0);
    request.probabilityThreshold = JsonRead::real(object, QStringLiteral("probabilityThreshold"), 0.5);
    request.layerName = JsonRead::text(object, QStringLiteral("layerName"), QStringLiteral("change-detection"));
    request.targetCrs = JsonRead::text(object, QStringLiteral("targetCrs"));
    request.connectivity = JsonRead::integer(object, QStringLiteral("connectivity"), 4);
    return request;
}

namespace {

// The model, raster and session keys that both AI requests share.
void readAiSession(const QJsonObject& object, QString& modelPackagePath, QString& rasterPath,
                   AI::AiSessionOptions& session)
{
    modelPackagePath = JsonRead::text(object, QStringLiteral("modelPackagePath"));
    rasterPath = JsonRead::text(object, QStringLiteral("rasterPath"));
    session.provider = parseExecutionProvider(JsonRead::text(object, QStringLiteral("provider")));
    session.intraOpThreads = JsonRead::integer(object, QStringLiteral("intraOpThreads"), 0);
    session.interOpThreads = JsonRead::integer(object, QStringLiteral("interOpThreads"), 0);
    session.enableMemoryPattern = JsonRead::boolean(object, QStringLiteral("enableMemoryPattern"), true);
}

} // namespace

AiInstanceVectorizationRequest parseAiInstanceVectorizationRequest(const wchar_t* text)
{
    const QJsonObject object = parseJsonObject(text, "AI instance-vectorization request must be a JSON object.");
    AiInstanceVectorizationRequest request;
    AI::AiInstanceSegmentationRequest& segmentation = request.segmentation;
    readAiSession(object, segmentation.modelPackagePath, segmentation.rasterPath, segmentation.sessionOptions);
    request.labelRasterPath = JsonRead::text(object, QStringLiteral("labelRasterPath"));
    request.layerName = JsonRead::text(object, QStringLiteral("layerName"), QStringLiteral("instances"));
    request.instanceIdField = JsonRead::text(object, QStringLiteral("instanceIdField"), QStringLiteral("instance_id"));
    request.connectivity = JsonRead::integer(object, QStringLiteral("connectivity"), 4);
    request.targetCrs = JsonRead::text(object, QStringLiteral("targetCrs"));
    request.validateGeometries = JsonRead::boolean(object, QStringLiteral("validateGeometries"), true);
    request.repairInvalidGeometries = JsonRead::boolean(object, QStringLiteral("repairInvalidGeometries"), true);
    return request;
}

AiRasterObjectDetectionLayerRequest parseAiObjectDetectionRequest(const wchar_t* text)
{
    const QJsonObject object = parseJsonObject(text, "AI object-detection request must be a JSON object.");
    AiRasterObjectDetectionLayerRequest request;
    readAiSession(object, request.modelPackagePath, request.rasterPath, request.sessionOptions);
    request.layerName = JsonRead::text(object, QStringLiteral("layerName"), QStringLiteral("detections"));
    request.buildSpatialIndex = JsonRead::boolean(object, QStringLiteral("buildSpatialIndex"), true);
    request.windowSize = JsonRead::integer(object, QStringLiteral("windowSize"), 0);
    request.overlap = JsonRead::integer(object, QStringLiteral("overlap"), 0);
    request.nmsThreshold = JsonRead::real(object, QStringLiteral("nmsThreshold"), 0.3);
    return request;
}

} // namespace Vantrel::Analysis::Interop
