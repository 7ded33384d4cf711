#include "core/layers/symbology/GisGraduatedSymbolRenderer.h"

#include "SymbologyTestStyles.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Vantrel::Core::Symbology;
using namespace SymbologyTestStyles;

namespace {

GisGraduatedSymbolRenderer population()
{
    GisGraduatedSymbolRenderer renderer(QStringLiteral("pop"));
    renderer.setDefaultStyle(filled("default"));
    renderer.addRange({0, 10, true, false, filled("low"), QStringLiteral("Low"), true});
    renderer.addRange({10, 20, true, true, filled("high"), {}, true});
    renderer.addRange({-100, -50, false, true, filled("disabled"), {}, false});
    renderer.addRange({-60, -40, false, true, filled("negative"), {}, true});
    renderer.addRange({0.1234567, 1000000, true, false, filled("overlap"), QStringLiteral("  "), true});
    return renderer;
}

} // namespace

TEST(GisGraduatedSymbolRenderer, StyleForFeature)
{
    const GisGraduatedSymbolRenderer renderer = population();
    const struct {
        QVariant value;
        const char* expected;
    } cases[] = {
        {0, "low"},
        {7, "low"}, // overlapping ranges: the first wins
        {10, "high"},
        {20, "high"},
        {20.5, "overlap"},
        {QStringLiteral("12.5"), "high"},
        {-60, "default"}, // lower bound not inclusive
        {-70, "default"}, // only a disabled range holds it
        {-55, "negative"}, // the disabled range is skipped for the next
        {-45, "negative"},
        {-1, "default"},
        {QStringLiteral("many"), "default"},
        {QVariant(), "default"},
        {std::numeric_limits<double>::quiet_NaN(), "default"},
        {std::numeric_limits<double>::infinity(), "default"},
        {2000000, "default"},
    };
    for (const auto& c : cases) {
        GisSymbolContext context;
        context.attributes = attributes("pop", c.value);
        EXPECT_EQ(renderer.styleForFeature(context).fillColor(), QString::fromLatin1(c.expected))
            << c.value.toString().toStdString();
    }
}

TEST(GisGraduatedSymbolRenderer, Legend)
{
    const QList<GisSymbolLegendItem> legend = population().legendItems();
    const struct {
        const char* label;
        bool enabled;
    } expected[] = {{"Low", true}, {"10 - 20", true}, {"-100 - -50", false}, {"-60 - -40", true},
                    {"0.123457 - 1e+06", true}};
    ASSERT_EQ(legend.size(), 5);
    for (qsizetype i = 0; i < legend.size(); ++i) {
        EXPECT_EQ(legend[i].label, QString::fromLatin1(expected[i].label)) << i;
        EXPECT_EQ(legend[i].enabled, expected[i].enabled) << i;
    }
    EXPECT_EQ(legend[1].style.fillColor(), QStringLiteral("high"));
}

TEST(GisGraduatedSymbolRenderer, ModeFieldAndClone)
{
    GisGraduatedSymbolRenderer renderer = population();
    EXPECT_EQ(renderer.type(), GisSymbolRendererType::Graduated);
    EXPECT_TRUE(renderer.usesFeatureAttributes());
    EXPECT_EQ(renderer.classificationMode(), GisGraduatedClassificationMode::Manual);
    renderer.setClassificationMode(GisGraduatedClassificationMode::NaturalBreaks);
    EXPECT_EQ(int(renderer.classificationMode()), 3);
    EXPECT_EQ(renderer.ranges().size(), 5);

    std::unique_ptr<GisSymbolRenderer> clone = renderer.clone();
    auto* copy = dynamic_cast<GisGraduatedSymbolRenderer*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->classificationMode(), GisGraduatedClassificationMode::NaturalBreaks);
    copy->clearRanges();
    EXPECT_EQ(renderer.ranges().size(), 5);

    renderer.setFieldName(QString());
    GisSymbolContext context;
    context.attributes = attributes("pop", 5);
    EXPECT_EQ(renderer.styleForFeature(context).fillColor(), QStringLiteral("default"));
}
