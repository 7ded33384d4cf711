#include "viewer/widget/ClassificationModeNames.h"

#include <gtest/gtest.h>

using Vantrel::Core::Symbology::GisGraduatedClassificationMode;
using namespace Vantrel::Viewer;

TEST(ClassificationModeNames, ParsesAcceptedSpellings)
{
    const struct {
        const char* text;
        int mode;
    } cases[] = {
        {"  Standard-Deviation With Central  ", 7},
        {"Equal Interval", 1},
        {"Natural_Breaks", 3},
        {"natural-breaks", 3},
        {"natural breaks", 3},
        {"JENKS", 3},
        {"quantile", 2},
        {"definedInterval", 4},
        {"quartile", 5},
        {"stdev", 6},
        {"stdev_central", 7},
        {"geometric interval", 8},
        {"geometricalInterval", 8},
        {"k-means", 9},
        {"spatial k-means", 10},
        {"kMeansSpatial", 10},
        {"manual", 0},
        {"unknown", 0},
        {"", 0},
        {"equal\tinterval", 0}, // only underscore, hyphen and space are removed
    };
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<int>(parseClassificationMode(QString::fromUtf8(c.text))), c.mode) << c.text;
}

TEST(ClassificationModeNames, WritesCanonicalNamesAndReadsThemBack)
{
    const char* names[] = {"manual", "equalInterval", "quantile", "naturalBreaks", "definedInterval", "quartile",
                           "standardDeviation", "standardDeviationWithCentral", "geometricalInterval", "kMeans",
                           "kMeansSpatial"};
    for (int value = 0; value <= 10; ++value) {
        const auto mode = static_cast<GisGraduatedClassificationMode>(value);
        EXPECT_EQ(classificationModeName(mode), QString::fromLatin1(names[value]));
        EXPECT_EQ(parseClassificationMode(classificationModeName(mode)), mode);
    }
    for (int value : {-1, 11, 1000})
        EXPECT_EQ(classificationModeName(static_cast<GisGraduatedClassificationMode>(value)), QStringLiteral("manual"));
}
