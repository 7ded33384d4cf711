#include "ai/vision/AiVlmCatalogPrototype.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

using namespace Vantrel::AI;

namespace {

AiVlmCatalogItem vlmItem(const QString& id, const QString& caption = QString(), const QStringList& tags = {})
{
    AiVlmCatalogItem item;
    item.itemId = id;
    item.crs = QStringLiteral("EPSG:32632");
    item.extent.maximumX = 100;
    item.extent.maximumY = 50;
    item.caption = caption;
    item.tags = tags;
    item.modelId = QStringLiteral("captioner");
    item.modelVersion = QStringLiteral("3");
    item.modelSha256 = QStringLiteral("abc");
    return item;
}

AiVlmDetection vlmDetection(const char* label, double confidence)
{
    AiVlmDetection detection;
    detection.label = QString::fromLatin1(label);
    detection.confidence = confidence;
    detection.extent.minimumX = 10;
    detection.extent.minimumY = 20;
    detection.extent.maximumX = 30;
    detection.extent.maximumY = 40;
    return detection;
}

// The message and kind of what a call throws.
std::string vlmErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::out_of_range& error) {
        return std::string("out_of_range: ") + error.what();
    } catch (const std::invalid_argument& error) {
        return std::string("invalid_argument: ") + error.what();
    } catch (const std::runtime_error& error) {
        return std::string("runtime_error: ") + error.what();
    }
    return "no error";
}

AiVlmQueryRequest vlmRequest(AiVlmQueryMode mode, const QString& text, const QString& itemId = QString())
{
    AiVlmQueryRequest request;
    request.mode = mode;
    request.text = text;
    request.itemId = itemId;
    return request;
}

QStringList vlmIds(const QList<AiVlmQueryResult>& results)
{
    QStringList ids;
    for (const AiVlmQueryResult& result : results)
        ids.append(result.itemId);
    return ids;
}

class AiVlmCatalogPrototypeTest : public ::testing::Test
{
protected:
    AiVlmCatalogPrototype catalog{{
        vlmItem(QStringLiteral("harbour"), QStringLiteral("Ships in a harbour."), {QStringLiteral("water")}),
        vlmItem(QStringLiteral("delta"), QStringLiteral("The river flooded a town."), {QStringLiteral("roads")}),
        vlmItem(QStringLiteral("camp"), QStringLiteral("Tents, flooded fields.")),
        vlmItem(QStringLiteral("bridge"), QStringLiteral("A road bridge."), {QStringLiteral("river")}),
    }};
};

} // namespace

TEST(AiVlmCatalogPrototypeTokens, SplitLowerCaseAndDropShortAndRepeatedWords)
{
    EXPECT_EQ(AiVlmCatalogPrototype::tokens(QStringLiteral("Flooded roads")),
              (QStringList{QStringLiteral("flooded"), QStringLiteral("roads")}));
    EXPECT_EQ(AiVlmCatalogPrototype::tokens(QStringLiteral("road road bridge")),
              (QStringList{QStringLiteral("road"), QStringLiteral("bridge")}));
    EXPECT_EQ(AiVlmCatalogPrototype::tokens(QStringLiteral("a 5 b-c x1 ..A1!!a1")),
              (QStringList{QStringLiteral("x1"), QStringLiteral("a1")}));
    EXPECT_EQ(AiVlmCatalogPrototype::tokens(QStringLiteral("Stra\u00DFe_K\u00D6LN \u6C34\u7530 \u0661\u0662")),
              (QStringList{QStringLiteral("stra\u00DFe"), QStringLiteral("k\u00F6ln"), QStringLiteral("\u6C34\u7530"),
                           QStringLiteral("\u0661\u0662")}));
    EXPECT_TRUE(AiVlmCatalogPrototype::tokens(QString()).isEmpty());
}

