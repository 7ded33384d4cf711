#include "core/layers/symbology/GisCategorizedSymbolRenderer.h"

#include "SymbologyTestStyles.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Vantrel::Core::Symbology;
using namespace SymbologyTestStyles;

namespace {

GisCategorizedSymbolRenderer landUse()
{
    GisCategorizedSymbolRenderer renderer(QStringLiteral("use"));
    renderer.setDefaultStyle(filled("default"));
    renderer.addClass({QStringLiteral("A"), filled("upper-a"), {}, true});
    renderer.addClass({QStringLiteral("a"), filled("lower-a"), {}, true});
    renderer.addClass({5, filled("five-disabled"), QStringLiteral("Five"), false});
    renderer.addClass({QStringLiteral("10.0"), filled("ten"), {}, true});
    renderer.addClass({1, filled("one"), QStringLiteral("   "), true});
    renderer.addClass({QStringLiteral("forest"), filled("forest"), QStringLiteral(" Woods "), true});
    renderer.addClass({QVariant(), filled("missing"), {}, true});
    renderer.addClass({3.5, filled("three-and-a-half"), {}, true});
    return renderer;
}

} // namespace

TEST(GisCategorizedSymbolRenderer, StyleForFeature)
{
    const GisCategorizedSymbolRenderer renderer = landUse();
    const struct {
        QVariant value; // invalid: the attribute is missing
        const char* expected;
    } cases[] = {
        {QStringLiteral("a"), "upper-a"},        // first of the case-equal categories
        {QStringLiteral("A"), "upper-a"},
        {5, "default"},                          // disabled category skipped
        {10, "ten"},                             // integer against the text 10.0: numeric step
        {1.0000000000001, "one"},                // fuzzy numeric step
        {1.001, "default"},                      // numeric answer is final
        {QStringLiteral(" Forest "), "forest"},  // trimmed and case-folded
        {QVariant(), "missing"},                 // missing attribute matches the invalid category
        {QStringLiteral("unknown"), "default"},
        {std::numeric_limits<double>::quiet_NaN(), "default"},
    };
    for (const auto& c : cases) {
        GisSymbolContext context;
        context.attributes = attributes("use", c.value);
        EXPECT_EQ(renderer.styleForFeature(context).fillColor(), QString::fromLatin1(c.expected))
            << c.value.toString().toStdString();
    }

    // Keys are exact: "USE" is another field.
    GisSymbolContext other;
    other.attributes.insert(QStringLiteral("USE"), QStringLiteral("A"));
    EXPECT_EQ(renderer.styleForFeature(other).fillColor(), QStringLiteral("missing"));
}

TEST(GisCategorizedSymbolRenderer, EmptyTextMatchesMissingValue)
{
    GisCategorizedSymbolRenderer renderer(QStringLiteral("kind"));
    renderer.addClass({QStringLiteral(""), filled("empty"), {}, true});
    EXPECT_EQ(renderer.styleForFeature({}).fillColor(), QStringLiteral("empty"));
}

TEST(GisCategorizedSymbolRenderer, EmptyFieldNameGivesDefault)
{
    GisCategorizedSymbolRenderer renderer = landUse();
    renderer.setFieldName(QString());
    GisSymbolContext context;
    context.attributes = attributes("use", QStringLiteral("A"));
    EXPECT_EQ(renderer.styleForFeature(context).fillColor(), QStringLiteral("default"));
}

TEST(GisCategorizedSymbolRenderer, Legend)
{
    const QList<GisSymbolLegendItem> legend = landUse().legendItems();
    const struct {
        const char* label;
        const char* fill;
        bool enabled;
    } expected[] = {
        {"A", "upper-a", true},   {"a", "lower-a", true},       {"Five", "five-disabled", false},
        {"10.0", "ten", true},    {"1", "one", true},           {" Woods ", "forest", true},
        {"", "missing", true},    {"3.5", "three-and-a-half", true},
    };
    ASSERT_EQ(legend.size(), qsizetype(std::size(expected)));
    for (qsizetype i = 0; i < legend.size(); ++i) {
        EXPECT_EQ(legend[i].label, QString::fromLatin1(expected[i].label)) << i;
        EXPECT_EQ(legend[i].style.fillColor(), QString::fromLatin1(expected[i].fill)) << i;
        EXPECT_EQ(legend[i].enabled, expected[i].enabled) << i;
    }
}

TEST(GisCategorizedSymbolRenderer, TypeCloneAndSetters)
{
    GisCategorizedSymbolRenderer renderer = landUse();
    EXPECT_EQ(renderer.type(), GisSymbolRendererType::Categorized);
    EXPECT_TRUE(renderer.usesFeatureAttributes());
    std::unique_ptr<GisSymbolRenderer> clone = renderer.clone();
    auto* copy = dynamic_cast<GisCategorizedSymbolRenderer*>(clone.get());
    ASSERT_NE(copy, nullptr);
    copy->clearClasses();
    copy->setFieldName(QStringLiteral("other"));
    EXPECT_EQ(renderer.classes().size(), 8);
    EXPECT_EQ(renderer.fieldName(), QStringLiteral("use"));
    renderer.setClasses({});
    EXPECT_TRUE(renderer.legendItems().isEmpty());
    EXPECT_TRUE(GisCategorizedSymbolRenderer().fieldName().isEmpty());
}
