#include "viewer3d/project/ProjectDisplay.h"

#include "tests/viewer3d/scene/ProjectErrorText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <limits>
#include <random>

using Vantrel3D::ProjectDisplaySettings;

namespace {

QJsonObject projectDisplayStyled(double opacity, const QString& color, const QString& field, const QString& text)
{
    return QJsonObject{{"opacity", opacity}, {"color", color}, {"field", field}, {"text", text}, {"themeField", ""}};
}

QJsonObject projectDisplayValid()
{
    return QJsonObject{
        {"buildingHeight", 12.0},
        {"terrainResolution", 256},
        {"exaggeration", 1.5},
        {"visibility", QJsonObject{{"imagery", true}, {"roads", false}, {"buildings", true}}},
        {"appearance",
         QJsonArray{QJsonObject{{"opacity", 0.5}}, projectDisplayStyled(0.75, "#FF8000", "name", "main"),
                    projectDisplayStyled(1.0, "", "", "")}},
    };
}

QJsonObject projectDisplayWith(const QString& key, const QJsonValue& value)
{
    QJsonObject object = projectDisplayValid();
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return object;
}

// The valid document with one key of the roads appearance object changed.
QJsonObject projectDisplayRoads(const QString& key, const QJsonValue& value)
{
    QJsonObject object = projectDisplayValid();
    QJsonArray appearance = object.value("appearance").toArray();
    QJsonObject roads = appearance.at(1).toObject();
    if (value.isUndefined())
        roads.remove(key);
    else
        roads.insert(key, value);
    appearance.replace(1, roads);
    object.insert("appearance", appearance);
    return object;
}

} // namespace

