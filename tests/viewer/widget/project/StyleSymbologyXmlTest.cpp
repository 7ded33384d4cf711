#include "ProjectTestAccess.h"
#include "core/layers/symbology/GisCategorizedSymbolRenderer.h"
#include "core/layers/symbology/GisGraduatedSymbolRenderer.h"
#include "core/layers/symbology/GisRuleBasedSymbolRenderer.h"
#include "core/layers/symbology/GisSimpleSymbolRenderer.h"
#include "viewer/widget/ClassificationModeNames.h"
#include "viewer/widget/SymbolRuleOperatorNames.h"

#include <gtest/gtest.h>

using namespace Vantrel::Viewer;
using namespace Vantrel::Core::Symbology;
using Access = GisViewerProjectTestAccess;
using Style = Vantrel::Core::Layers::GisLayerStyle;

namespace {

Style oddStyle()
{
    Style s;
    s.setFillColor(QStringLiteral("#010203"));
    s.setFillOpacity(17);
    s.setLineColor(QStringLiteral("red"));
    s.setLineWidth(0.1f);
    s.setPointColor(QString());
    s.setPointSize(7.1234567f);
    s.setSelectedLineColor(QStringLiteral("#ABCDEF"));
    s.setSelectedLineWidth(0.1f);
    s.setShowLabels(true);
    s.setLabelField(QStringLiteral("NAME"));
    s.setLabelColor(QStringLiteral("#111111"));
    s.setLabelFontSize(9.3f);
    s.setLabelHaloEnabled(false);
    s.setLabelHaloColor(QStringLiteral("#222222"));
    s.setLabelHaloWidth(1.7f);
    s.setLabelFontFamily(QStringLiteral("DejaVu Sans"));
    s.setLabelBold(true);
    s.setLabelItalic(true);
    s.setLabelMinVisibleScale(0.1);
    s.setLabelMaxVisibleScale(1.0 / 3.0);
    s.setLabelAllowOverlap(true);
    s.setLabelPriority(-7);
    s.setLabelPriorityField(QStringLiteral("RANK"));
    s.setLabelAvoidObstacles(false);
    s.setLabelObstacleWeight(2.0 / 3.0);
    s.setLabelMaxCandidatesPerFeature(5);
    s.setLabelPlacementMode(Vantrel::Core::Layers::LabelPlacementMode::AlongPath);
    s.setLabelOffsetX(1.1f);
    s.setLabelOffsetY(-2.2f);
    s.setLabelRotationDegrees(33.3f);
    s.setLabelRepeatDistance(123.456789012345);
    return s;
}

} // namespace

TEST(ProjectStyleXml, RoundTripExactExceptSixDigitFields)
{
    const Style in = oddStyle();
    Style out;
    Access::readStyle(Access::styleXml(in), out);
    EXPECT_EQ(out.fillColor(), in.fillColor());
    EXPECT_EQ(out.fillOpacity(), 17);
    EXPECT_EQ(out.lineColor(), in.lineColor());
    EXPECT_EQ(out.pointColor(), QString());
    EXPECT_FLOAT_EQ(out.pointSize(), 7.12346f);
    EXPECT_EQ(out.lineWidth(), 0.1f);
    EXPECT_EQ(out.selectedLineWidth(), in.selectedLineWidth());
    EXPECT_EQ(out.selectedLineColor(), in.selectedLineColor());
    EXPECT_TRUE(out.showLabels());
    EXPECT_EQ(out.labelField(), in.labelField());
    EXPECT_EQ(out.labelColor(), in.labelColor());
    EXPECT_EQ(out.labelFontSize(), in.labelFontSize());
    EXPECT_FALSE(out.labelHaloEnabled());
    EXPECT_EQ(out.labelHaloColor(), in.labelHaloColor());
    EXPECT_EQ(out.labelHaloWidth(), in.labelHaloWidth());
    EXPECT_EQ(out.labelFontFamily(), in.labelFontFamily());
    EXPECT_TRUE(out.labelBold());
    EXPECT_TRUE(out.labelItalic());
    EXPECT_EQ(out.labelMinVisibleScale(), 0.1);
    EXPECT_EQ(out.labelMaxVisibleScale(), 1.0 / 3.0);
    EXPECT_TRUE(out.labelAllowOverlap());
    EXPECT_EQ(out.labelPriority(), -7);
    EXPECT_EQ(out.labelPriorityField(), in.labelPriorityField());
    EXPECT_FALSE(out.labelAvoidObstacles());
    EXPECT_EQ(out.labelObstacleWeight(), 2.0 / 3.0);
    EXPECT_EQ(out.labelMaxCandidatesPerFeature(), 5);
    EXPECT_EQ(out.labelPlacementMode(), in.labelPlacementMode());
    EXPECT_EQ(out.labelOffsetX(), in.labelOffsetX());
    EXPECT_EQ(out.labelOffsetY(), in.labelOffsetY());
    EXPECT_EQ(out.labelRotationDegrees(), in.labelRotationDegrees());
    EXPECT_EQ(out.labelRepeatDistance(), in.labelRepeatDistance());
    EXPECT_TRUE(Access::styleXml(in).contains(QStringLiteral("lineWidth=\"0.1000000015\"")));
}

