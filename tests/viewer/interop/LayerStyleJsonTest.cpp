#include "viewer/interop/LayerStyleJson.h"

#include "core/layers/symbology/GisCategorizedSymbolRenderer.h"
#include "core/layers/symbology/GisGraduatedSymbolRenderer.h"
#include "core/layers/symbology/GisRuleBasedSymbolRenderer.h"
#include "core/layers/symbology/GisSimpleSymbolRenderer.h"
#include "core/layers/symbology/GisSymbolRendererType.h"
#include "viewer/interop/LayerLoadOptionsJson.h"
#include "viewer/interop/ViewerInteropSupport.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using namespace Vantrel::Viewer::Interop;
using namespace Vantrel::Core::Symbology;
using Vantrel::Core::Layers::GisLayerStyle;
using Vantrel::Core::Spatial::SpatialIndexType;

namespace {

QString written(const QJsonObject& object)
{
    return compactJson(object);
}

} // namespace

TEST(LayerStyleJson, WellTypedKeysApplyAndOthersFallBack)
{
    struct Row {
        const char* json;
        int fillOpacity;
        bool showLabels;
        float lineWidth;
    };
    const GisLayerStyle defaults;
    const Row rows[] = {
        {R"({"fillOpacity":128})", 128, false, defaults.lineWidth()},
        {R"({"fillOpacity":128.5})", 215, false, defaults.lineWidth()},
        {R"({"fillOpacity":"128"})", 215, false, defaults.lineWidth()},
        {R"({"fillOpacity":1e12})", 215, false, defaults.lineWidth()},
        {R"({"fillOpacity":300})", 300, false, defaults.lineWidth()},
        {R"({"showLabels":1})", 215, false, defaults.lineWidth()},
        {R"({"showLabels":true})", 215, true, defaults.lineWidth()},
        {R"({"lineWidth":2.5,"unknown":1})", 215, false, 2.5f},
        {R"({"lineWidth":null})", 215, false, defaults.lineWidth()},
        {R"([1,2])", 215, false, defaults.lineWidth()},
        {"not json", 215, false, defaults.lineWidth()},
        {"   ", 215, false, defaults.lineWidth()},
    };
    for (const Row& row : rows) {
        const GisLayerStyle style = styleFromJsonText(QString::fromUtf8(row.json));
        EXPECT_EQ(style.fillOpacity(), row.fillOpacity) << row.json;
        EXPECT_EQ(style.showLabels(), row.showLabels) << row.json;
        EXPECT_EQ(style.lineWidth(), row.lineWidth) << row.json;
    }
    EXPECT_EQ(styleFromJsonText(static_cast<const wchar_t*>(nullptr)).fillColor(), defaults.fillColor());
    // Units that are no Unicode scalar: the defaults, never an exception.
    const wchar_t invalid[] = {static_cast<wchar_t>(0xD800), L'\0'};
    EXPECT_EQ(styleFromJsonText(invalid).fillOpacity(), 215);
}

TEST(LayerStyleJson, ReaderAppliesOverTheBaseAndWriterEmitsAllKeys)
{
    GisLayerStyle base;
    base.setFillColor(QStringLiteral("#010203"));
    const GisLayerStyle style = styleFromJson(QJsonDocument::fromJson(R"({"lineWidth":2})").object(), base);
    EXPECT_EQ(style.fillColor(), QStringLiteral("#010203"));
    EXPECT_EQ(style.lineWidth(), 2.0f);

    const QJsonObject object = styleToJson(GisLayerStyle());
    EXPECT_EQ(object.size(), 31);
    const QString text = written(object);
    EXPECT_TRUE(text.contains(QStringLiteral("\"lineWidth\":0.8999999761581421"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\"pointSize\":8,")));
    EXPECT_TRUE(text.contains(QStringLiteral("\"fillOpacity\":215,")));
    EXPECT_TRUE(text.startsWith(QStringLiteral("{\"fillColor\":")));
}

