#include "core/layers/symbology/GisCategorizedSymbolRenderer.h"
#include "core/layers/symbology/GisRuleBasedSymbolRenderer.h"

#include "SymbologyTestStyles.h"

#include <QDate>

#include <gtest/gtest.h>

using namespace Vantrel::Core::Symbology;
using namespace SymbologyTestStyles;
using Op = GisSymbolRuleOperator;

namespace {

bool holds(Op op, const QVariant& feature, const QVariant& ruleValue)
{
    GisRuleBasedSymbolRenderer renderer;
    renderer.setDefaultStyle(filled("no"));
    renderer.addRule({QStringLiteral("f"), op, ruleValue, filled("yes"), {}, true});
    GisSymbolContext context;
    context.attributes = attributes("f", feature);
    return renderer.styleForFeature(context).fillColor() == QStringLiteral("yes");
}

const QVariant Missing;

} // namespace

// Both renderers share one comparison: check its steps through each of them.
TEST(GisRuleBasedSymbolRenderer, ValueComparisonSteps)
{
    const struct {
        const char* step;
        QVariant a;
        QVariant b;
        bool equal;
    } cases[] = {
        {"1 both invalid", Missing, Missing, true},
        {"2 same type", QStringLiteral("Abc"), QStringLiteral("Abc"), true},
        {"2 same type dates", QDate(2024, 1, 2), QDate(2024, 1, 2), true},
        {"3 int and text", 10, QStringLiteral("10"), true},
        {"3 int and double text", 10, QStringLiteral("10.0"), true},
        {"3 fuzzy sum", 0.1 + 0.2, 0.3, true},
        {"3 fuzzy near", 1.0000000000001, 1, true},
        {"3 final false", 1.001, 1, false},
        {"3 final false for equal-looking text", QStringLiteral("1e0"), QStringLiteral("2"), false},
        {"3 booleans are numbers", true, 1, true},
        {"4 normalized text", QStringLiteral("ABC "), QStringLiteral("abc"), true},
        {"4 blank and missing", QStringLiteral("   "), Missing, true},
        {"4 null and missing", QVariant(QMetaType::fromType<QString>()), Missing, true},
        {"4 different text", QStringLiteral("abc"), QStringLiteral("abd"), false},
        {"4 date against its text", QDate(2024, 1, 2), QStringLiteral(" 2024-01-02 "), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(holds(Op::Equals, c.a, c.b), c.equal) << c.step;
        EXPECT_EQ(holds(Op::NotEquals, c.a, c.b), !c.equal) << c.step;
        GisCategorizedSymbolRenderer categorized(QStringLiteral("f"));
        categorized.setDefaultStyle(filled("no"));
        categorized.addClass({c.b, filled("yes"), {}, true});
        GisSymbolContext context;
        context.attributes = attributes("f", c.a);
        EXPECT_EQ(categorized.styleForFeature(context).fillColor() == QStringLiteral("yes"), c.equal) << c.step;
    }
}

TEST(GisRuleBasedSymbolRenderer, Operators)
{
    const struct {
        Op op;
        QVariant feature;
        QVariant rule;
        bool holds;
    } cases[] = {
        {Op::GreaterThan, 5, 3, true},
        {Op::GreaterThan, 3, 3, false},
        {Op::GreaterThan, QStringLiteral("12"), 3, true},
        {Op::GreaterThan, 5, QStringLiteral("abc"), false},
        {Op::GreaterThan, QStringLiteral("abc"), 3, false},
        {Op::GreaterThan, Missing, -1e300, false},
        {Op::GreaterThan, std::numeric_limits<double>::quiet_NaN(), 0, false},
        {Op::GreaterOrEqual, 3, 3, true},
        {Op::GreaterOrEqual, 2.9, 3, false},
        {Op::LessThan, 2, 3, true},
        {Op::LessThan, 3, 3, false},
        {Op::LessOrEqual, 3, 3, true},
        {Op::LessOrEqual, 4, 3, false},
        {Op::Contains, QStringLiteral("central park"), QStringLiteral("Park"), true},
        {Op::Contains, QStringLiteral("  PARKING "), QStringLiteral("park"), true},
        {Op::Contains, QStringLiteral("garden"), QStringLiteral("park"), false},
        {Op::Contains, QStringLiteral("anything"), QStringLiteral("  "), true},
        {Op::Contains, Missing, Missing, true},
        {Op::StartsWith, QStringLiteral(" North Road"), QStringLiteral("north"), true},
        {Op::StartsWith, QStringLiteral("Road North"), QStringLiteral("north"), false},
        {Op::EndsWith, QStringLiteral("Main Street "), QStringLiteral("STREET"), true},
        {Op::EndsWith, QStringLiteral("Street Main"), QStringLiteral("street"), false},
        {Op::IsNull, Missing, 1, true},
        {Op::IsNull, QVariant(QMetaType::fromType<int>()), Missing, true},
        {Op::IsNull, 0, Missing, false},
        {Op::IsNotNull, Missing, Missing, false},
        {Op::IsNotNull, QStringLiteral(""), Missing, true},
        {Op::Equals, Missing, QStringLiteral(" "), true},
        {Op::Equals, Missing, QStringLiteral("x"), false},
        {static_cast<Op>(11), 1, 1, false},
        {static_cast<Op>(-1), Missing, Missing, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(holds(c.op, c.feature, c.rule), c.holds)
            << int(c.op) << " " << c.feature.toString().toStdString() << " / " << c.rule.toString().toStdString();
}

TEST(GisRuleBasedSymbolRenderer, FirstEnabledRuleWins)
{
    GisRuleBasedSymbolRenderer renderer;
    renderer.setDefaultStyle(filled("default"));
    GisSymbolContext context;
    context.attributes.insert(QStringLiteral("pop"), 5000);
    EXPECT_EQ(renderer.styleForFeature(context).fillColor(), QStringLiteral("default"));
    EXPECT_TRUE(renderer.legendItems().isEmpty());

    renderer.addRule({QStringLiteral("pop"), Op::GreaterThan, 100, filled("disabled"), {}, false});
    renderer.addRule({QStringLiteral("pop"), Op::GreaterThan, 1000, filled("first"), {}, true});
    renderer.addRule({QStringLiteral("pop"), Op::IsNotNull, {}, filled("second"), {}, true});
    EXPECT_EQ(renderer.styleForFeature(context).fillColor(), QStringLiteral("first"));
    context.attributes.insert(QStringLiteral("pop"), 10);
    EXPECT_EQ(renderer.styleForFeature(context).fillColor(), QStringLiteral("second"));
    context.attributes.clear();
    EXPECT_EQ(renderer.styleForFeature(context).fillColor(), QStringLiteral("default"));
    EXPECT_EQ(renderer.type(), GisSymbolRendererType::RuleBased);
    EXPECT_TRUE(renderer.usesFeatureAttributes());
}

TEST(GisRuleBasedSymbolRenderer, Legend)
{
    GisRuleBasedSymbolRenderer renderer;
    renderer.setRules({
        {QStringLiteral("population"), Op::GreaterThan, 1000, filled("a"), QStringLiteral(" "), true},
        {QStringLiteral("name"), Op::IsNotNull, QStringLiteral("ignored"), filled("b"), {}, false},
        {QStringLiteral("name"), Op::IsNull, {}, filled("c"), {}, true},
        {QStringLiteral("kind"), Op::Equals, {}, filled("d"), {}, true},
        {QStringLiteral("kind"), static_cast<Op>(11), 5, filled("e"), {}, true},
        {QStringLiteral("%2 field"), Op::Contains, QStringLiteral("%1"), filled("f"), {}, true},
        {QStringLiteral("x"), Op::StartsWith, QStringLiteral("y"), filled("g"), QStringLiteral("  Parks "), true},
        {QStringLiteral("a"), Op::LessOrEqual, 2.5, filled("h"), {}, true},
    });
    const char* expected[] = {"population > 1000", "name is not null",   "name is null", "kind = ",
                              "kind = 5",          "%2 field contains %1", "  Parks ",    "a <= 2.5"};
    const QList<GisSymbolLegendItem> legend = renderer.legendItems();
    ASSERT_EQ(legend.size(), 8);
    for (qsizetype i = 0; i < legend.size(); ++i)
        EXPECT_EQ(legend[i].label, QString::fromUtf8(expected[i])) << i;
    EXPECT_FALSE(legend[1].enabled);
    EXPECT_EQ(legend[2].style.fillColor(), QStringLiteral("c"));
}

TEST(GisRuleBasedSymbolRenderer, CloneIsIndependent)
{
    GisRuleBasedSymbolRenderer renderer;
    renderer.addRule({QStringLiteral("a"), Op::IsNull, {}, filled("x"), {}, true});
    std::unique_ptr<GisSymbolRenderer> clone = renderer.clone();
    auto* copy = dynamic_cast<GisRuleBasedSymbolRenderer*>(clone.get());
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->rules().size(), 1);
    copy->clearRules();
    copy->setDefaultStyle(filled("changed"));
    EXPECT_EQ(renderer.rules().size(), 1);
    EXPECT_NE(renderer.defaultStyle().fillColor(), QStringLiteral("changed"));
    renderer.clearRules();
    renderer.clearRules();
    EXPECT_TRUE(renderer.rules().isEmpty());
}
