#include "core/foundation/shapes/GisShapePoint.h"
#include "core/layers/layers/GisLayerVector.h"
#include "core/layers/symbology/GisColorRampRegistry.h"
#include "core/layers/symbology/GisSymbolRendererFactory.h"

#include <gtest/gtest.h>

#include <limits>
#include "tests/support/TestNumbers.h"

using namespace Vantrel::Core::Symbology;
using Vantrel::Core::Layers::GisLayerStyle;
using Vantrel::Core::Layers::GisLayerVector;
using Vantrel::Core::Shapes::GisExtent;
using Vantrel::Core::Shapes::GisShapePoint;
using Vantrel::Core::Shapes::GisShapeType;

namespace {

using Vantrel::Testing::Inf;
using Vantrel::Testing::NaN;

// Rows with a text field "kind" and a numeric field "value".
std::unique_ptr<GisLayerVector> makeLayer(const QList<QVariant>& kinds, const QList<QVariant>& values)
{
    auto layer = GisLayerVector::createInMemory(QStringLiteral("t"), GisShapeType::Point, GisExtent());
    for (qsizetype i = 0; i < std::max(kinds.size(), values.size()); ++i) {
        auto point = std::make_unique<GisShapePoint>(double(i), 0.0);
        if (i < kinds.size())
            point->attributes().insert(QStringLiteral("kind"), kinds[i]);
        if (i < values.size())
            point->attributes().insert(QStringLiteral("value"), values[i]);
        layer->addShape(std::move(point));
    }
    return layer;
}

GisLayerStyle baseStyle()
{
    GisLayerStyle style;
    style.setFillColor(QStringLiteral("#111111"));
    style.setLineColor(QStringLiteral("#222222"));
    style.setPointColor(QStringLiteral("#333333"));
    style.setPointSize(3.0f);
    style.setLineWidth(1.5f);
    return style;
}

// A layer whose rows come from elsewhere: no shapes, values by row number.
class RowLayer : public GisLayerVector {
public:
    QVariant attributeValueForRow(int row, const QString&) const override
    {
        ++reads;
        return row < 4 ? QVariant(QStringLiteral("r%1").arg(row % 2)) : QVariant();
    }
    mutable int reads = 0;
};

} // namespace

TEST(GisSymbolRendererFactory, CategorizedOnTextField)
{
    auto layer = makeLayer({QStringLiteral("Park"), QStringLiteral(" park "), QStringLiteral("PARK"), QVariant(),
                            QStringLiteral("   "), QStringLiteral(""), QStringLiteral("Road"), QStringLiteral("River"),
                            QStringLiteral("Lake")},
                           {});
    const GisColorRamp viridis = GisColorRampRegistry::defaultRamp();
    auto renderer = GisSymbolRendererFactory::createCategorizedRenderer(
        *layer, QStringLiteral(" kind "), viridis, baseStyle(), 3, false, 100, GisSymbolStyleTarget::Color, 2, 10);
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->fieldName(), QStringLiteral("kind"));
    ASSERT_EQ(renderer->classes().size(), 3);
    const QList<QString> colors = viridis.colors(3, GisColorRampMode::Centered, false);
    const char* labels[] = {"Park", "Road", "River"};
    for (int i = 0; i < 3; ++i) {
        const GisCategorizedSymbolClass& c = renderer->classes()[i];
        EXPECT_EQ(c.value.toString(), QString::fromLatin1(labels[i]));
        EXPECT_EQ(c.label, QString::fromLatin1(labels[i]));
        EXPECT_TRUE(c.enabled);
        EXPECT_EQ(c.style.fillColor(), colors[i]);
        EXPECT_EQ(c.style.lineColor(), colors[i]);
        EXPECT_EQ(c.style.pointColor(), colors[i]);
        EXPECT_EQ(c.style.pointSize(), 3.0f); // a colour target never changes sizes
    }
    EXPECT_EQ(renderer->defaultStyle().fillColor(), QStringLiteral("#111111"));

    GisSymbolContext context;
    context.attributes.insert(QStringLiteral("kind"), QStringLiteral("PARK "));
    EXPECT_EQ(renderer->styleForFeature(context).fillColor(), colors[0]);
}

