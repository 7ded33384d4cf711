#include "AiRecordFieldCase.h"

#include "ai/runtime/AiVlmCatalogItem.h"
#include "ai/runtime/AiVlmDetection.h"
#include "ai/runtime/AiVlmEvaluationCase.h"
#include "ai/runtime/AiVlmEvaluationReport.h"
#include "ai/runtime/AiVlmGeoExtent.h"
#include "ai/runtime/AiVlmQueryRequest.h"
#include "ai/runtime/AiVlmQueryResult.h"

#include "ai/runtime/AiPromptBox.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>
#include <type_traits>
#include <utility>

using namespace Vantrel::AI;
using namespace Vantrel::AI::Tests;

static_assert(!std::is_convertible_v<AiPromptBox, AiVlmGeoExtent>);
static_assert(!std::is_convertible_v<AiVlmGeoExtent, AiPromptBox>);
static_assert(sizeof(AiVlmQueryMode) == 4);

TEST(AiVlmCatalogRecordsTest, DefaultsMatchTheTables)
{
    const int search = static_cast<int>(AiVlmQueryMode::Search);
    expectDefaults({
        AI_NUMBER(AiVlmGeoExtent, minimumX, 0), AI_NUMBER(AiVlmGeoExtent, minimumY, 0),
        AI_NUMBER(AiVlmGeoExtent, maximumX, 0), AI_NUMBER(AiVlmGeoExtent, maximumY, 0),
        AI_EMPTY(AiVlmDetection, label), AI_NUMBER(AiVlmDetection, confidence, 0),
        AI_NUMBER(AiVlmDetection, extent.maximumY, 0),
        AI_EMPTY(AiVlmCatalogItem, itemId), AI_EMPTY(AiVlmCatalogItem, rasterPath), AI_EMPTY(AiVlmCatalogItem, crs),
        AI_NUMBER(AiVlmCatalogItem, extent.minimumX, 0), AI_NUMBER(AiVlmCatalogItem, extent.maximumX, 0),
        AI_EMPTY(AiVlmCatalogItem, caption), AI_EMPTY(AiVlmCatalogItem, tags),
        AI_EMPTY(AiVlmCatalogItem, questionAnswers), AI_EMPTY(AiVlmCatalogItem, detections),
        AI_EMPTY(AiVlmCatalogItem, modelId), AI_EMPTY(AiVlmCatalogItem, modelVersion),
        AI_EMPTY(AiVlmCatalogItem, modelSha256),
        AI_NUMBER(AiVlmQueryRequest, mode, search), AI_EMPTY(AiVlmQueryRequest, text),
        AI_EMPTY(AiVlmQueryRequest, itemId), AI_NUMBER(AiVlmQueryRequest, maximumResults, 5),
        AI_NUMBER(AiVlmQueryRequest, minimumConfidence, 0.5),
        AI_NUMBER(AiVlmQueryRequest, cancellationRequested == nullptr, true),
        AI_EMPTY(AiVlmQueryResult, itemId), AI_NUMBER(AiVlmQueryResult, relevance, 0),
        AI_EMPTY(AiVlmQueryResult, caption), AI_EMPTY(AiVlmQueryResult, answer), AI_EMPTY(AiVlmQueryResult, crs),
        AI_EMPTY(AiVlmQueryResult, detections), AI_EMPTY(AiVlmQueryResult, geoJson),
        AI_EMPTY(AiVlmQueryResult, provenance), AI_NUMBER(AiVlmQueryResult, elapsedMicroseconds, 0),
        AI_NUMBER(AiVlmEvaluationCase, mode, search), AI_EMPTY(AiVlmEvaluationCase, text),
        AI_EMPTY(AiVlmEvaluationCase, itemId), AI_NUMBER(AiVlmEvaluationCase, maximumResults, 5),
        AI_NUMBER(AiVlmEvaluationCase, minimumConfidence, 0.5),
        AI_NUMBER(AiVlmEvaluationCase, cancellationRequested == nullptr, true),
        AI_EMPTY(AiVlmEvaluationCase, expectedItemId), AI_EMPTY(AiVlmEvaluationCase, expectedAnswer),
        AI_NUMBER(AiVlmEvaluationCase, expectedDetectionCount, -1),
        AI_NUMBER(AiVlmEvaluationReport, caseCount, 0), AI_NUMBER(AiVlmEvaluationReport, passedCount, 0),
        AI_NUMBER(AiVlmEvaluationReport, accuracy, 0), AI_NUMBER(AiVlmEvaluationReport, elapsedMilliseconds, 0),
    });
}

