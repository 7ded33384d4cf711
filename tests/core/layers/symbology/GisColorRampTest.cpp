#include "core/layers/symbology/GisColorRamp.h"
#include "core/layers/symbology/GisColorRampRegistry.h"

#include <gtest/gtest.h>

#include <limits>
#include "tests/support/TestNumbers.h"

using namespace Vantrel::Core::Symbology;

namespace {

using Vantrel::Testing::NaN;

QList<QString> texts(std::initializer_list<const char*> items)
{
    QList<QString> out;
    for (const char* item : items)
        out.append(QString::fromLatin1(item));
    return out;
}

} // namespace

TEST(GisColorRamp, NormalizedColor)
{
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        {"#abc", "#AABBCC"},     {"  1e88e5 ", "#1E88E5"}, {"#1E88E5", "#1E88E5"}, {"fff", "#FFFFFF"},
        {"#12345", ""},          {"#1E88E5FF", ""},        {"red", ""},             {"", ""},
        {"#GG0000", ""},         {"#00000", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GisColorRamp::normalizedColor(QString::fromLatin1(c.input)), QString::fromLatin1(c.expected))
            << c.input;
}

TEST(GisColorRamp, StopsAreNormalized)
{
    GisColorRamp ramp(QStringLiteral("test"), {{1.5, QStringLiteral("#000000")},
                                               {-0.2, QStringLiteral("#ffffff")},
                                               {NaN, QStringLiteral("#123456")},
                                               {0.5, QStringLiteral("not a colour")}});
    ASSERT_EQ(ramp.stops().size(), 2);
    EXPECT_EQ(ramp.stops()[0].position, 0.0);
    EXPECT_EQ(ramp.stops()[0].color, QStringLiteral("#FFFFFF"));
    EXPECT_EQ(ramp.stops()[1].position, 1.0);
    EXPECT_EQ(ramp.stops()[1].color, QStringLiteral("#000000"));

    GisColorRamp same;
    same.setStops({{0.3, QStringLiteral("#FF0000")}, {0.3, QStringLiteral("#00FF00")}});
    ASSERT_EQ(same.stops().size(), 1);
    EXPECT_EQ(same.stops()[0].color, QStringLiteral("#00FF00"));
    same.addStop({0.3 + 1e-16, QStringLiteral("#0000FF")});
    ASSERT_EQ(same.stops().size(), 1);
    EXPECT_EQ(same.stops()[0].color, QStringLiteral("#0000FF"));
    same.addStop({0.1, QStringLiteral("#abc")});
    EXPECT_EQ(same.stops()[0].position, 0.1);
    same.clearStops();
    EXPECT_TRUE(same.isEmpty());
    EXPECT_TRUE(same.colorAt(0.5, false).isEmpty());
    EXPECT_TRUE(same.colors(3, GisColorRampMode::Spread, false).isEmpty());
}

TEST(GisColorRamp, ColorAt)
{
    const GisColorRamp greenBlue = GisColorRampRegistry::ramp(QStringLiteral("GreenBlue"));
    EXPECT_EQ(greenBlue.colorAt(0.125, false), QStringLiteral("#C7E6C8"));
    EXPECT_EQ(greenBlue.colorAt(0.125, true), greenBlue.colorAt(0.875, false));
    EXPECT_EQ(greenBlue.colorAt(-3, false), greenBlue.colorAt(0, false));
    EXPECT_EQ(greenBlue.colorAt(7, false), greenBlue.colorAt(1, false));
    EXPECT_EQ(greenBlue.colorAt(0, false), QStringLiteral("#E8F5E9"));
    EXPECT_EQ(greenBlue.colorAt(0.25, false), QStringLiteral("#A5D6A7"));
    EXPECT_EQ(greenBlue.colorAt(1, false), QStringLiteral("#0D47A1"));

    const GisColorRamp single(QStringLiteral("one"), {{0.4, QStringLiteral("#010203")}});
    for (double t : {0.0, 0.4, 0.9, 1.0})
        EXPECT_EQ(single.colorAt(t, t > 0.5), QStringLiteral("#010203"));
}

TEST(GisColorRamp, Colors)
{
    const GisColorRamp viridis = GisColorRampRegistry::ramp(QStringLiteral("Viridis"));
    EXPECT_EQ(viridis.colors(3, GisColorRampMode::Spread, false), texts({"#440154", "#21918C", "#FDE725"}));
    EXPECT_EQ(viridis.colors(3, GisColorRampMode::Spread, true), texts({"#FDE725", "#21918C", "#440154"}));
    EXPECT_EQ(viridis.colors(2, GisColorRampMode::Centered, false), texts({"#3B528B", "#5DC863"}));
    EXPECT_EQ(viridis.colors(1, GisColorRampMode::Centered, false), texts({"#21918C"}));
    EXPECT_EQ(viridis.colors(1, GisColorRampMode::Spread, true), texts({"#21918C"}));
    EXPECT_EQ(viridis.colors(2, static_cast<GisColorRampMode>(5), false), texts({"#440154", "#FDE725"}));
    EXPECT_TRUE(viridis.colors(0, GisColorRampMode::Spread, false).isEmpty());
    EXPECT_TRUE(viridis.colors(-4, GisColorRampMode::Spread, false).isEmpty());
}

TEST(GisColorRampRegistry, NamesAndLookup)
{
    EXPECT_EQ(GisColorRampRegistry::names(),
              texts({"GreenBlue", "YellowGreenBlue", "Viridis", "Plasma", "BrownGreen", "Unique"}));
    EXPECT_EQ(GisColorRampRegistry::ramps().size(), 6);
    EXPECT_EQ(GisColorRampRegistry::defaultRamp().name(), QStringLiteral("Viridis"));

    const GisColorRamp unique = GisColorRampRegistry::ramp(QStringLiteral("unique"));
    ASSERT_EQ(unique.stops().size(), 10);
    EXPECT_DOUBLE_EQ(unique.stops()[1].position, 1.0 / 9.0);
    EXPECT_EQ(unique.stops()[9].color, QStringLiteral("#17BECF"));

    for (const char* name : {"viridis", "  Yellow Green Blue ", "GREENBLUE", "Plasma"})
        EXPECT_TRUE(GisColorRampRegistry::contains(QString::fromLatin1(name))) << name;
    EXPECT_EQ(GisColorRampRegistry::findByName(QStringLiteral(" Yellow  Green Blue"))->name(),
              QStringLiteral("YellowGreenBlue"));
    for (const char* name : {"Green-Blue", "", "   ", "Viridis2"})
        EXPECT_FALSE(GisColorRampRegistry::findByName(QString::fromLatin1(name)).has_value()) << name;

    try {
        GisColorRampRegistry::ramp(QStringLiteral("Green-Blue"));
        FAIL() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Unknown Vantrel color ramp.");
    }

    GisColorRamp out(QStringLiteral("mine"));
    EXPECT_FALSE(GisColorRampRegistry::tryGetRamp(QStringLiteral("Green-Blue"), out));
    EXPECT_EQ(out.name(), QStringLiteral("mine"));
    EXPECT_TRUE(GisColorRampRegistry::tryGetRamp(QStringLiteral("plasma"), out));
    EXPECT_EQ(out.name(), QStringLiteral("Plasma"));

    // Handed-out ramps are copies.
    out.clearStops();
    EXPECT_FALSE(GisColorRampRegistry::ramp(QStringLiteral("Plasma")).isEmpty());
}
