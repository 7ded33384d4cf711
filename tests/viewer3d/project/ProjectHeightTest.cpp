#include "viewer3d/project/ProjectHeight.h"

#include "tests/viewer3d/scene/ProjectErrorText.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

using Vantrel3D::HeightDatum;
using Vantrel3D::HeightReference;

namespace {

QJsonObject projectHeightValid()
{
    return QJsonObject{{"unit", "ft"},       {"unitAssumed", false}, {"datum", "orthometric"}, {"scale", 0.5},
                       {"offset", -10.0},    {"geoidGrid", ""},      {"geoidModel", "EGM2008"}};
}

QJsonObject projectHeightWith(const QString& key, const QJsonValue& value)
{
    QJsonObject object = projectHeightValid();
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return object;
}

} // namespace

TEST(ProjectHeight, ReadTable)
{
    const QDir folder("/srv/project");
    const struct {
        const char* what;
        QJsonValue value;
        const char* error;
    } rows[] = {
        {"valid", projectHeightValid(), ""},
        {"without geoid keys",
         projectHeightWith("geoidGrid", QJsonValue::Undefined), ""},
        {"unknown datum", projectHeightWith("datum", "unknown"), ""},
        {"us-ft", projectHeightWith("unit", "us-ft"), ""},
        {"missing unitAssumed", projectHeightWith("unitAssumed", QJsonValue::Undefined), "Missing height unit status."},
        {"unitAssumed as text", projectHeightWith("unitAssumed", "true"), "Missing height unit status."},
        {"not an object", QJsonValue("m"), "Missing height unit status."},
        {"datum with a capital", projectHeightWith("datum", "Orthometric"), "Invalid height datum."},
        {"datum missing", projectHeightWith("datum", QJsonValue::Undefined), "Invalid height datum."},
        {"scale as text", projectHeightWith("scale", "1"), "Invalid or missing numeric project setting."},
        {"offset missing", projectHeightWith("offset", QJsonValue::Undefined),
         "Invalid or missing numeric project setting."},
        {"unit yd", projectHeightWith("unit", "yd"), "Unsupported DEM height unit. Use m, ft or us-ft."},
        {"unit missing", projectHeightWith("unit", QJsonValue::Undefined),
         "Unsupported DEM height unit. Use m, ft or us-ft."},
        {"scale 0", projectHeightWith("scale", 0), "Invalid DEM sample scale/offset."},
        {"scale negative", projectHeightWith("scale", -1), "Invalid DEM sample scale/offset."},
        // The first failing rule decides.
        {"datum before scale", QJsonObject{{"unit", "yd"}, {"unitAssumed", true}, {"datum", "x"}},
         "Invalid height datum."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(projectErrorText([&] { Vantrel3D::readProjectHeight(row.value, folder); }), row.error);
    }

    const HeightReference height = Vantrel3D::readProjectHeight(projectHeightValid(), folder);
    EXPECT_EQ(height.unit, "ft");
    EXPECT_FALSE(height.unitAssumed);
    EXPECT_EQ(height.datum, HeightDatum::Orthometric);
    EXPECT_EQ(height.scale, 0.5);
    EXPECT_EQ(height.offset, -10.0);
    EXPECT_EQ(height.geoidGrid, QString());
    EXPECT_EQ(height.geoidModel, "EGM2008");
}

TEST(ProjectHeight, GeoidGridRelativeToTheProject)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const QDir folder(temporary.path());
    HeightReference height;
    height.datum = HeightDatum::Orthometric;
    height.geoidGrid = temporary.filePath("geoid/egm96_15.gtx");
    height.geoid = [](double, double) { return 47.0; };

    const QJsonObject json = Vantrel3D::projectHeightJson(height, folder);
    EXPECT_EQ(json.value("geoidGrid"), "geoid/egm96_15.gtx");
    // The sampler is never part of the document.
    EXPECT_EQ(json.keys(),
              QStringList({"datum", "geoidGrid", "geoidModel", "offset", "scale", "unit", "unitAssumed"}));

    const HeightReference reread = Vantrel3D::readProjectHeight(json, folder);
    EXPECT_EQ(reread.geoidGrid, temporary.filePath("geoid/egm96_15.gtx"));
    EXPECT_TRUE(QDir::isAbsolutePath(reread.geoidGrid));
    EXPECT_FALSE(reread.geoid);
}

TEST(ProjectHeight, WriterNamesEveryDatum)
{
    const QDir folder("/srv/project");
    HeightReference height;
    EXPECT_EQ(Vantrel3D::projectHeightJson(height, folder),
              (QJsonObject{{"unit", "m"}, {"unitAssumed", true}, {"datum", "unknown"}, {"scale", 1.0},
                           {"offset", 0.0}, {"geoidGrid", ""}, {"geoidModel", ""}}));
    height.datum = HeightDatum::Ellipsoidal;
    EXPECT_EQ(Vantrel3D::projectHeightJson(height, folder).value("datum"), "ellipsoidal");
    height.datum = static_cast<HeightDatum>(9);
    EXPECT_EQ(Vantrel3D::projectHeightJson(height, folder).value("datum"), "unknown");
}

TEST(ProjectHeight, RoundTrip)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const QDir folder(temporary.path() + "/project");
    std::mt19937 random(1512);
    std::uniform_real_distribution<double> scale(0.001, 100.0);
    std::uniform_real_distribution<double> offset(-1000.0, 1000.0);
    const QString units[] = {"m", "ft", "us-ft"};
    const QString grids[] = {"", temporary.path() + "/project/geoid/g.tif", temporary.path() + "/other/g.gtx",
                             "/srv/geoid/egm08.tif"};
    for (int i = 0; i < 200; ++i) {
        HeightReference height;
        height.unit = units[random() % 3];
        height.unitAssumed = random() % 2 == 0;
        height.datum = static_cast<HeightDatum>(random() % 3);
        height.scale = scale(random);
        height.offset = offset(random);
        height.geoidGrid = grids[random() % 4];
        height.geoidModel = random() % 2 == 0 ? QString() : QStringLiteral("EGM%1").arg(random() % 100);
        const QJsonObject written = Vantrel3D::projectHeightJson(height, folder);
        const QJsonObject reread =
            QJsonDocument::fromJson(QJsonDocument(written).toJson(QJsonDocument::Compact)).object();
        EXPECT_EQ(Vantrel3D::projectHeightJson(Vantrel3D::readProjectHeight(reread, folder), folder), written);
    }
}