TEST(AiVlmCatalogRecordsTest, ExtentValidity)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* name;
        double minimumX, minimumY, maximumX, maximumY;
        bool valid;
    };
    const Case cases[] = {
        {"default (a point)", 0, 0, 0, 0, true},
        {"ordinary", -10, -5, 10, 5, true},
        {"zero width", 3, 1, 3, 2, true},
        {"zero height", 1, 4, 2, 4, true},
        {"maximumX below minimumX", 2, 0, 1, 1, false},
        {"maximumY below minimumY", 0, 2, 1, 1, false},
        {"NaN minimumX", nan, 0, 1, 1, false},
        {"NaN minimumY", 0, nan, 1, 1, false},
        {"NaN maximumX", 0, 0, nan, 1, false},
        {"NaN maximumY", 0, 0, 1, nan, false},
        {"infinite maximumX", 0, 0, inf, 1, false},
        {"negative infinite minimumY", 0, -inf, 1, 1, false},
        {"infinite both", -inf, -inf, inf, inf, false},
    };
    for (const Case& c : cases) {
        AiVlmGeoExtent extent;
        extent.minimumX = c.minimumX;
        extent.minimumY = c.minimumY;
        extent.maximumX = c.maximumX;
        extent.maximumY = c.maximumY;
        EXPECT_EQ(extent.isValid(), c.valid) << c.name;
    }
}

namespace {

AiVlmCatalogItem filledItem()
{
    AiVlmDetection detection;
    detection.label = QStringLiteral("ship");
    detection.confidence = 0.9;
    AiVlmCatalogItem item;
    item.itemId = QStringLiteral("harbour-1");
    item.rasterPath = QStringLiteral("/data/harbour.tif");
    item.crs = QStringLiteral("EPSG:32633");
    item.extent.minimumX = 1;
    item.extent.maximumX = 2;
    item.caption = QStringLiteral("A harbour.");
    item.tags = {QStringLiteral("harbour")};
    item.questionAnswers.insert(QStringLiteral("How many ships?"), QStringLiteral("One."));
    item.detections = {detection};
    item.modelId = QStringLiteral("captioner");
    item.modelVersion = QStringLiteral("2");
    item.modelSha256 = QStringLiteral("ab");
    return item;
}

void expectMovedFrom(const AiVlmCatalogItem& source)
{
    EXPECT_TRUE(source.itemId.isNull());
    EXPECT_TRUE(source.rasterPath.isNull());
    EXPECT_TRUE(source.crs.isNull());
    EXPECT_TRUE(source.caption.isNull());
    EXPECT_TRUE(source.tags.isEmpty());
    EXPECT_TRUE(source.questionAnswers.isEmpty());
    EXPECT_TRUE(source.detections.isEmpty());
    EXPECT_TRUE(source.modelId.isNull());
    EXPECT_TRUE(source.modelVersion.isNull());
    EXPECT_TRUE(source.modelSha256.isNull());
    EXPECT_EQ(source.extent.minimumX, 1);
    EXPECT_EQ(source.extent.maximumX, 2);
}

void expectFilled(const AiVlmCatalogItem& target)
{
    EXPECT_EQ(target.itemId, QStringLiteral("harbour-1"));
    EXPECT_EQ(target.questionAnswers.value(QStringLiteral("How many ships?")), QStringLiteral("One."));
    ASSERT_EQ(target.detections.size(), 1);
    EXPECT_EQ(target.detections.first().label, QStringLiteral("ship"));
    EXPECT_EQ(target.modelSha256, QStringLiteral("ab"));
}

} // namespace