TEST(ProjectStyleXml, LenientReading)
{
    Style s;
    Access::readStyle(QStringLiteral("<Style><Point size=\"abc\"/><Labels maxCandidatesPerFeature=\"0\" "
                                     "bold=\" True \" priority=\"99999999999\" minVisibleScale=\"-5\"/></Style>"),
                      s);
    EXPECT_EQ(s.pointSize(), Style().pointSize());
    EXPECT_EQ(s.labelMaxCandidatesPerFeature(), 1);
    EXPECT_TRUE(s.labelBold());
    EXPECT_EQ(s.labelPriority(), 0);
    EXPECT_EQ(s.labelMinVisibleScale(), 0.0);
    Access::readStyle(QStringLiteral("<Style><Labels maxCandidatesPerFeature=\"40\"/><x><Point size=\"12\"/></x>"
                                     "<point color=\"#000\"/><Polyline color=\"#FFFFFF\"/>"
                                     "<Polygon borderColor=\"#000000\"/></Style>"),
                      s);
    EXPECT_EQ(s.labelMaxCandidatesPerFeature(), 16);
    EXPECT_EQ(s.pointSize(), 12.0f);
    EXPECT_EQ(s.pointColor(), Style().pointColor());
    EXPECT_EQ(s.lineColor(), QStringLiteral("#000000"));
}

TEST(ProjectStyleXml, BooleanForms)
{
    const std::pair<const char*, bool> table[] = {{"true", true}, {"YES", true}, {" True ", true}, {"1", true},
                                                  {"on", false},  {"0", false},  {"", false},       {"false", false}};
    for (const auto& [text, expected] : table)
        EXPECT_EQ(Access::parseBool(QString::fromLatin1(text)), expected) << text;
}

TEST(ProjectSymbologyXml, NamesAndSpellings)
{
    EXPECT_EQ(parseClassificationMode(QStringLiteral("Natural_Breaks")), GisGraduatedClassificationMode::NaturalBreaks);
    EXPECT_EQ(parseClassificationMode(QStringLiteral("NATURAL BREAKS")), GisGraduatedClassificationMode::NaturalBreaks);
    EXPECT_EQ(parseClassificationMode(QStringLiteral("jenks")), GisGraduatedClassificationMode::NaturalBreaks);
    EXPECT_EQ(parseClassificationMode(QStringLiteral("stdev")), GisGraduatedClassificationMode::StandardDeviation);
    EXPECT_EQ(parseClassificationMode(QStringLiteral(" Standard-Deviation With Central ")),
              GisGraduatedClassificationMode::StandardDeviationWithCentral);
    EXPECT_EQ(parseClassificationMode(QStringLiteral("logarithmic")), GisGraduatedClassificationMode::Manual);
    EXPECT_EQ(classificationModeName(static_cast<GisGraduatedClassificationMode>(11)), QStringLiteral("manual"));
    EXPECT_EQ(classificationModeName(GisGraduatedClassificationMode::KMeansSpatial), QStringLiteral("kMeansSpatial"));
    EXPECT_EQ(Access::parseOperator(QStringLiteral(">=")), 3);
    EXPECT_EQ(Access::parseOperator(QStringLiteral("Greater-Than")), 2);
    EXPECT_EQ(Access::parseOperator(QStringLiteral("is not null")), 10);
    EXPECT_EQ(Access::parseOperator(QStringLiteral("==")), 0);
    EXPECT_EQ(symbolRuleOperatorName(3), QStringLiteral("greaterOrEqual"));
    EXPECT_EQ(symbolRuleOperatorName(11), QStringLiteral("equals"));
}