TEST(SymbolRendererJson, KindsAndDefaultStyles)
{
    GisLayerStyle base;
    base.setFillColor(QStringLiteral("#111111"));
    struct Row {
        const char* json;
        GisSymbolRendererType type;
    };
    const Row rows[] = {
        {R"({"type":"rule-based"})", GisSymbolRendererType::RuleBased},
        {R"({"type":"RuleBased"})", GisSymbolRendererType::RuleBased},
        {R"({"type":"rulebased"})", GisSymbolRendererType::RuleBased},
        {R"({"type":"rule_based"})", GisSymbolRendererType::Simple},
        {R"({"type":" Graduated "})", GisSymbolRendererType::Graduated},
        {R"({"type":7})", GisSymbolRendererType::Simple},
        {R"({})", GisSymbolRendererType::Simple},
    };
    for (const Row& row : rows) {
        const auto renderer = symbolRendererFromJson(QString::fromUtf8(row.json), base);
        ASSERT_TRUE(renderer) << row.json;
        EXPECT_EQ(renderer->type(), row.type) << row.json;
    }
    EXPECT_FALSE(symbolRendererFromJson(QStringLiteral("[]"), base));
    EXPECT_FALSE(symbolRendererFromJson(QStringLiteral("{"), base));

    const auto categorized = symbolRendererFromJson(
        QStringLiteral(R"({"type":" Categorized ","field":"kind","categories":[{"value":3},5]})"), base);
    const auto* c = dynamic_cast<const GisCategorizedSymbolRenderer*>(categorized.get());
    ASSERT_TRUE(c);
    ASSERT_EQ(c->classes().size(), 2);
    EXPECT_EQ(c->classes()[0].value.typeId(), QMetaType::Double);
    EXPECT_EQ(c->classes()[0].value.toDouble(), 3.0);
    EXPECT_TRUE(c->classes()[0].label.isEmpty());
    EXPECT_TRUE(c->classes()[0].enabled);
    EXPECT_EQ(c->classes()[0].style.fillColor(), QStringLiteral("#111111"));
    EXPECT_FALSE(c->classes()[1].value.isValid());

    const auto styled = symbolRendererFromJson(
        QStringLiteral(R"({"type":"categorized","style":{"fillColor":"#F59E0B"}})"), base);
    EXPECT_EQ(dynamic_cast<const GisCategorizedSymbolRenderer&>(*styled).defaultStyle().fillColor(),
              QStringLiteral("#F59E0B"));
    const auto simple = symbolRendererFromJson(
        QStringLiteral(R"({"type":"simple","defaultStyle":{"fillColor":"#F59E0B"}})"), base);
    EXPECT_EQ(dynamic_cast<const GisSimpleSymbolRenderer&>(*simple).style().fillColor(), QStringLiteral("#111111"));
}

TEST(SymbolRendererJson, OperatorsModesAndRangeDefaultsRoundTrip)
{
    struct Row {
        const char* name;
        GisSymbolRuleOperator op;
        const char* written;
    };
    const Row rows[] = {
        {"Greater Or Equal", GisSymbolRuleOperator::GreaterOrEqual, "greaterOrEqual"},
        {"=", GisSymbolRuleOperator::Equals, "equals"},
        {"==", GisSymbolRuleOperator::Equals, "equals"},
        {"! =", GisSymbolRuleOperator::NotEquals, "notEquals"},
        {" is_not-null ", GisSymbolRuleOperator::IsNotNull, "isNotNull"},
        {"<=", GisSymbolRuleOperator::LessOrEqual, "lessOrEqual"},
        {"STARTS WITH", GisSymbolRuleOperator::StartsWith, "startsWith"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ruleOperatorFromName(QString::fromUtf8(row.name)), row.op) << row.name;
        EXPECT_EQ(ruleOperatorName(row.op), QString::fromLatin1(row.written));
    }
    EXPECT_EQ(ruleOperatorName(static_cast<GisSymbolRuleOperator>(42)), QStringLiteral("equals"));

    const auto rules = symbolRendererFromJson(
        QStringLiteral(R"({"type":"ruleBased","rules":[{"field":"n","operator":"Greater Or Equal","value":2},)"
                       R"({"operator":5}]})"),
        GisLayerStyle());
    const QString rulesText = compactJson(symbolRendererToJson(*rules));
    EXPECT_TRUE(rulesText.contains(QStringLiteral("\"operator\":\"greaterOrEqual\""))) << rulesText.toStdString();
    EXPECT_TRUE(rulesText.contains(QStringLiteral("\"operator\":\"equals\"")));

    const auto jenks = symbolRendererFromJson(
        QStringLiteral(R"({"type":"graduated","field":"v","classificationMode":"JENKS","ranges":[{}]})"),
        GisLayerStyle());
    const auto& graduated = dynamic_cast<const GisGraduatedSymbolRenderer&>(*jenks);
    ASSERT_EQ(graduated.ranges().size(), 1);
    EXPECT_EQ(graduated.ranges()[0].lower, 0.0);
    EXPECT_EQ(graduated.ranges()[0].upper, 0.0);
    EXPECT_TRUE(graduated.ranges()[0].lowerInclusive);
    EXPECT_FALSE(graduated.ranges()[0].upperInclusive);
    EXPECT_TRUE(graduated.ranges()[0].enabled);
    EXPECT_TRUE(compactJson(symbolRendererToJson(graduated)).contains(QStringLiteral("\"classificationMode\":\"naturalBreaks\"")));
    const auto manual = symbolRendererFromJson(QStringLiteral(R"({"type":"graduated"})"), GisLayerStyle());
    EXPECT_TRUE(compactJson(symbolRendererToJson(*manual)).contains(QStringLiteral("\"classificationMode\":\"manual\"")));
}

TEST(LayerLoadOptionsJson, KeysTypesAndFallbacks)
{
    const auto read = [](const char* json) {
        return loadOptionsFromJson(QString::fromUtf8(json), SpatialIndexType::QuadTree);
    };
    EXPECT_EQ(read("   ").spatialIndexType, SpatialIndexType::QuadTree);
    EXPECT_EQ(read("[1]").spatialIndexType, SpatialIndexType::QuadTree);
    EXPECT_EQ(read(R"({"spatialIndexType":7})").spatialIndexType, SpatialIndexType::RTree);
    EXPECT_EQ(read(R"({"spatialIndexType":2.5})").spatialIndexType, SpatialIndexType::QuadTree);
    EXPECT_EQ(read(R"({"spatialIndexType":0})").spatialIndexType, SpatialIndexType::Linear);
    EXPECT_EQ(loadOptionsFromJson(QString(), static_cast<SpatialIndexType>(9)).spatialIndexType,
              SpatialIndexType::RTree);
    EXPECT_EQ(read(R"({"rasterOverviewMinimumPixels":1e9})").rasterOverviewMinimumPixels, 1000000000);
    EXPECT_EQ(read(R"({"rasterOverviewMinimumPixels":12.9})").rasterOverviewMinimumPixels, 12);
    EXPECT_EQ(read(R"({"rasterOverviewMinimumPixels":-1e300})").rasterOverviewMinimumPixels,
              std::numeric_limits<std::int64_t>::min());
    EXPECT_TRUE(read(R"({"useSpatialIndex":"false"})").useSpatialIndex);
    EXPECT_FALSE(read(R"({"useSpatialIndex":false})").useSpatialIndex);
    EXPECT_EQ(read(R"({"rasterTileCachePixelBudget":2.5})").rasterTileCachePixelBudget, 33554432);
    EXPECT_EQ(read(R"({"rasterTileCachePixelBudget":1e12})").rasterTileCachePixelBudget, 33554432);
    EXPECT_EQ(read(R"({"sourceLayerIndex":2})").sourceLayerIndex, 2);
    EXPECT_EQ(read(R"({"rasterOverviewResampling":" NEAREST "})").rasterOverviewResampling,
              QStringLiteral(" NEAREST "));
    const auto styled = read(R"({"applyDefaultStyle":true,"defaultStyle":{"lineWidth":3}})");
    EXPECT_TRUE(styled.applyDefaultStyle);
    EXPECT_EQ(styled.defaultStyle.lineWidth(), 3.0f);
}
