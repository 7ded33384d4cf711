#include "viewer3d/scene/FeatureFilter.h"

#include "viewer3d/scene/Feature.h"

#include <QMetaType>
#include <QVariant>

#include <gtest/gtest.h>

using Vantrel3D::Feature;
using Vantrel3D::FeatureFilter;

namespace {

// A road with a name, a numeric attribute, an empty and a typed-null value.
Feature featureFilterRoad()
{
    Feature feature;
    feature.id = QStringLiteral("roads/fid/512");
    feature.fid = 512;
    feature.hasFid = true;
    feature.osmId = QStringLiteral("W4711");
    feature.attributes.insert(QStringLiteral("name"), QStringLiteral("main street"));
    feature.attributes.insert(QStringLiteral("lanes"), 3);
    feature.attributes.insert(QStringLiteral("ref"), QString(""));
    feature.attributes.insert(QStringLiteral("surface"), QVariant(QMetaType::fromType<QString>()));
    return feature;
}

} // namespace

TEST(FeatureFilter, MatchTable)
{
    Feature noFid = featureFilterRoad();
    noFid.hasFid = false;
    Feature unnamed = featureFilterRoad();
    unnamed.attributes.remove(QStringLiteral("name"));
    Feature nullName = featureFilterRoad();
    nullName.attributes.insert(QStringLiteral("name"), QVariant());
    Feature typedNullName = featureFilterRoad();
    typedNullName.attributes.insert(QStringLiteral("name"), QVariant(QMetaType::fromType<QString>()));
    const Feature road = featureFilterRoad();

    const struct {
        const char* what;
        const Feature& feature;
        QString field;
        QString text;
        bool expected;
    } rows[] = {
        {"empty text", road, "", "", true},
        {"spaces only", road, "", "   ", true},
        {"spaces only on a missing field", unnamed, "name", " \t ", true},
        {"trimmed, case ignored", road, "", " Main ", true},
        {"field set, trimmed", road, "name", " Main ", true},
        {"no such text", road, "", "avenue", false},
        {"osm id, case ignored", road, "", "w47", true},
        {"FID digits", road, "", "12", true},
        {"FID digits without FID", noFid, "", "12", false},
        {"numeric attribute text", road, "", "3", true},
        {"numeric attribute through its field", road, "lanes", "3", true},
        {"other field does not search the name", road, "lanes", "main", false},
        {"field names are case-sensitive", road, "Name", "main", false},
        {"field names are not trimmed", road, " name", "main", false},
        {"missing field", unnamed, "name", "main", false},
        {"null field", nullName, "name", "main", false},
        {"typed null field", typedNullName, "name", "main", false},
        {"FID does not count when a field is set", road, "name", "512", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        FeatureFilter filter;
        filter.field = row.field;
        filter.text = row.text;
        EXPECT_EQ(filter.matches(row.feature), row.expected);
    }
}

TEST(FeatureFilter, NullAttributesAreSkippedInTheWideSearch)
{
    Feature feature;
    feature.attributes.insert(QStringLiteral("a"), QVariant());
    feature.attributes.insert(QStringLiteral("b"), QVariant(QMetaType::fromType<int>()));
    FeatureFilter filter;
    filter.text = QStringLiteral("0");
    // A typed null int would read as "0" if its text were searched.
    EXPECT_FALSE(filter.matches(feature));
    feature.attributes.insert(QStringLiteral("c"), 10);
    EXPECT_TRUE(filter.matches(feature));
}