TEST(ProjectSymbologyXml, TypesDefaultsAndSkippedElements)
{
    Style base;
    base.setPointColor(QStringLiteral("#123456"));
    const std::pair<const char*, GisSymbolRendererType> types[] = {
        {" Categorized ", GisSymbolRendererType::Categorized}, {"RULE-BASED", GisSymbolRendererType::RuleBased},
        {"ruleBased", GisSymbolRendererType::RuleBased},       {"rule based", GisSymbolRendererType::Simple},
        {"categorised", GisSymbolRendererType::Simple},        {"graduated", GisSymbolRendererType::Graduated}};
    for (const auto& [type, expected] : types) {
        auto r = Access::readSymbology(QStringLiteral("<Symbology type=\"%1\"/>").arg(QLatin1String(type)), base);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->type(), expected) << type;
    }
    auto r = Access::readSymbology(
        QStringLiteral("<Symbology type=\"categorized\" field=\"K\">"
                       "<Default><Style><Point size=\"3\"/></Style></Default>"
                       "<Default><Style><Point size=\"4\"/></Style></Default>"
                       "<Category value=\"a\" enabled=\"false\"><Style><Point color=\"#FF0000\"/></Style></Category>"
                       "<category value=\"skip\"/><Rule field=\"x\"/><Style><Point size=\"99\"/></Style>"
                       "<Category value=\"b\"/></Symbology>"),
        base);
    const auto* c = dynamic_cast<const GisCategorizedSymbolRenderer*>(r.get());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->fieldName(), QStringLiteral("K"));
    EXPECT_EQ(c->defaultStyle().pointSize(), 4.0f);
    ASSERT_EQ(c->classes().size(), 2);
    EXPECT_FALSE(c->classes()[0].enabled);
    EXPECT_EQ(c->classes()[0].style.pointColor(), QStringLiteral("#FF0000"));
    EXPECT_EQ(c->classes()[0].style.pointSize(), base.pointSize());
    EXPECT_EQ(c->classes()[1].value.toString(), QStringLiteral("b"));
    EXPECT_EQ(c->classes()[1].style.pointColor(), QStringLiteral("#123456"));
}

TEST(ProjectSymbologyXml, FourRenderersRoundTrip)
{
    Style a;
    a.setFillColor(QStringLiteral("#AA0000"));
    GisGraduatedSymbolRenderer graduated(QStringLiteral("POP"));
    graduated.setClassificationMode(GisGraduatedClassificationMode::Quantile);
    graduated.addRange({0.1, 7.5, false, true, a, QStringLiteral("low"), false});
    GisRuleBasedSymbolRenderer rules;
    GisSymbolRule rule;
    rule.field = QStringLiteral("TYPE");
    rule.op = GisSymbolRuleOperator::GreaterOrEqual;
    rule.value = 5;
    rule.style = a;
    rules.addRule(rule);

    const QString gx = Access::symbologyXml(graduated);
    EXPECT_TRUE(gx.contains(QStringLiteral("lower=\"0.10000000000000001\"")));
    EXPECT_TRUE(gx.contains(QStringLiteral("classificationMode=\"quantile\"")));
    auto g = Access::readSymbology(gx, Style());
    const auto* gr = dynamic_cast<const GisGraduatedSymbolRenderer*>(g.get());
    ASSERT_TRUE(gr);
    ASSERT_EQ(gr->ranges().size(), 1);
    EXPECT_EQ(gr->ranges()[0].lower, 0.1);
    EXPECT_EQ(gr->ranges()[0].upper, 7.5);
    EXPECT_FALSE(gr->ranges()[0].lowerInclusive);
    EXPECT_TRUE(gr->ranges()[0].upperInclusive);
    EXPECT_FALSE(gr->ranges()[0].enabled);
    EXPECT_EQ(gr->ranges()[0].style.fillColor(), QStringLiteral("#AA0000"));
    EXPECT_EQ(gr->classificationMode(), GisGraduatedClassificationMode::Quantile);

    const QString rx = Access::symbologyXml(rules);
    EXPECT_TRUE(rx.contains(QStringLiteral("operator=\"greaterOrEqual\"")));
    auto rr = Access::readSymbology(rx, Style());
    const auto* rb = dynamic_cast<const GisRuleBasedSymbolRenderer*>(rr.get());
    ASSERT_TRUE(rb);
    ASSERT_EQ(rb->rules().size(), 1);
    EXPECT_EQ(rb->rules()[0].op, GisSymbolRuleOperator::GreaterOrEqual);
    EXPECT_EQ(rb->rules()[0].value, QVariant(QStringLiteral("5")));

    auto s = Access::readSymbology(Access::symbologyXml(GisSimpleSymbolRenderer(a)), Style());
    const auto* simple = dynamic_cast<const GisSimpleSymbolRenderer*>(s.get());
    ASSERT_TRUE(simple);
    EXPECT_EQ(simple->style().fillColor(), QStringLiteral("#AA0000"));

    auto range = Access::readSymbology(QStringLiteral("<Symbology type=\"graduated\"><Range lower=\"abc\"/></Symbology>"),
                                       Style());
    const auto* rg = dynamic_cast<const GisGraduatedSymbolRenderer*>(range.get());
    ASSERT_TRUE(rg);
    ASSERT_EQ(rg->ranges().size(), 1);
    EXPECT_EQ(rg->ranges()[0].lower, 0.0);
    EXPECT_TRUE(rg->ranges()[0].lowerInclusive);
    EXPECT_FALSE(rg->ranges()[0].upperInclusive);
}