TEST_F(AiVlmCatalogPrototypeTest, SearchRanksByRelevanceThenId)
{
    const QList<AiVlmQueryResult> results = catalog.query(vlmRequest(AiVlmQueryMode::Search, QStringLiteral("Flooded roads")));
    ASSERT_EQ(vlmIds(results), (QStringList{QStringLiteral("delta"), QStringLiteral("camp")}));
    EXPECT_DOUBLE_EQ(results[0].relevance, 1.0);
    EXPECT_DOUBLE_EQ(results[1].relevance, 0.5);
    EXPECT_EQ(results[0].caption, QStringLiteral("The river flooded a town."));
    EXPECT_EQ(results[0].crs, QStringLiteral("EPSG:32632"));
    EXPECT_TRUE(results[0].answer.isEmpty());
    EXPECT_EQ(results[0].provenance,
              (QJsonObject{{QStringLiteral("prototype"), QStringLiteral("bounded-catalog-v1")},
                           {QStringLiteral("mode"), QStringLiteral("search")},
                           {QStringLiteral("modelId"), QStringLiteral("captioner")},
                           {QStringLiteral("modelVersion"), QStringLiteral("3")},
                           {QStringLiteral("modelSha256"), QStringLiteral("abc")},
                           {QStringLiteral("deterministic"), true}}));
    EXPECT_EQ(results[0].geoJson,
              (QJsonObject{{QStringLiteral("type"), QStringLiteral("FeatureCollection")},
                           {QStringLiteral("features"), QJsonArray()},
                           {QStringLiteral("crs"), QStringLiteral("EPSG:32632")}}));
    EXPECT_LE(results[0].elapsedMicroseconds, results[1].elapsedMicroseconds);

    // "river" ties delta and bridge: ids decide.
    EXPECT_EQ(vlmIds(catalog.query(vlmRequest(AiVlmQueryMode::Search, QStringLiteral("river")))),
              (QStringList{QStringLiteral("bridge"), QStringLiteral("delta")}));
    // Repeated words count once; one-character words never.
    const QList<AiVlmQueryResult> repeated =
        catalog.query(vlmRequest(AiVlmQueryMode::Search, QStringLiteral("road road bridge a 5")));
    ASSERT_FALSE(repeated.isEmpty());
    EXPECT_EQ(repeated[0].itemId, QStringLiteral("bridge"));
    EXPECT_DOUBLE_EQ(repeated[0].relevance, 1.0);
    EXPECT_TRUE(catalog.query(vlmRequest(AiVlmQueryMode::Search, QStringLiteral("a 5"))).isEmpty());
    // The item's id is searched too.
    EXPECT_EQ(vlmIds(catalog.query(vlmRequest(AiVlmQueryMode::Search, QStringLiteral("CAMP")))),
              QStringList{QStringLiteral("camp")});
}

TEST_F(AiVlmCatalogPrototypeTest, EmptyTextAndNamedItems)
{
    EXPECT_TRUE(catalog.query(vlmRequest(AiVlmQueryMode::Search, QString())).isEmpty());
    AiVlmQueryRequest captions = vlmRequest(AiVlmQueryMode::Caption, QString());
    captions.maximumResults = 3;
    const QList<AiVlmQueryResult> results = catalog.query(captions);
    EXPECT_EQ(vlmIds(results), (QStringList{QStringLiteral("bridge"), QStringLiteral("camp"), QStringLiteral("delta")}));
    for (const AiVlmQueryResult& result : results)
        EXPECT_EQ(result.relevance, 0.0);
    EXPECT_EQ(results[0].provenance.value(QStringLiteral("mode")).toString(), QStringLiteral("caption"));

    // A named item answers with relevance 1 whatever the text, in search mode too.
    const QList<AiVlmQueryResult> named =
        catalog.query(vlmRequest(AiVlmQueryMode::Search, QStringLiteral("nothing matches"), QStringLiteral("camp")));
    ASSERT_EQ(vlmIds(named), QStringList{QStringLiteral("camp")});
    EXPECT_EQ(named[0].relevance, 1.0);
    EXPECT_EQ(vlmErrorOf([&] { catalog.query(vlmRequest(AiVlmQueryMode::Caption, QString(), QStringLiteral("Camp"))); }),
              "out_of_range: VLM catalog item was not found.");
    // A stored mode out of the table is a search, and named so.
    const QList<AiVlmQueryResult> odd =
        catalog.query(vlmRequest(static_cast<AiVlmQueryMode>(9), QStringLiteral("harbour")));
    ASSERT_EQ(odd.size(), 1);
    EXPECT_EQ(odd[0].provenance.value(QStringLiteral("mode")).toString(), QStringLiteral("search"));
    EXPECT_EQ(aiVlmQueryModeName(AiVlmQueryMode::QuestionAnswer), QStringLiteral("question-answer"));
    EXPECT_EQ(aiVlmQueryModeName(AiVlmQueryMode::Detection), QStringLiteral("detection"));
}