TEST(ProjectDisplay, ReadTable)
{
    const char* numeric = "Invalid or missing numeric project setting.";
    QJsonObject badBoth = projectDisplayWith("terrainResolution", 15);
    badBoth.insert("buildingHeight", 0.5);
    const struct {
        const char* what;
        QJsonObject project;
        const char* error;
    } rows[] = {
        {"valid", projectDisplayValid(), ""},
        {"resolution 16", projectDisplayWith("terrainResolution", 16), ""},
        {"resolution 1024", projectDisplayWith("terrainResolution", 1024), ""},
        {"resolution 15", projectDisplayWith("terrainResolution", 15), "Invalid terrain resolution."},
        {"resolution 1025", projectDisplayWith("terrainResolution", 1025), "Invalid terrain resolution."},
        {"resolution 512.5", projectDisplayWith("terrainResolution", 512.5), "Invalid terrain resolution."},
        {"resolution as text", projectDisplayWith("terrainResolution", "512"), numeric},
        {"building height missing", projectDisplayWith("buildingHeight", QJsonValue::Undefined), numeric},
        {"building height 0.5", projectDisplayWith("buildingHeight", 0.5), "Project rendering settings out of range."},
        {"building height 200.5", projectDisplayWith("buildingHeight", 200.5),
         "Project rendering settings out of range."},
        {"building height 1", projectDisplayWith("buildingHeight", 1), ""},
        {"building height 200", projectDisplayWith("buildingHeight", 200), ""},
        {"resolution checked before building height", badBoth, "Invalid terrain resolution."},
        {"exaggeration 0.25", projectDisplayWith("exaggeration", 0.25), ""},
        {"exaggeration 10", projectDisplayWith("exaggeration", 10), ""},
        {"exaggeration 0.2", projectDisplayWith("exaggeration", 0.2), "Invalid exaggeration."},
        {"exaggeration 10.5", projectDisplayWith("exaggeration", 10.5), "Invalid exaggeration."},
        {"exaggeration 1e39", projectDisplayWith("exaggeration", 1e39), "Invalid exaggeration."},
        {"exaggeration missing", projectDisplayWith("exaggeration", QJsonValue::Undefined), numeric},
        {"visibility missing", projectDisplayWith("visibility", QJsonValue::Undefined), "Invalid layer visibility."},
        {"visibility without buildings", projectDisplayWith("visibility", QJsonObject{{"imagery", true}, {"roads", true}}),
         "Invalid layer visibility."},
        {"visibility as number", projectDisplayWith("visibility",
                                                    QJsonObject{{"imagery", 1}, {"roads", true}, {"buildings", true}}),
         "Invalid layer visibility."},
        {"appearance missing", projectDisplayWith("appearance", QJsonValue::Undefined), ""},
        {"appearance null", projectDisplayWith("appearance", QJsonValue::Null), "Invalid appearance settings."},
        {"appearance object", projectDisplayWith("appearance", QJsonObject{}), "Invalid appearance settings."},
        {"appearance of two", projectDisplayWith("appearance", QJsonArray{QJsonObject{}, QJsonObject{}}),
         "Invalid appearance count."},
        {"appearance entry not an object",
         projectDisplayWith("appearance", QJsonArray{QJsonObject{{"opacity", 1}}, 1, QJsonObject{}}),
         "Invalid layer style."},
        {"opacity missing", projectDisplayRoads("opacity", QJsonValue::Undefined), numeric},
        {"opacity 1.5", projectDisplayRoads("opacity", 1.5), "Invalid layer opacity."},
        {"opacity -0.1", projectDisplayRoads("opacity", -0.1), "Invalid layer opacity."},
        {"opacity 0", projectDisplayRoads("opacity", 0), ""},
        {"colour missing", projectDisplayRoads("color", QJsonValue::Undefined), "Invalid layer color."},
        {"colour as number", projectDisplayRoads("color", 0xff0000), "Invalid layer color."},
        {"colour with alpha 80", projectDisplayRoads("color", "#50ff0000"), "Invalid layer color."},
        {"colour transparent", projectDisplayRoads("color", "transparent"), "Invalid layer color."},
        {"colour not a colour", projectDisplayRoads("color", "sky"), "Invalid layer color."},
        {"colour opaque eight digits", projectDisplayRoads("color", "#ffff0000"), ""},
        {"colour named", projectDisplayRoads("color", "steelblue"), ""},
        {"colour short form", projectDisplayRoads("color", "#f80"), ""},
        {"field missing", projectDisplayRoads("field", QJsonValue::Undefined), "Invalid attribute filter."},
        {"text as number", projectDisplayRoads("text", 3), "Invalid attribute filter."},
        {"theme field absent", projectDisplayRoads("themeField", QJsonValue::Undefined), ""},
        {"theme field null", projectDisplayRoads("themeField", QJsonValue::Null), "Invalid thematic field."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(projectErrorText([&] { Vantrel3D::readProjectDisplay(row.project); }), row.error);
    }
}

TEST(ProjectDisplay, ReadsEveryMember)
{
    const ProjectDisplaySettings settings = Vantrel3D::readProjectDisplay(projectDisplayValid());
    EXPECT_EQ(settings.buildingHeight, 12.0);
    EXPECT_EQ(settings.terrainResolution, 256);
    EXPECT_EQ(settings.exaggeration, 1.5f);
    EXPECT_TRUE(settings.imageryVisible);
    EXPECT_FALSE(settings.roadsVisible);
    EXPECT_TRUE(settings.buildingsVisible);
    EXPECT_EQ(settings.opacity, (std::array<float, 3>{0.5f, 0.75f, 1.0f}));
    EXPECT_EQ(settings.color[0], QColor(255, 128, 0));
    // An empty colour keeps the source colours.
    EXPECT_FALSE(settings.color[1].isValid());
    EXPECT_EQ(settings.filter[0].field, "name");
    EXPECT_EQ(settings.filter[0].text, "main");
    EXPECT_TRUE(settings.filter[1].field.isEmpty());
    EXPECT_TRUE(settings.themeField[0].isEmpty());

    const ProjectDisplaySettings themed = Vantrel3D::readProjectDisplay(projectDisplayRoads("themeField", "fclass"));
    EXPECT_EQ(themed.themeField[0], "fclass");
}

TEST(ProjectDisplay, MissingAppearanceReadsDefaultsAndWritesThreeObjects)
{
    const ProjectDisplaySettings settings =
        Vantrel3D::readProjectDisplay(projectDisplayWith("appearance", QJsonValue::Undefined));
    EXPECT_EQ(settings.opacity, (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
    EXPECT_FALSE(settings.color[0].isValid());
    EXPECT_FALSE(settings.color[1].isValid());

    const QJsonObject written = Vantrel3D::projectDisplayJson(settings);
    const QJsonArray appearance = written.value("appearance").toArray();
    ASSERT_EQ(appearance.size(), 3);
    EXPECT_EQ(appearance.at(0).toObject(), (QJsonObject{{"opacity", 1.0}}));
    for (int slot = 1; slot < 3; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(appearance.at(slot).toObject(),
                  (QJsonObject{{"opacity", 1.0}, {"color", ""}, {"field", ""}, {"text", ""}, {"themeField", ""}}));
    }
    EXPECT_EQ(written.keys(),
              QStringList({"appearance", "buildingHeight", "exaggeration", "terrainResolution", "visibility"}));
    EXPECT_EQ(written.value("terrainResolution"), 256);
    EXPECT_EQ(written.value("visibility").toObject(),
              (QJsonObject{{"imagery", true}, {"roads", false}, {"buildings", true}}));
}

TEST(ProjectDisplay, WriterRefusesBadOpacity)
{
    ProjectDisplaySettings settings;
    settings.color[1] = QColor(0x12, 0xab, 0xef);
    EXPECT_EQ(Vantrel3D::projectDisplayJson(settings).value("appearance").toArray().at(2).toObject().value("color"),
              "#12abef");
    for (const float bad : {1.01f, -0.01f, std::numeric_limits<float>::quiet_NaN()}) {
        for (std::size_t slot = 0; slot < 3; ++slot) {
            ProjectDisplaySettings broken;
            broken.opacity[slot] = bad;
            EXPECT_EQ(projectErrorText([&] { Vantrel3D::projectDisplayJson(broken); }), "Invalid layer opacity.");
        }
    }
}

TEST(ProjectDisplay, RoundTrip)
{
    std::mt19937 random(15122);
    std::uniform_real_distribution<double> height(1.0, 200.0);
    std::uniform_real_distribution<float> exaggeration(0.25f, 10.0f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const QString words[] = {"", "name", "fclass", " Main ", "höhe", "12"};
    for (int i = 0; i < 200; ++i) {
        ProjectDisplaySettings settings;
        settings.buildingHeight = height(random);
        settings.terrainResolution = 16 + int(random() % 1009);
        settings.imageryVisible = random() % 2 == 0;
        settings.roadsVisible = random() % 2 == 0;
        settings.buildingsVisible = random() % 2 == 0;
        settings.exaggeration = exaggeration(random);
        for (float& opacity : settings.opacity)
            opacity = unit(random);
        for (std::size_t slot = 0; slot < 2; ++slot) {
            if (random() % 3 != 0)
                settings.color[slot] = QColor(int(random() % 256), int(random() % 256), int(random() % 256));
            settings.filter[slot].field = words[random() % 6];
            settings.filter[slot].text = words[random() % 6];
            settings.themeField[slot] = words[random() % 6];
        }
        const QJsonObject written = Vantrel3D::projectDisplayJson(settings);
        const QJsonObject reread =
            QJsonDocument::fromJson(QJsonDocument(written).toJson(QJsonDocument::Compact)).object();
        EXPECT_EQ(Vantrel3D::projectDisplayJson(Vantrel3D::readProjectDisplay(reread)), written);
    }
}
