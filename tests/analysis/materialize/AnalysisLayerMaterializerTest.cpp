#include "analysis/materialize/AnalysisLayerMaterializer.h"

#include "../backends/GdalFixtures.h"
#include "../support/AnalysisTestSupport.h"
#include "analysis/backends/GdalAnalysisBackend.h"
#include "core/foundation/operations/OperationCancellationToken.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Vantrel::Analysis;
using Vantrel::Analysis::Testing::wkb;
using Vantrel::Core::Layers::Defs::GisAttributeDefinition;

namespace {

using Row = QMap<QString, QVariant>;

AnalysisResult resultOf(const QVariantList& rows, const QVariantList& geometries, bool withRows = true,
                        bool withGeometries = true)
{
    AnalysisResult result;
    result.succeeded = true;
    if (withRows)
        result.output.insert(QStringLiteral("rows"), rows);
    if (withGeometries)
        result.output.insert(QStringLiteral("geometries"), geometries);
    return result;
}

AnalysisLayerMaterializerOptions skipping()
{
    AnalysisLayerMaterializerOptions options;
    options.skipInvalidGeometries = true;
    return options;
}

QMap<QString, int> definitionTypes(const AnalysisLayerMaterializationResult& result)
{
    QMap<QString, int> out;
    for (const GisAttributeDefinition& definition : result.layer->attributeDefinitions())
        out.insert(definition.name, definition.type);
    return out;
}

std::string errorOf(const AnalysisResult& result, const AnalysisLayerMaterializerOptions& options = {})
{
    try {
        AnalysisLayerMaterializer::materialize(result, options);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

const QByteArray pointA = wkb(QStringLiteral("POINT (1 2)"));
const QByteArray pointB = wkb(QStringLiteral("POINT (3 4)"));

} // namespace

TEST(AnalysisLayerMaterializer, FailedResultIsRefused)
{
    AnalysisResult result = resultOf({Row{{QStringLiteral("geometry"), pointA}}}, {});
    result.succeeded = false;
    EXPECT_THROW(AnalysisLayerMaterializer::materialize(result, {}), std::invalid_argument);
    EXPECT_EQ(errorOf(result), "Only a successful analysis result can be materialized.");
}

TEST(AnalysisLayerMaterializer, EmptyOutput)
{
    AnalysisLayerMaterializerOptions options;
    options.name = QStringLiteral("Nothing");
    const auto result = AnalysisLayerMaterializer::materialize(resultOf({}, {}, false, false), options);
    ASSERT_TRUE(result.layer);
    EXPECT_EQ(result.layer->name(), QStringLiteral("Nothing"));
    EXPECT_EQ(result.sourceRowCount, 0);
    EXPECT_EQ(result.materializedCount, 0);
    EXPECT_EQ(result.skippedCount, 0);
    EXPECT_TRUE(result.warnings.isEmpty());
    EXPECT_TRUE(result.layer->useSpatialIndex());
}

TEST(AnalysisLayerMaterializer, EdgeCases)
{
    const QByteArray multiPoint = QByteArray::fromHex("010400000000000000");
    const QByteArray emptyPolygon = QByteArray::fromHex("010300000000000000");
    struct Case {
        const char* name;
        AnalysisResult input;
        AnalysisLayerMaterializerOptions options;
        int sourceRows;
        int materialized;
        QStringList warnings;
        QMap<QString, int> types;
    };
    const QString noWkb = QStringLiteral("Row %1 does not contain valid supported WKB.");
    QList<Case> cases;
    cases.append({"3 rows, 5 geometries",
                  resultOf({Row{{QStringLiteral("a"), 1}}, Row{{QStringLiteral("a"), 2}}, Row{{QStringLiteral("a"), 3}}},
                           {pointA, pointB, pointA, pointB, pointA}),
                  {}, 5, 5, {}, {{QStringLiteral("a"), 1}}});
    cases.append({"5 rows, 2 geometries",
                  resultOf({Row{}, Row{}, Row{{QStringLiteral("wkb"), pointA}}, Row{}, Row{}}, {pointA, pointB}),
                  skipping(), 5, 3, {noWkb.arg(3), noWkb.arg(4)}, {}});
    cases.append({"Geometry byte column found",
                  resultOf({Row{{QStringLiteral("Geometry"), pointA}, {QStringLiteral("n"), QStringLiteral("x")}}}, {}),
                  {}, 1, 1, {}, {{QStringLiteral("n"), 0}}});
    cases.append({"text geometry passed over for wkb",
                  resultOf({Row{{QStringLiteral("geometry"), QStringLiteral("POINT (1 2)")},
                                {QStringLiteral("wkb"), pointB}}}, {}),
                  {}, 1, 1, {}, {{QStringLiteral("geometry"), 0}}});
    cases.append({"list wins, column dropped",
                  resultOf({Row{{QStringLiteral("geometry"), pointB}, {QStringLiteral("v"), 1.5}}}, {pointA}), {}, 1, 1,
                  {}, {{QStringLiteral("v"), 2}}});
    cases.append({"mixed int and real is text; null then 7 is integer; only nulls have no definition",
                  resultOf({Row{{QStringLiteral("m"), 1}, {QStringLiteral("n"), QVariant()},
                                {QStringLiteral("z"), QVariant()}, {QStringLiteral("d"), QDate(2024, 1, 2)},
                                {QStringLiteral("b"), true}},
                            Row{{QStringLiteral("m"), 2.5}, {QStringLiteral("n"), 7}, {QStringLiteral("z"), QVariant()},
                                {QStringLiteral("d"), QDateTime(QDate(2024, 1, 2), QTime(3, 4))},
                                {QStringLiteral("b"), false}}},
                           {pointA, pointB}),
                  {}, 2, 2, {},
                  {{QStringLiteral("m"), 0}, {QStringLiteral("n"), 1}, {QStringLiteral("d"), 4},
                   {QStringLiteral("b"), 3}}});
    cases.append({"multipoint suffix",
                  resultOf({}, {pointA, pointB, multiPoint}), skipping(), 3, 2,
                  {noWkb.arg(2) + QStringLiteral(" MULTIPOINT WKB is not supported yet.")}, {}});
    cases.append({"empty polygon refused, still typed",
                  resultOf({Row{}, Row{{QStringLiteral("k"), 5}}}, {pointA, emptyPolygon}), skipping(), 2, 1,
                  {QStringLiteral("Row 1 could not be added to the vector layer.")}, {{QStringLiteral("k"), 1}}});
    cases.append({"empty first geometry skipped", resultOf({}, {QByteArray(), pointA}), skipping(), 2, 1,
                  {noWkb.arg(0)}, {}});
    for (const Case& c : cases) {
        const auto result = AnalysisLayerMaterializer::materialize(c.input, c.options);
        EXPECT_EQ(result.sourceRowCount, c.sourceRows) << c.name;
        EXPECT_EQ(result.materializedCount, c.materialized) << c.name;
        EXPECT_EQ(result.skippedCount, c.warnings.size()) << c.name;
        EXPECT_EQ(result.warnings, c.warnings) << c.name;
        EXPECT_EQ(result.layer->count(), c.materialized) << c.name;
        EXPECT_EQ(definitionTypes(result), c.types) << c.name;
    }
}

TEST(AnalysisLayerMaterializer, BadRowsFailWithoutSkipping)
{
    EXPECT_EQ(errorOf(resultOf({}, {QByteArray(), pointA})), "Row 0 does not contain valid supported WKB.");
    EXPECT_EQ(errorOf(resultOf({}, {pointA, pointB, QByteArray::fromHex("010400000000000000")})),
              "Row 2 does not contain valid supported WKB. MULTIPOINT WKB is not supported yet.");
    EXPECT_EQ(errorOf(resultOf({}, {pointA, QByteArray::fromHex("010300000000000000")})),
              "Row 1 could not be added to the vector layer.");
}

TEST(AnalysisLayerMaterializer, AttributesAndIdentifiersAfterSkips)
{
    const auto result = AnalysisLayerMaterializer::materialize(
        resultOf({Row{{QStringLiteral("name"), QStringLiteral("first")}}, Row{},
                  Row{{QStringLiteral("name"), QStringLiteral("third")}, {QStringLiteral("geom"), pointB},
                      {QStringLiteral("empty"), QVariant()}}},
                 {pointA}),
        skipping());
    ASSERT_EQ(result.layer->count(), 2);
    const auto items = result.layer->items();
    EXPECT_EQ(items[0]->id(), 1);
    EXPECT_EQ(items[1]->id(), 2); // row 2 after the skipped row 1
    EXPECT_EQ(items[1]->attributes().value(QStringLiteral("name")).toString(), QStringLiteral("third"));
    EXPECT_FALSE(items[1]->attributes().contains(QStringLiteral("geom")));
    EXPECT_TRUE(items[1]->attributes().contains(QStringLiteral("empty")));
}

TEST(AnalysisLayerMaterializer, GdalOutputEndToEnd)
{
    Testing::GdalFixtures fixtures;
    AnalysisRequest request;
    request.source = fixtures.placesGpkg();
    AnalysisResult result;
    result.succeeded = true;
    result.output = GdalAnalysisBackend().execute(request, Vantrel::Core::Operations::OperationCancellationToken(), {});
    const auto layer = AnalysisLayerMaterializer::materialize(result, {});
    // ogrinfo lists five features; the one without geometry cannot become a layer feature.
    const QString listing = Testing::runTool(QStringLiteral("ogrinfo"),
                                             {QStringLiteral("-ro"), QStringLiteral("-al"), QStringLiteral("-so"),
                                              fixtures.placesGpkg()});
    EXPECT_TRUE(listing.contains(QStringLiteral("Feature Count: 5")));
    ASSERT_EQ(layer.materializedCount, 4);
    const auto items = layer.layer->items();
    EXPECT_EQ(items[0]->attributes().value(QStringLiteral("name")).toString(), QStringLiteral("Alpha"));
    EXPECT_EQ(items[0]->attributes().value(QStringLiteral("big")).toLongLong(), 5000000000LL);
    EXPECT_EQ(items[3]->attributes().value(QStringLiteral("ratio")).toDouble(), 4.5);
    EXPECT_FALSE(items[1]->attributes().value(QStringLiteral("pop")).isValid());
    EXPECT_EQ(definitionTypes(layer), (QMap<QString, int>{{QStringLiteral("name"), 0},
                                                          {QStringLiteral("pop"), 1},
                                                          {QStringLiteral("ratio"), 2},
                                                          {QStringLiteral("big"), 1}}));
}