TEST(AiVlmCatalogPrototypeAnswers, QuestionsAreTrimmedAndLowerCased)
{
    AiVlmCatalogItem item = vlmItem(QStringLiteral("field"));
    item.questionAnswers.insert(QStringLiteral("  What Crop?  "), QStringLiteral("wheat"));
    item.questionAnswers.insert(QStringLiteral("Empty?"), QString());
    // Two keys that read alike: the smaller key in code-unit order answers.
    item.questionAnswers.insert(QStringLiteral("how wet"), QStringLiteral("dry"));
    item.questionAnswers.insert(QStringLiteral("HOW WET"), QStringLiteral("soaked"));
    const AiVlmCatalogPrototype catalog({item});
    const struct
    {
        const char* question;
        const char* answer;
    } cases[] = {
        {"what crop?", "wheat"},
        {"\tWHAT CROP?\n", "wheat"},
        {"what crop", "answer-not-in-evaluation-catalog"},
        {"empty?", "answer-not-in-evaluation-catalog"},
        {"How Wet", "soaked"},
    };
    for (const auto& c : cases) {
        const QList<AiVlmQueryResult> results =
            catalog.query(vlmRequest(AiVlmQueryMode::QuestionAnswer, QString::fromLatin1(c.question)));
        ASSERT_EQ(results.size(), 1) << c.question;
        EXPECT_EQ(results[0].answer, QString::fromLatin1(c.answer)) << c.question;
        EXPECT_EQ(results[0].provenance.value(QStringLiteral("mode")).toString(), QStringLiteral("question-answer"));
    }
}

TEST(AiVlmCatalogPrototypeDetections, MinimumConfidenceKeepsTheBoundary)
{
    AiVlmCatalogItem item = vlmItem(QStringLiteral("lot"));
    item.detections = {vlmDetection("car", 0.5), vlmDetection("van", 0.49), vlmDetection("bus", 1.0)};
    const AiVlmCatalogPrototype catalog({item});
    const QList<AiVlmQueryResult> results = catalog.query(vlmRequest(AiVlmQueryMode::Detection, QString()));
    ASSERT_EQ(results.size(), 1);
    ASSERT_EQ(results[0].detections.size(), 2);
    EXPECT_EQ(results[0].detections[0].label, QStringLiteral("car"));
    EXPECT_EQ(results[0].detections[1].label, QStringLiteral("bus"));
    EXPECT_EQ(QJsonDocument(results[0].geoJson).toJson(QJsonDocument::Compact),
              QByteArray(R"({"crs":"EPSG:32632","features":[)"
                         R"({"geometry":{"coordinates":[[[10,20],[30,20],[30,40],[10,40],[10,20]]],"type":"Polygon"},)"
                         R"("properties":{"confidence":0.5,"itemId":"lot","label":"car"},"type":"Feature"},)"
                         R"({"geometry":{"coordinates":[[[10,20],[30,20],[30,40],[10,40],[10,20]]],"type":"Polygon"},)"
                         R"("properties":{"confidence":1,"itemId":"lot","label":"bus"},"type":"Feature"}],)"
                         R"("type":"FeatureCollection"})"));
    AiVlmQueryRequest all = vlmRequest(AiVlmQueryMode::Detection, QString());
    all.minimumConfidence = 0.0;
    EXPECT_EQ(catalog.query(all)[0].detections.size(), 3);
    // Other modes carry no detections.
    EXPECT_TRUE(catalog.query(vlmRequest(AiVlmQueryMode::Caption, QString()))[0].detections.isEmpty());
}