TEST(GisSymbolRendererFactory, CategorizedRefusals)
{
    auto blanks = makeLayer({QVariant(), QStringLiteral(" "), QStringLiteral("")}, {});
    const GisColorRamp ramp = GisColorRampRegistry::defaultRamp();
    const auto make = [&](const GisLayerVector& layer, const QString& field, int maxCategories, int rows) {
        return GisSymbolRendererFactory::createCategorizedRenderer(layer, field, ramp, baseStyle(), maxCategories,
                                                                   false, rows, GisSymbolStyleTarget::Color, 1, 1);
    };
    EXPECT_EQ(make(*blanks, QStringLiteral("kind"), 5, 10), nullptr);
    EXPECT_EQ(make(*blanks, QStringLiteral("  "), 5, 10), nullptr);

    RowLayer rows;
    EXPECT_EQ(make(rows, QStringLiteral("kind"), 0, 10), nullptr);
    EXPECT_EQ(make(rows, QStringLiteral("kind"), 5, 0), nullptr);
    EXPECT_EQ(rows.reads, 0);

    // No shapes in memory: rows 0..maxRows-1 are read through attributeValueForRow.
    auto fromRows = make(rows, QStringLiteral("kind"), 5, 6);
    ASSERT_NE(fromRows, nullptr);
    EXPECT_EQ(rows.reads, 6);
    ASSERT_EQ(fromRows->classes().size(), 2);
    EXPECT_EQ(fromRows->classes()[1].value.toString(), QStringLiteral("r1"));

    // An empty ramp leaves the base colours.
    auto plain = GisSymbolRendererFactory::createCategorizedRenderer(
        rows, QStringLiteral("kind"), GisColorRamp(), baseStyle(), 5, false, 4, GisSymbolStyleTarget::Color, 1, 1);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->classes()[0].style.fillColor(), QStringLiteral("#111111"));
}

TEST(GisSymbolRendererFactory, GraduatedOnNumericField)
{
    auto layer = makeLayer({}, {1, QStringLiteral("2"), 3, QVariant(), QStringLiteral("n/a"), 10, 11, 12.0});
    auto renderer = GisSymbolRendererFactory::createGraduatedRenderer(
        *layer, QStringLiteral("value"), GisClassificationMethod::NaturalBreaks, 2,
        GisColorRampRegistry::defaultRamp(), baseStyle(), 0, {}, GisColorRampMode::Spread, true, 100,
        GisSymbolStyleTarget::Size, 2, 10);
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->fieldName(), QStringLiteral("value"));
    EXPECT_EQ(renderer->classificationMode(), GisGraduatedClassificationMode::NaturalBreaks);
    ASSERT_EQ(renderer->ranges().size(), 2);
    EXPECT_EQ(renderer->ranges()[0].lower, 1.0);
    EXPECT_EQ(renderer->ranges()[0].upper, 10.0);
    EXPECT_EQ(renderer->ranges()[1].upper, 12.0);
    EXPECT_TRUE(renderer->ranges()[1].upperInclusive);
    EXPECT_EQ(renderer->ranges()[0].label, QStringLiteral("1 - 10"));
    // Size target: sizes 2 and 10, colours untouched.
    EXPECT_EQ(renderer->ranges()[0].style.pointSize(), 2.0f);
    EXPECT_EQ(renderer->ranges()[1].style.pointSize(), 10.0f);
    EXPECT_EQ(renderer->ranges()[1].style.lineWidth(), 10.0f);
    EXPECT_EQ(renderer->ranges()[1].style.fillColor(), QStringLiteral("#111111"));
    EXPECT_EQ(renderer->defaultStyle().pointSize(), 3.0f);

    const auto methods = {std::pair{GisClassificationMethod::Manual, 0}, {GisClassificationMethod::DefinedInterval, 4},
                          {GisClassificationMethod::EqualInterval, 1},   {GisClassificationMethod::Quantile, 2},
                          {GisClassificationMethod::Quartile, 5},        {GisClassificationMethod::StandardDeviation, 6},
                          {GisClassificationMethod::StandardDeviationWithCentral, 7},
                          {GisClassificationMethod::GeometricalInterval, 8}, {GisClassificationMethod::KMeans, 9},
                          {GisClassificationMethod::KMeansSpatial, 10}};
    for (const auto& [method, mode] : methods) {
        auto r = GisSymbolRendererFactory::createGraduatedRenderer(
            *layer, QStringLiteral("value"), method, 3, GisColorRampRegistry::defaultRamp(), baseStyle(), 2, {0, 20},
            GisColorRampMode::Spread, false, 100, GisSymbolStyleTarget::Color, 1, 1);
        ASSERT_NE(r, nullptr) << int(method);
        EXPECT_EQ(int(r->classificationMode()), mode) << int(method);
    }

    // Nothing sampled: only manual breaks still give ranges.
    EXPECT_EQ(GisSymbolRendererFactory::createGraduatedRenderer(
                  *layer, QStringLiteral("value"), GisClassificationMethod::Quantile, 3,
                  GisColorRampRegistry::defaultRamp(), baseStyle(), 0, {}, GisColorRampMode::Spread, false, 0,
                  GisSymbolStyleTarget::Color, 1, 1),
              nullptr);
    EXPECT_NE(GisSymbolRendererFactory::createGraduatedRenderer(
                  *layer, QStringLiteral("value"), GisClassificationMethod::Manual, 3,
                  GisColorRampRegistry::defaultRamp(), baseStyle(), 0, {0, 5}, GisColorRampMode::Spread, false, 0,
                  GisSymbolStyleTarget::Color, 1, 1),
              nullptr);
    EXPECT_EQ(GisSymbolRendererFactory::createGraduatedRenderer(
                  *layer, QStringLiteral(" "), GisClassificationMethod::Manual, 3, GisColorRampRegistry::defaultRamp(),
                  baseStyle(), 0, {0, 5}, GisColorRampMode::Spread, false, 10, GisSymbolStyleTarget::Color, 1, 1),
              nullptr);
}

