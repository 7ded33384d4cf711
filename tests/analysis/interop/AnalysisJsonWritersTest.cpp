#include "analysis/interop/AnalysisJsonWriters.h"

#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointF>
#include <QProcess>

#include <limits>
#include <string>
#include <vector>
#include <stdexcept>

using namespace Vantrel::Analysis;
using namespace Vantrel::Analysis::Interop;
using Vantrel::Core::Layers::GisLayerVector;
using Vantrel::Core::Shapes::GisExtent;
using Vantrel::Core::Shapes::GisShapePoint;
using Vantrel::Core::Shapes::GisShapePolygon;
using Vantrel::Core::Shapes::GisShapePolyline;
using Vantrel::Core::Shapes::GisShapeType;

namespace {

QString compact(const QJsonObject& object)
{
    return toCompactJsonText(object);
}

std::unique_ptr<GisLayerVector> pointLayer(const QList<QPointF>& points)
{
    auto layer = GisLayerVector::createInMemory(QStringLiteral("points"), GisShapeType::Point, GisExtent());
    for (const QPointF& p : points)
        layer->addPoint(GisShapePoint(p.x(), p.y()));
    return layer;
}

QString sha256sum(const QByteArray& bytes)
{
    QProcess process;
    process.start(QStringLiteral("sha256sum"), {});
    process.write(bytes);
    process.closeWriteChannel();
    process.waitForFinished();
    return QString::fromLatin1(process.readAllStandardOutput().left(64));
}

// The features document built the plain way, through a JSON object: the reference the direct
// writer must match byte for byte.
QByteArray featuresThroughJsonObject(const GisLayerVector* layer)
{
    QJsonArray hexTexts;
    QByteArrayList joined;
    if (layer) {
        for (const auto* shape : layer->items()) {
            joined.append(shape->toWkb().toHex());
            hexTexts.append(QString::fromLatin1(joined.last()));
        }
    }
    const QJsonObject object{
        {QStringLiteral("featureCount"), hexTexts.size()},
        {QStringLiteral("geometryEncoding"), QStringLiteral("WKB-hex")},
        {QStringLiteral("geometryWkbHex"), hexTexts},
        {QStringLiteral("geometrySha256"),
         QString::fromLatin1(QCryptographicHash::hash(joined.join('\n'), QCryptographicHash::Sha256).toHex())},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Points, lines and rings of every kind, one layer of mixed types, attributes that would need
// escaping if the document carried them (it carries none).
std::unique_ptr<GisLayerVector> mixedLayer()
{
    auto layer = GisLayerVector::createInMemory(QStringLiteral("mixed"), GisShapeType::None, GisExtent());
    GisShapePoint point(1e-300, -0.0);
    point.attributes().insert(QStringLiteral("text"), QStringLiteral("quote \" backslash \\ tab \t nul ") +
                                                          QChar(0) + QStringLiteral(" \u00e9 \U0001F600"));
    layer->addPoint(point);
    GisShapePolyline line;
    line.fromWkt(QStringLiteral("MULTILINESTRING ((0 0, 1 1, 2 0), (5 5, 6 6))"));
    layer->addPolyline(line);
    GisShapePolygon polygon;
    polygon.fromWkt(QStringLiteral("POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0), (2 2, 3 2, 3 3, 2 2))"));
    polygon.attributes().insert(QStringLiteral("\U0001F600"), QStringLiteral("\x01\x1f"));
    layer->addPolygon(polygon);
    for (int i = 0; i < 300; ++i)
        layer->addPoint(GisShapePoint(i * 0.1, -i * 1e10));
    return layer;
}

std::wstring copied(const GisLayerVector* layer, int capacity, int* length)
{
    std::vector<wchar_t> buffer(static_cast<size_t>(capacity) + 1, L'#');
    *length = copyLayerFeaturesJson(layer, buffer.data(), capacity);
    EXPECT_EQ(buffer[static_cast<size_t>(capacity)], L'#') << "written past the capacity";
    return std::wstring(buffer.data());
}

} // namespace

TEST(AnalysisJsonWriters, ProgressAndDefaultPlanAreCompactWithSortedKeys)
{
    AnalysisProgress progress;
    progress.stage = AnalysisProgressStage::Executing;
    progress.percent = 40;
    progress.backend = AnalysisBackend::DuckDb;
    progress.message = QStringLiteral("rows \"1\"");
    EXPECT_EQ(compact(progressToJson(progress)),
              QStringLiteral(R"({"backend":"DuckDB","message":"rows \"1\"","percent":40,"stage":"Executing"})"));

    progress.stage = static_cast<AnalysisProgressStage>(17);
    EXPECT_EQ(compact(progressToJson(progress)).right(18), QStringLiteral(R"("stage":"Unknown"})"));

    EXPECT_EQ(compact(planToJson(AnalysisExecutionPlan())),
              QStringLiteral(R"({"estimatedBytesTransferred":0,"estimatedRowsTransferred":0,"estimates":[],)"
                             R"("explanation":"","fallbackOrder":[],"kind":"single","requestedBackend":"Auto",)"
                             R"("selectedBackend":"Native","steps":[],"usesPredicatePushdown":false,)"
                             R"("usesProjectionPushdown":false})"));
}

TEST(AnalysisJsonWriters, PlanAndResultDocuments)
{
    AnalysisExecutionPlan plan;
    plan.requestedBackend = AnalysisBackend::Auto;
    plan.selectedBackend = AnalysisBackend::Gdal;
    plan.fallbackOrder = {AnalysisBackend::Gdal, AnalysisBackend::Native};
    AnalysisCostEstimate estimate;
    estimate.backend = AnalysisBackend::Gdal;
    estimate.supported = true;
    estimate.score = 1.5;
    estimate.estimatedRowsTransferred = 5000000000LL;
    estimate.estimatedBytesTransferred = 7;
    estimate.reason = QStringLiteral("r");
    plan.estimates = {estimate};
    plan.kind = AnalysisPlanKind::Mixed;
    AnalysisPlanStep step;
    step.index = 1;
    step.backend = AnalysisBackend::Gdal;
    step.operation = AnalysisOperation::Buffer;
    step.inputKind = AnalysisInputKind::VectorFile;
    step.outputKind = AnalysisInputKind::MemoryVector;
    step.estimatedInputRows = 10;
    step.estimatedOutputRows = 9;
    step.estimatedTransferBytes = 8;
    step.predicatePushdown = true;
    step.explanation = QStringLiteral("s");
    plan.steps = {step};
    plan.estimatedRowsTransferred = 3;
    plan.estimatedBytesTransferred = 4;
    plan.usesPredicatePushdown = true;
    plan.explanation = QStringLiteral("e");
    const QString planText =
        QStringLiteral(R"({"estimatedBytesTransferred":4,"estimatedRowsTransferred":3,)"
                       R"("estimates":[{"backend":"GDAL","estimatedBytesTransferred":7,)"
                       R"("estimatedRowsTransferred":5000000000,"reason":"r","score":1.5,"supported":true}],)"
                       R"("explanation":"e","fallbackOrder":["GDAL","Native"],"kind":"mixed",)"
                       R"("requestedBackend":"Auto","selectedBackend":"GDAL",)"
                       R"("steps":[{"backend":"GDAL","estimatedInputRows":10,"estimatedOutputRows":9,)"
                       R"("estimatedTransferBytes":8,"explanation":"s","index":1,"inputKind":2,)"
                       R"("operation":"Buffer","outputKind":1,"predicatePushdown":true,"projectionPushdown":false}],)"
                       R"("usesPredicatePushdown":true,"usesProjectionPushdown":false})");
    EXPECT_EQ(compact(planToJson(plan)), planText);

    AnalysisResult result;
    result.succeeded = true;
    result.backend = AnalysisBackend::Gdal;
    result.plan = plan;
    result.output = {{QStringLiteral("rowCount"), QVariant::fromValue<qint64>(2)}};
    AnalysisExecutionAttempt attempt;
    attempt.backend = AnalysisBackend::Gdal;
    attempt.succeeded = true;
    attempt.message = QStringLiteral("ok");
    attempt.elapsedMilliseconds = 12;
    result.attempts = {attempt};
    result.message = QStringLiteral("done");
    EXPECT_EQ(compact(resultToJson(result)),
              QStringLiteral(R"({"attempts":[{"backend":"GDAL","elapsedMilliseconds":12,"message":"ok",)"
                             R"("succeeded":true}],"backend":"GDAL","cancelled":false,"message":"done",)"
                             R"("output":{"rowCount":2},"plan":)") +
                  planText + QStringLiteral(R"(,"succeeded":true})"));
}

TEST(AnalysisJsonWriters, FeaturesDigestIsTheSha256OfTheLineJoinedHex)
{
    const auto layer = pointLayer({QPointF(1, 2), QPointF(-3.5, 4)});
    const QJsonObject features = layerFeaturesToJson(layer.get());
    const QJsonArray hex = features.value(QStringLiteral("geometryWkbHex")).toArray();
    ASSERT_EQ(hex.size(), 2);
    EXPECT_EQ(features.value(QStringLiteral("featureCount")).toInt(), 2);
    EXPECT_EQ(features.value(QStringLiteral("geometryEncoding")).toString(), QStringLiteral("WKB-hex"));
    EXPECT_EQ(hex.at(0).toString(), QStringLiteral("0101000000000000000000f03f0000000000000040"));
    const QByteArray joined = hex.at(0).toString().toLatin1() + '\n' + hex.at(1).toString().toLatin1();
    EXPECT_EQ(features.value(QStringLiteral("geometrySha256")).toString(), sha256sum(joined));

    const QString emptyDigest = QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    for (const QJsonObject& none : {layerFeaturesToJson(nullptr), layerFeaturesToJson(pointLayer({}).get())}) {
        EXPECT_EQ(compact(none), QStringLiteral(R"({"featureCount":0,"geometryEncoding":"WKB-hex",)"
                                                R"("geometrySha256":")") +
                                     emptyDigest + QStringLiteral(R"(","geometryWkbHex":[]})"));
    }
}

TEST(AnalysisJsonWriters, DirectFeaturesTextEqualsTheJsonObjectPath)
{
    const auto empty = pointLayer({});
    const auto points = pointLayer({QPointF(1, 2), QPointF(-3.5, 4)});
    const auto mixed = mixedLayer();
    const std::vector<const GisLayerVector*> layers{nullptr, empty.get(), points.get(), mixed.get()};
    for (const GisLayerVector* layer : layers) {
        const QByteArray expected = featuresThroughJsonObject(layer);
        EXPECT_EQ(layerFeaturesJsonText(layer), expected);
        EXPECT_EQ(toCompactJsonText(layerFeaturesToJson(layer)).toLatin1(), expected);

        const int length = static_cast<int>(expected.size());
        EXPECT_EQ(copyLayerFeaturesJson(layer, nullptr, 0), length);
        wchar_t untouched = L'#';
        EXPECT_EQ(copyLayerFeaturesJson(layer, &untouched, 0), length);
        EXPECT_EQ(untouched, L'#');
        const std::wstring whole = QString::fromLatin1(expected).toStdWString();
        // Capacities ending before, inside and after the digest's slot, inside the hex texts, at the end.
        for (const int capacity : {1, 2, 60, 100, 140, length / 2, length, length + 1, length + 7}) {
            int returned = 0;
            const std::wstring text = copied(layer, capacity, &returned);
            EXPECT_EQ(returned, length);
            EXPECT_EQ(text, whole.substr(0, static_cast<size_t>(std::min(capacity - 1, length))))
                << "capacity " << capacity;
        }
    }
    EXPECT_EQ(layerFeaturesJsonText(points.get()),
              QByteArray(R"({"featureCount":2,"geometryEncoding":"WKB-hex",)"
                         R"("geometrySha256":"bf952bd0c750ad59c9b926ce3add5be3ab85ea19e38e6895c77c4fdc4d725346",)"
                         R"("geometryWkbHex":["0101000000000000000000f03f0000000000000040",)"
                         R"("01010000000000000000000cc00000000000001040"]})"));
}

TEST(AnalysisJsonWriters, DiagnosticsMembersFollowAndReplaceTheBaseKeys)
{
    AnalysisLayerMaterializationResult materialization;
    materialization.sourceRowCount = 3;
    materialization.materializedCount = 2;
    materialization.skippedCount = 1;
    materialization.warnings = {QStringLiteral("w1"), QStringLiteral("w2")};
    EXPECT_EQ(compact(layerDiagnosticsToJson(materialization, {})),
              QStringLiteral(R"({"materializedCount":2,"skippedCount":1,"sourceRowCount":3,"warnings":["w1","w2"]})"));
    EXPECT_EQ(compact(layerDiagnosticsToJson(materialization, {{QStringLiteral("skippedCount"), QStringLiteral("x")},
                                                               {QStringLiteral("width"), 5}})),
              QStringLiteral(R"({"materializedCount":2,"skippedCount":"x","sourceRowCount":3,"warnings":["w1","w2"],)"
                             R"("width":5})"));
}

TEST(AnalysisJsonWriters, ChangeDetectionDiagnosticsKeepFullCounts)
{
    ChangeDetectionResult result;
    result.coordinateSystemWkt = QStringLiteral("W");
    result.width = 4;
    result.height = 3;
    result.alignmentRequired = true;
    result.changedPixelCount = (1LL << 32) + 5;
    result.polygonCount = 2;
    EXPECT_EQ(compact(changeDetectionDiagnosticsToJson(result)),
              QStringLiteral(R"({"alignmentRequired":true,"changedPixelCount":4294967301,"coordinateSystemWkt":"W",)"
                             R"("decreasePixelCount":0,"height":3,"increasePixelCount":0,"invalidGeometryCount":0,)"
                             R"("polygonCount":2,"repairedGeometryCount":0,"skippedGeometryCount":0,)"
                             R"("validPixelCount":0,"width":4})"));
}

TEST(AnalysisJsonWriters, InstanceVectorizationDiagnostics)
{
    AiInstanceVectorizationAlgorithm::MemoryResult result;
    result.coordinateSystemWkt = QStringLiteral("W");
    result.invalidGeometryCount = 1;
    result.repairedGeometryCount = 2;
    result.skippedGeometryCount = (1LL << 33);
    result.transformedGeometryCount = 4;
    result.segmentation.provenance.modelId = QStringLiteral("m");
    result.segmentation.provenance.modelVersion = QStringLiteral("1.0");
    const QJsonObject document = instanceVectorizationDiagnosticsToJson(result);
    EXPECT_EQ(document.keys().join(QLatin1Char(',')),
              QStringLiteral("coordinateSystemWkt,invalidGeometryCount,provenance,provenanceSha256,"
                             "repairedGeometryCount,skippedGeometryCount,transformedGeometryCount"));
    EXPECT_EQ(document.value(QStringLiteral("provenance")).toObject(), result.segmentation.provenance.toJson());
    EXPECT_EQ(document.value(QStringLiteral("provenanceSha256")).toString(), result.segmentation.provenance.sha256());
    EXPECT_EQ(document.value(QStringLiteral("skippedGeometryCount")).toInteger(), 1LL << 33);
    EXPECT_EQ(document.value(QStringLiteral("repairedGeometryCount")).toInteger(), 2);
}

TEST(AnalysisJsonWriters, ObjectDetectionDiagnostics)
{
    AiRasterObjectDetectionLayerRequest request;
    AiRasterObjectDetectionLayerResult result;
    result.rasterWidth = 1000;
    result.rasterHeight = 600;
    EXPECT_TRUE(objectDetectionDiagnosticsToJson(request, result).isEmpty());
    request.windowSize = -3;
    EXPECT_TRUE(objectDetectionDiagnosticsToJson(request, result).isEmpty());

    request.windowSize = 512;
    request.overlap = 64;
    EXPECT_EQ(compact(objectDetectionDiagnosticsToJson(request, result)),
              QStringLiteral(R"({"nmsThreshold":0.3,"overlap":64,"tiled":true,"tilesProcessed":6,"tilesX":3,)"
                             R"("tilesY":2,"windowSize":512})"));

    // A 1-pixel window over the largest image: the counts and their product need 64 bits.
    request.windowSize = 1;
    request.overlap = 0;
    result.rasterWidth = std::numeric_limits<std::int32_t>::max();
    result.rasterHeight = std::numeric_limits<std::int32_t>::max();
    const QJsonObject large = objectDetectionDiagnosticsToJson(request, result);
    EXPECT_EQ(large.value(QStringLiteral("tilesX")).toInteger(), 2147483647);
    EXPECT_EQ(large.value(QStringLiteral("tilesY")).toInteger(), 2147483647);
    EXPECT_TRUE(compact(large).contains(QStringLiteral(R"("tilesProcessed":4611686014132420609)")))
        << compact(large).toStdString();
}

TEST(AnalysisJsonWriters, CallerBufferLengthCheck)
{
    EXPECT_NO_THROW(checkCallerBufferLength(std::numeric_limits<int>::max()));
    try {
        checkCallerBufferLength(static_cast<qint64>(std::numeric_limits<int>::max()) + 1);
        FAIL() << "no failure";
    } catch (const std::length_error& error) {
        EXPECT_STREQ(error.what(), "Analysis document is too large for the caller buffer interface.");
    }
}