TEST_F(AiVlmCatalogPrototypeTest, LimitsAndCancellation)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        int maximumResults;
        double minimumConfidence;
        const char* error;
    } cases[] = {
        {0, 0.5, "invalid_argument: VLM maximumResults must be between 1 and 100."},
        {101, 0.5, "invalid_argument: VLM maximumResults must be between 1 and 100."},
        {1, -0.1, "invalid_argument: VLM minimumConfidence must be between zero and one."},
        {1, 1.1, "invalid_argument: VLM minimumConfidence must be between zero and one."},
        {1, nan, "invalid_argument: VLM minimumConfidence must be between zero and one."},
        {1, 0.0, "no error"},
        {100, 1.0, "no error"},
    };
    for (const auto& c : cases) {
        AiVlmQueryRequest request = vlmRequest(AiVlmQueryMode::Caption, QString());
        request.maximumResults = c.maximumResults;
        request.minimumConfidence = c.minimumConfidence;
        EXPECT_EQ(vlmErrorOf([&] { catalog.query(request); }), c.error) << c.maximumResults;
    }

    int asked = 0;
    AiVlmQueryRequest request = vlmRequest(AiVlmQueryMode::Caption, QString());
    request.cancellationRequested = [&asked] { return ++asked == 2; };
    EXPECT_EQ(vlmErrorOf([&] { catalog.query(request); }), "runtime_error: VLM catalog query was cancelled.");
    EXPECT_EQ(asked, 2);
}

TEST(AiVlmCatalogPrototypeChecks, ConstructionRefusesBadCatalogs)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto withExtent = [](double minimumX, double maximumX) {
        AiVlmCatalogItem item = vlmItem(QStringLiteral("x"));
        item.extent.minimumX = minimumX;
        item.extent.maximumX = maximumX;
        return item;
    };
    const auto withDetection = [](AiVlmDetection detection) {
        AiVlmCatalogItem item = vlmItem(QStringLiteral("x"));
        item.detections = {detection};
        return item;
    };
    AiVlmDetection badExtent = vlmDetection("car", 0.7);
    badExtent.extent.maximumY = -1;
    AiVlmCatalogItem blankCrs = vlmItem(QStringLiteral("x"));
    blankCrs.crs = QStringLiteral("  ");
    const struct
    {
        const char* name;
        QList<AiVlmCatalogItem> items;
        const char* error;
    } cases[] = {
        {"empty", {}, "invalid_argument: VLM catalog must not be empty."},
        {"A and a", {vlmItem(QStringLiteral("A")), vlmItem(QStringLiteral("a"))}, "no error"},
        {"A and space A", {vlmItem(QStringLiteral("A")), vlmItem(QStringLiteral(" A"))}, "no error"},
        {"repeated", {vlmItem(QStringLiteral("A")), vlmItem(QStringLiteral("A"))},
         "invalid_argument: VLM catalog item IDs must be unique and non-empty."},
        {"blank id", {vlmItem(QStringLiteral("   "))},
         "invalid_argument: VLM catalog item IDs must be unique and non-empty."},
        {"empty id", {vlmItem(QString())}, "invalid_argument: VLM catalog item IDs must be unique and non-empty."},
        {"zero width", {withExtent(5, 5)}, "no error"},
        {"infinite", {withExtent(0, inf)}, "invalid_argument: VLM catalog spatial metadata is invalid."},
        {"inverted", {withExtent(6, 5)}, "invalid_argument: VLM catalog spatial metadata is invalid."},
        {"blank crs", {blankCrs}, "invalid_argument: VLM catalog spatial metadata is invalid."},
        {"confidence 0 and 1", {withDetection(vlmDetection("a", 0.0))}, "no error"},
        {"confidence above 1", {withDetection(vlmDetection("a", 1.01))}, "invalid_argument: VLM detection is invalid."},
        {"confidence below 0", {withDetection(vlmDetection("a", -0.01))}, "invalid_argument: VLM detection is invalid."},
        {"confidence NaN", {withDetection(vlmDetection("a", nan))}, "invalid_argument: VLM detection is invalid."},
        {"detection extent", {withDetection(badExtent)}, "invalid_argument: VLM detection is invalid."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vlmErrorOf([&] { AiVlmCatalogPrototype catalog(c.items); }), c.error) << c.name;

    const AiVlmCatalogPrototype both({vlmItem(QStringLiteral("A")), vlmItem(QStringLiteral("a"))});
    EXPECT_EQ(both.catalogSize(), 2);
    EXPECT_EQ(vlmIds(both.query(vlmRequest(AiVlmQueryMode::Caption, QString(), QStringLiteral("a")))),
              QStringList{QStringLiteral("a")});
}

