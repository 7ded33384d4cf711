#include "viewer3d/scene/SceneTimeFilter.h"

#include "viewer3d/scene/Feature.h"

#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Vantrel3D;

namespace {

QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int ms = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, 0, ms), Qt::UTC);
}

SceneTimeFilter enabledAt(const QDateTime& instant)
{
    SceneTimeFilter filter;
    filter.enabled = true;
    filter.instant = instant;
    return filter;
}

} // namespace

TEST(SceneTimeFilter, ParseFeatureTime)
{
    const struct {
        QString text;
        QDateTime expected;
    } rows[] = {
        {"2024-05-01", utc(2024, 5, 1)},
        {"2024-05-01Z", utc(2024, 5, 1)},
        {"  2024-05-01  ", utc(2024, 5, 1)},
        {"2024-05-01-03:30", utc(2024, 5, 1, 3, 30)},
        {"2020-01-01+02:00", utc(2019, 12, 31, 22)},
        {"2024-05-01+14:30", {}},
        {"2024-02-30", {}},
        {"2024-05-01T10:00:00Z", utc(2024, 5, 1, 10)},
        {"2024-05-01T12:00:00+02:00", utc(2024, 5, 1, 10)},
        {"2024-05-01T10:00:00", {}},
        {"2024-05-01T10:00:00.250Z", utc(2024, 5, 1, 10, 0, 250)},
        {"2024-05-01 garbage Z", {}},
        {"yesterday", {}},
        {"", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        const QDateTime parsed = parseFeatureTime(row.text);
        EXPECT_EQ(parsed.isValid(), row.expected.isValid());
        if (row.expected.isValid()) {
            EXPECT_EQ(parsed, row.expected);
            EXPECT_EQ(parsed.timeSpec(), Qt::UTC);
        }
    }
}

TEST(SceneTimeFilter, MatchesHalfOpenIntervals)
{
    const SceneTimeFilter filter = enabledAt(utc(2024, 5, 1));
    const struct {
        const char* name;
        QHash<QString, QVariant> attributes;
        bool expected;
    } rows[] = {
        {"no bounds", {}, true},
        {"from equals instant", {{"valid_from", "2024-05-01"}}, true},
        {"to equals instant", {{"valid_to", "2024-05-01"}}, false},
        {"inside", {{"valid_from", "2024-01-01"}, {"valid_to", "2024-12-31"}}, true},
        {"later start", {{"valid_from", "2024-06-01"}}, false},
        {"end word", {{"valid_to", "someday"}}, false},
        {"blank and null are open", {{"valid_from", "  "}, {"valid_to", QVariant()}}, true},
        {"from after to", {{"valid_from", "2024-12-31"}, {"valid_to", "2024-01-01"}}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(filter.matchesAttributes(row.attributes), row.expected);
        Feature feature;
        feature.attributes = row.attributes;
        EXPECT_EQ(filter.matches(feature), row.expected);
    }
}

TEST(SceneTimeFilter, ValidationAndJson)
{
    SceneTimeFilter disabled;
    disabled.fromField = disabled.toField = "same";
    EXPECT_NO_THROW(disabled.validate());
    EXPECT_TRUE(disabled.matchesAttributes({{"same", "garbage"}}));
    EXPECT_EQ(sceneTimeJson(disabled).value("instant").toString(), "");
    disabled.enabled = true;
    EXPECT_THROW(disabled.validate(), std::invalid_argument);
    SceneTimeFilter blank = enabledAt(utc(2024, 1, 1));
    blank.toField = " ";
    EXPECT_THROW(blank.validate(), std::invalid_argument);

    const SceneTimeFilter filter = enabledAt(utc(2024, 5, 1, 10, 0, 250));
    const QJsonObject json = sceneTimeJson(filter);
    EXPECT_EQ(json.value("instant").toString(), "2024-05-01T10:00:00.250Z");
    const SceneTimeFilter back = readSceneTimeJson(json);
    EXPECT_TRUE(back.enabled);
    EXPECT_EQ(back.instant, filter.instant);
    EXPECT_FALSE(readSceneTimeJson(QJsonValue(QJsonValue::Undefined)).enabled);
    EXPECT_THROW(readSceneTimeJson(5), std::invalid_argument);
    EXPECT_THROW(readSceneTimeJson(QJsonObject{{"enabled", 1}}), std::invalid_argument);
}