TEST(GisSymbolRendererFactory, SizesAndTargets)
{
    auto layer = makeLayer({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                            QStringLiteral("e")},
                           {});
    const struct {
        GisSymbolStyleTarget target;
        double minSize;
        double maxSize;
        QList<float> points; // expected point size per class
        QList<float> lines;  // expected line width per class
        bool fill;           // fill and point colours from the ramp
        bool line;           // line colour from the ramp
    } cases[] = {
        {GisSymbolStyleTarget::Size, 2, 10, {2, 4, 6, 8, 10}, {2, 4, 6, 8, 10}, false, false},
        {GisSymbolStyleTarget::Size, NaN, 8, {4, 5, 6, 7, 8}, {4, 5, 6, 7, 8}, false, false},
        {GisSymbolStyleTarget::Size, 3, Inf, {3, 3, 3, 3, 3}, {3, 3, 3, 3, 3}, false, false},
        {GisSymbolStyleTarget::Size, -2, 2, {0.1f, 0.1f, 0.1f, 1, 2}, {0.1f, 0.1f, 0.1f, 1, 2}, false, false},
        {GisSymbolStyleTarget::LineWidth, 1, 5, {3, 3, 3, 3, 3}, {1, 2, 3, 4, 5}, false, false},
        {GisSymbolStyleTarget::LineColor, 1, 5, {3, 3, 3, 3, 3}, {1.5, 1.5, 1.5, 1.5, 1.5}, false, true},
        {GisSymbolStyleTarget::Color, 1, 5, {3, 3, 3, 3, 3}, {1.5, 1.5, 1.5, 1.5, 1.5}, true, true},
        {static_cast<GisSymbolStyleTarget>(7), 1, 5, {3, 3, 3, 3, 3}, {1.5, 1.5, 1.5, 1.5, 1.5}, true, true},
    };
    const GisColorRamp ramp = GisColorRampRegistry::ramp(QStringLiteral("Plasma"));
    const QList<QString> colors = ramp.colors(5, GisColorRampMode::Centered, true);
    for (const auto& c : cases) {
        auto renderer = GisSymbolRendererFactory::createCategorizedRenderer(
            *layer, QStringLiteral("kind"), ramp, baseStyle(), 10, true, 10, c.target, c.minSize, c.maxSize);
        ASSERT_NE(renderer, nullptr);
        ASSERT_EQ(renderer->classes().size(), 5);
        for (int i = 0; i < 5; ++i) {
            const GisLayerStyle& s = renderer->classes()[i].style;
            EXPECT_FLOAT_EQ(s.pointSize(), c.points[i]) << int(c.target) << " class " << i;
            EXPECT_FLOAT_EQ(s.lineWidth(), c.lines[i]) << int(c.target) << " class " << i;
            EXPECT_EQ(s.fillColor(), c.fill ? colors[i] : QStringLiteral("#111111")) << int(c.target);
            EXPECT_EQ(s.pointColor(), c.fill ? colors[i] : QStringLiteral("#333333")) << int(c.target);
            EXPECT_EQ(s.lineColor(), c.line ? colors[i] : QStringLiteral("#222222")) << int(c.target);
        }
        EXPECT_EQ(renderer->defaultStyle().pointSize(), 3.0f);
        EXPECT_EQ(renderer->defaultStyle().fillColor(), QStringLiteral("#111111"));
    }

    auto single = makeLayer({QStringLiteral("only")}, {});
    auto one = GisSymbolRendererFactory::createCategorizedRenderer(*single, QStringLiteral("kind"), ramp, baseStyle(),
                                                                   10, false, 10, GisSymbolStyleTarget::Size, 0.01, 9);
    ASSERT_NE(one, nullptr);
    EXPECT_FLOAT_EQ(one->classes()[0].style.pointSize(), 0.1f);
}