TEST_F(AiVlmCatalogPrototypeTest, Evaluation)
{
    const AiVlmEvaluationReport none = catalog.evaluate({});
    EXPECT_EQ(none.caseCount, 0);
    EXPECT_EQ(none.passedCount, 0);
    EXPECT_EQ(none.accuracy, 0.0);

    AiVlmEvaluationCase top;
    top.text = QStringLiteral("flooded roads");
    top.expectedItemId = QStringLiteral("delta");
    AiVlmEvaluationCase wrongItem = top;
    wrongItem.expectedItemId = QStringLiteral("camp");
    AiVlmEvaluationCase noResults;
    noResults.text = QStringLiteral("glacier");
    AiVlmEvaluationCase detections;
    detections.mode = AiVlmQueryMode::Detection;
    detections.itemId = QStringLiteral("harbour");
    detections.expectedDetectionCount = 0;
    AiVlmEvaluationCase answer;
    answer.mode = AiVlmQueryMode::QuestionAnswer;
    answer.itemId = QStringLiteral("harbour");
    answer.expectedAnswer = QStringLiteral("answer-not-in-evaluation-catalog");
    const AiVlmEvaluationReport report = catalog.evaluate({top, wrongItem, noResults, detections, answer});
    EXPECT_EQ(report.caseCount, 5);
    EXPECT_EQ(report.passedCount, 3);
    EXPECT_DOUBLE_EQ(report.accuracy, 0.6);
    EXPECT_GE(report.elapsedMilliseconds, 0);

    AiVlmEvaluationCase bad;
    bad.maximumResults = 0;
    EXPECT_EQ(vlmErrorOf([&] { catalog.evaluate({top, bad}); }),
              "invalid_argument: VLM maximumResults must be between 1 and 100.");
}

// A long query is cancelled while the catalog is ordered, not only once the
// answers are being built: a five-result caption query over a large catalog
// asks before it has ranked every item. The catalog's size is bounded.
TEST(AiVlmCatalogPrototypeChecks, LargeCatalogsAreBoundedAndCancelledWhileOrdered)
{
    QList<AiVlmCatalogItem> items;
    for (int i = 0; i < AiVlmCatalogPrototype::kMaxItems; ++i)
        items.append(vlmItem(QStringLiteral("item%1").arg(i), QStringLiteral("harbour at dusk")));
    const AiVlmCatalogPrototype catalog(items);
    EXPECT_EQ(catalog.catalogSize(), 10000);

    int asked = 0;
    AiVlmQueryRequest request = vlmRequest(AiVlmQueryMode::Caption, QStringLiteral("harbour"));
    request.cancellationRequested = [&asked] { return ++asked > 100; };
    EXPECT_EQ(vlmErrorOf([&] { catalog.query(request); }), "runtime_error: VLM catalog query was cancelled.");
    EXPECT_EQ(asked, 101);

    items.append(vlmItem(QStringLiteral("one-too-many")));
    EXPECT_EQ(vlmErrorOf([&] { AiVlmCatalogPrototype tooLarge(items); }),
        "invalid_argument: VLM catalog must not hold more than 10000 items.");
}