TEST(AiVlmCatalogRecordsTest, MovingAnItemEmptiesTextsHashAndLists)
{
    AiVlmCatalogItem source = filledItem();
    const AiVlmCatalogItem constructed(std::move(source));
    expectFilled(constructed);
    expectMovedFrom(source);

    AiVlmCatalogItem again = filledItem();
    AiVlmCatalogItem assigned;
    assigned = std::move(again);
    expectFilled(assigned);
    expectMovedFrom(again);
}

namespace {

QByteArray vlmRecordCompact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

TEST(AiVlmCatalogRecordsTest, ExtentPolygonIsAClosedFivePositionRing)
{
    AiVlmGeoExtent extent;
    extent.minimumX = -1.5;
    extent.minimumY = 2;
    extent.maximumX = 3;
    extent.maximumY = 4.25;
    EXPECT_EQ(vlmRecordCompact(extent.toGeoJsonPolygon()),
              QByteArray(R"({"coordinates":[[[-1.5,2],[3,2],[3,4.25],[-1.5,4.25],[-1.5,2]]],"type":"Polygon"})"));
    const QJsonArray ring = extent.toGeoJsonPolygon().value(QStringLiteral("coordinates")).toArray().at(0).toArray();
    ASSERT_EQ(ring.size(), 5);
    EXPECT_EQ(ring.first(), ring.last());
    // A zero-size extent still gives five positions.
    EXPECT_EQ(vlmRecordCompact(AiVlmGeoExtent().toGeoJsonPolygon()),
              QByteArray(R"({"coordinates":[[[0,0],[0,0],[0,0],[0,0],[0,0]]],"type":"Polygon"})"));
}

TEST(AiVlmCatalogRecordsTest, QueryResultJson)
{
    EXPECT_EQ(vlmRecordCompact(AiVlmQueryResult().toJson()),
              QByteArray(R"({"answer":"","caption":"","crs":"","detections":[],"elapsedMicroseconds":0,)"
                         R"("geoJson":{},"itemId":"","provenance":{},"relevance":0})"));

    AiVlmQueryResult result;
    result.itemId = QStringLiteral("scene-\u00e9");
    result.relevance = 0.5;
    result.caption = QStringLiteral("Flooded \"roads\"");
    result.answer = QStringLiteral("yes");
    result.crs = QStringLiteral("EPSG:32632");
    AiVlmDetection car;
    car.label = QStringLiteral("car");
    car.confidence = 0.75;
    car.extent.minimumX = 1;
    car.extent.minimumY = 2;
    car.extent.maximumX = 3;
    car.extent.maximumY = 4;
    result.detections = {car};
    result.geoJson = QJsonObject{{QStringLiteral("type"), QStringLiteral("FeatureCollection")}};
    result.provenance = QJsonObject{{QStringLiteral("deterministic"), true}};
    result.elapsedMicroseconds = 5000000000LL;
    EXPECT_EQ(vlmRecordCompact(result.toJson()),
              QByteArray(R"({"answer":"yes","caption":"Flooded \"roads\"","crs":"EPSG:32632",)"
                         R"("detections":[{"confidence":0.75,"extent":{"coordinates":[[[1,2],[3,2],[3,4],[1,4],[1,2]]],)"
                         R"("type":"Polygon"},"label":"car"}],"elapsedMicroseconds":5000000000,)"
                         R"("geoJson":{"type":"FeatureCollection"},"itemId":"scene-)" "\xc3\xa9" R"(",)"
                         R"("provenance":{"deterministic":true},"relevance":0.5})"));
}

TEST(AiVlmCatalogRecordsTest, EvaluationReportJson)
{
    EXPECT_EQ(vlmRecordCompact(AiVlmEvaluationReport().toJson()),
              QByteArray(R"({"accuracy":0,"caseCount":0,"elapsedMilliseconds":0,"passedCount":0})"));
    AiVlmEvaluationReport report;
    report.caseCount = 3;
    report.passedCount = 2;
    report.accuracy = 2.0 / 3.0;
    report.elapsedMilliseconds = 12;
    EXPECT_EQ(vlmRecordCompact(report.toJson()),
              QByteArray(R"({"accuracy":0.6666666666666666,"caseCount":3,"elapsedMilliseconds":12,"passedCount":2})"));
}
