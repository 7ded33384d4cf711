#include "CityPlacementFixtures.h"

#include "viewer3d/city/CityJsonPlacement.h"
#include "viewer3d/city/CityValidityScan.h"
#include "viewer3d/models/PlacedModel.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Vantrel3D;
using namespace Vantrel3DTest;

namespace {

CityJsonModelFace faceWith(const QJsonObject& attributes, const QJsonObject& building = {}, const QString& id = "o")
{
    CityJsonModelFace face;
    face.objectId = id;
    face.lod = "2";
    face.attributes = attributes;
    face.buildingAttributes = building;
    return face;
}

QDateTime utc(int year, int month, int day, int hour = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, 0), Qt::UTC);
}

} // namespace

TEST(CityValidityInspection, FieldNames)
{
    const CityJsonModelData model;
    for (const auto& [start, end] : {std::pair{"valid_from", "valid_from"}, std::pair{"valid_from", ""},
             std::pair{"valid_from", "  "}, std::pair{" ", "valid_to"}}) {
        try {
            inspectCityValidity(model, start, end, 10, {}, {});
            ADD_FAILURE();
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Choose distinct validity start and end fields");
        }
    }
}

TEST(CityValidityInspection, IssueTable)
{
    const struct {
        const char* name;
        CityJsonModelFace face;
        const char* message; // empty: no issue
    } rows[] = {
        {"reversed", faceWith({{"valid_from", "2020-01-01"}, {"valid_to", "2019-12-31"}}),
            "valid_from / valid_to: start must be earlier than end"},
        {"equal", faceWith({{"valid_from", "2020-01-01"}, {"valid_to", "2020-01-01Z"}}),
            "valid_from / valid_to: start must be earlier than end"},
        {"numeric start", faceWith({{"valid_from", 2020}}), "valid_from (object): expected a date string"},
        {"array end", faceWith({{"valid_to", QJsonArray{}}}), "valid_to (object): expected a date string"},
        {"no zone on the building", faceWith({}, {{"valid_from", "2020-01-01T10:00:00"}}),
            "valid_from (Building): invalid ISO date or missing timezone"},
        {"two bad fields", faceWith({{"valid_from", true}}, {{"valid_to", "never"}}),
            "valid_from (object): expected a date string; valid_to (Building): invalid ISO date or missing timezone"},
        {"bad field and later start", faceWith({{"valid_from", "2030-01-01"}, {"valid_to", "soon"}}),
            "valid_to (object): invalid ISO date or missing timezone"},
        {"object shadows building", faceWith({{"valid_from", QJsonValue()}}, {{"valid_from", 5}}), ""},
        {"valid", faceWith({{"valid_from", "2020-01-01"}, {"valid_to", "2021-01-01"}}), ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CityJsonModelData model;
        model.faces = {row.face};
        const CityValidityReport report = inspectCityValidity(model, "valid_from", "valid_to", 5, {}, {});
        if (*row.message == '\0') {
            EXPECT_EQ(report.issueCount, 0u);
            EXPECT_TRUE(report.issues.empty());
        } else {
            ASSERT_EQ(report.issues.size(), 1u);
            EXPECT_EQ(report.issueCount, 1u);
            EXPECT_EQ(report.issues[0].message.toStdString(), row.message);
            EXPECT_TRUE(report.events.empty()) << "a face with a problem gives no instants";
        }
    }
}

TEST(CityValidityInspection, EventsCountsAndCallbacks)
{
    CityJsonModelData model;
    model.faces = {faceWith({{"valid_from", "2020-01-01+02:00"}}, {}, "a"),
        faceWith({{"valid_from", "2020-01-01+02:00"}, {"valid_to", "2024-05-01T10:00:00Z"}}, {}, "b"),
        faceWith({{"valid_from", 1}}, {}, "c"), faceWith({{"valid_from", "  "}, {"valid_to", QJsonValue()}}, {}, "d"),
        faceWith({}, {}, "e"), faceWith({{"valid_to", "2001-01-01"}}, {}, "f"), faceWith({{"valid_from", 2}}, {}, "g")};
    std::vector<std::uint64_t> seen;
    const CityValidityReport report = inspectCityValidity(
        model, "valid_from", "valid_to", 0, [&](const CityValidityIssue& issue) { seen.push_back(issue.face); }, {});
    EXPECT_EQ(report.issueCount, 2u);
    EXPECT_TRUE(report.issues.empty());
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{2, 6}));
    EXPECT_EQ(report.undatedCount, 2u);
    const std::vector<QDateTime> expected{utc(2001, 1, 1), utc(2019, 12, 31, 22), utc(2024, 5, 1, 10)};
    EXPECT_EQ(report.events, expected);
    for (const QDateTime& event : report.events)
        EXPECT_EQ(event.timeSpec(), Qt::UTC);
    EXPECT_EQ(cityValidityEvents(model, "valid_from", "valid_to"), expected);

    const CityValidityReport capped = inspectCityValidity(model, "valid_from", "valid_to", 1, {}, {});
    ASSERT_EQ(capped.issues.size(), 1u);
    EXPECT_EQ(capped.issues[0].face, 2u);
    EXPECT_EQ(capped.issues[0].objectId, "c");
    EXPECT_EQ(capped.issues[0].lod, "2");
    EXPECT_EQ(capped.issueCount, 2u);

    int calls = 0;
    EXPECT_THROW(inspectCityValidity(model, "valid_from", "valid_to", 1, {},
                     [&] {
                         if (++calls == 4)
                             throw std::logic_error("stop");
                     }),
        std::logic_error);
}

TEST(CityValidityInspection, PlacedModelFacesUseTheirBuilding)
{
    TwoBuildings city;
    const auto model = placeCityJson(city.document, city.sourcePath, sceneReference(), lod2Settings(), {}, nullptr);
    const CityValidityReport report = inspectCityValidity(*model->cityJson, "valid_from", "valid_to", 10, {}, {});
    EXPECT_EQ(report.issueCount, 0u);
    EXPECT_EQ(report.undatedCount, 2u) << "the part's two faces";
    EXPECT_EQ(report.events, (std::vector<QDateTime>{utc(2000, 1, 1), utc(2010, 1, 1)}));
}
