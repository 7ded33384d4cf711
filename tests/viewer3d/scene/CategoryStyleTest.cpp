#include "viewer3d/scene/CategoryStyle.h"

#include "viewer3d/scene/Layer.h"

#include <QColor>
#include <QVariant>

#include <gtest/gtest.h>

using Vantrel3D::CategoryStyle;
using Vantrel3D::Feature;
using Vantrel3D::Layer;

namespace {

Layer categoryStyleLayer(const QList<QVariant>& values, const QString& field = QStringLiteral("type"))
{
    Layer layer;
    layer.id = QStringLiteral("buildings");
    for (const QVariant& value : values) {
        Feature feature;
        if (value.isValid())
            feature.attributes.insert(field, value);
        layer.features.push_back(feature);
    }
    return layer;
}

} // namespace

TEST(CategoryStyle, KeepsTwelveSmallestOfFifteen)
{
    // 15 distinct texts in scrambled order, repeated, with missing values.
    const QStringList texts = {"o", "B", "n", "a", "m", "c", "l", "d", "k", "e", "j", "f", "i", "g", "h"};
    QList<QVariant> values;
    for (const QString& text : texts)
        values << text << QVariant() << text;
    const CategoryStyle style(categoryStyleLayer(values), QStringLiteral("type"));

    const QStringList expected = {"B", "a", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"};
    EXPECT_EQ(style.values, expected);
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(style.category(expected.at(i)), i);
    for (const char* dropped : {"m", "n", "o", "A", "b"}) {
        SCOPED_TRACE(dropped);
        const int category = style.category(QString::fromLatin1(dropped));
        EXPECT_EQ(category, 12);
        EXPECT_EQ(style.label(category), "Other values");
        EXPECT_EQ(style.color(category), QColor("#b8b8b8"));
    }
}

TEST(CategoryStyle, CategoryTable)
{
    // Values given as numbers and texts; "1" and 1 compare as one text.
    const CategoryStyle style(
        categoryStyleLayer({QVariant(1), QVariant(QString("1")), QVariant(QString("")), QVariant(), QVariant(2.5),
                            QVariant(QMetaType::fromType<QString>())}),
        QStringLiteral("type"));
    ASSERT_EQ(style.values, QStringList({"", "1", "2.5"}));

    const struct {
        const char* what;
        QVariant value;
        int category;
        const char* label;
        QColor color;
    } rows[] = {
        {"empty string", QString(""), 0, "Empty string", QColor::fromHsv(0, 180, 230)},
        {"number 1", 1, 1, "1", QColor::fromHsv(137, 180, 230)},
        {"text 1", QString("1"), 1, "1", QColor::fromHsv(137, 180, 230)},
        {"double", 2.5, 2, "2.5", QColor::fromHsv(274, 180, 230)},
        {"missing", QVariant(), -1, "Missing / null", QColor("#808080")},
        {"typed null", QVariant(QMetaType::fromType<int>()), -1, "Missing / null", QColor("#808080")},
        {"unlisted", QString("3"), 12, "Other values", QColor("#b8b8b8")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const int category = style.category(row.value);
        EXPECT_EQ(category, row.category);
        EXPECT_EQ(style.label(category), QString::fromLatin1(row.label));
        EXPECT_EQ(style.color(category), row.color);
        EXPECT_EQ(style.color(category).alpha(), 255);
    }

    // Numbers no call of category gives: below -1 reads as missing, past the
    // list (here 5 of three values) as other values.
    const struct {
        int number;
        const char* label;
        QColor color;
    } stray[] = {
        {-7, "Missing / null", QColor("#808080")},
        {3, "Other values", QColor("#b8b8b8")},
        {5, "Other values", QColor("#b8b8b8")},
        {11, "Other values", QColor("#b8b8b8")},
        {13, "Other values", QColor("#b8b8b8")},
    };
    for (const auto& row : stray) {
        SCOPED_TRACE(row.number);
        EXPECT_EQ(style.label(row.number), QString::fromLatin1(row.label));
        EXPECT_EQ(style.color(row.number), row.color);
    }
}

TEST(CategoryStyle, TwelveHues)
{
    QList<QVariant> values;
    for (int i = 10; i < 22; ++i)
        values << QString::number(i);
    const CategoryStyle style(categoryStyleLayer(values), QStringLiteral("type"));
    ASSERT_EQ(style.values.size(), 12);
    const int hues[] = {0, 137, 274, 51, 188, 325, 102, 239, 16, 153, 290, 67};
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const QColor color = style.color(i);
        EXPECT_EQ(color.hsvHue(), hues[i]);
        EXPECT_EQ(color.hsvSaturation(), 180);
        EXPECT_EQ(color.value(), 230);
        EXPECT_EQ(color.alpha(), 255);
        EXPECT_EQ(style.label(i), QString::number(10 + i));
    }
}

TEST(CategoryStyle, OtherFieldsAndEmptyLayers)
{
    const CategoryStyle empty(Layer{}, QStringLiteral("type"));
    EXPECT_TRUE(empty.values.isEmpty());
    EXPECT_EQ(empty.category(QString("x")), 12);
    EXPECT_EQ(empty.category(QVariant()), -1);

    // The field is matched exactly: "Type" is another field.
    const CategoryStyle other(categoryStyleLayer({QString("a")}, QStringLiteral("Type")), QStringLiteral("type"));
    EXPECT_TRUE(other.values.isEmpty());
}