TEST(GisSymbolRendererFactory, Sampling)
{
    auto layer = makeLayer({QStringLiteral("x"), QVariant(), QStringLiteral("X "), QStringLiteral("y"),
                            QVariant(QMetaType::fromType<QString>()), QStringLiteral("z")},
                           {1, QStringLiteral("2.5"), QStringLiteral("abc"), true});
    EXPECT_EQ(GisSymbolRendererFactory::sampleAttributeValues(*layer, QStringLiteral("kind"), 100).size(), 4);
    EXPECT_EQ(GisSymbolRendererFactory::sampleAttributeValues(*layer, QStringLiteral("kind"), 3).size(), 2);
    EXPECT_TRUE(GisSymbolRendererFactory::sampleAttributeValues(*layer, QStringLiteral("kind"), 0).isEmpty());
    EXPECT_TRUE(GisSymbolRendererFactory::sampleAttributeValues(*layer, QStringLiteral(""), 10).isEmpty());
    // Field names are matched the way attributeValueForRow matches them.
    EXPECT_EQ(GisSymbolRendererFactory::sampleAttributeValues(*layer, QStringLiteral(" KIND "), 100).size(), 4);
    EXPECT_EQ(GisSymbolRendererFactory::sampleNumericAttributeValues(*layer, QStringLiteral("value"), 100),
              (QList<double>{1, 2.5, 1}));

    const QList<QVariant> unique =
        GisSymbolRendererFactory::sampleUniqueAttributeValues(*layer, QStringLiteral("kind"), 10, 100);
    ASSERT_EQ(unique.size(), 3);
    EXPECT_EQ(unique[0].toString(), QStringLiteral("x"));
    EXPECT_EQ(unique[1].toString(), QStringLiteral("y"));
    EXPECT_EQ(unique[2].toString(), QStringLiteral("z"));
    EXPECT_EQ(GisSymbolRendererFactory::sampleUniqueAttributeValues(*layer, QStringLiteral("kind"), 2, 100).size(), 2);
    EXPECT_EQ(GisSymbolRendererFactory::sampleUniqueAttributeValues(*layer, QStringLiteral("kind"), 10, 3).size(), 1);
    EXPECT_TRUE(GisSymbolRendererFactory::sampleUniqueAttributeValues(*layer, QStringLiteral("kind"), 0, 3).isEmpty());
}
