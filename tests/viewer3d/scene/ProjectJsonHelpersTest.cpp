#include "viewer3d/scene/ProjectJsonHelpers.h"

#include "ProjectErrorText.h"

#include <QDir>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

TEST(ProjectJsonHelpers, RequiredNumberTable)
{
    const QJsonObject object{
        {"double", 2.5},
        {"integer", 512},
        {"text", "512"},
        {"bool", true},
        {"null", QJsonValue()},
        {"array", QJsonArray{1}},
        {"huge", std::numeric_limits<double>::max()},
    };
    const struct {
        const char* key;
        double expected;
        const char* error;
    } rows[] = {
        {"double", 2.5, ""},
        {"integer", 512.0, ""},
        {"huge", std::numeric_limits<double>::max(), ""},
        {"text", 0, "Invalid or missing numeric project setting."},
        {"bool", 0, "Invalid or missing numeric project setting."},
        {"null", 0, "Invalid or missing numeric project setting."},
        {"array", 0, "Invalid or missing numeric project setting."},
        {"missing", 0, "Invalid or missing numeric project setting."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        double value = -1.0;
        EXPECT_EQ(projectErrorText([&] { value = Vantrel3D::requiredProjectNumber(object, row.key); }), row.error);
        if (*row.error == '\0')
            EXPECT_EQ(value, row.expected);
    }
}

TEST(ProjectJsonHelpers, PathRule)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const QDir folder(temporary.path() + "/project");
    const QString root = temporary.path();

    EXPECT_EQ(Vantrel3D::storedProjectPath(folder, QString()), QString());
    EXPECT_EQ(Vantrel3D::resolvedProjectPath(folder, QString()), QString());
    EXPECT_EQ(Vantrel3D::storedProjectPath(folder, root + "/project/dem.tif"), "dem.tif");
    EXPECT_EQ(Vantrel3D::storedProjectPath(folder, root + "/project/geoid/egm.tif"), "geoid/egm.tif");
    // Outside the folder: a path with "..", which resolves back unchanged
    // apart from cleaning.
    EXPECT_EQ(Vantrel3D::storedProjectPath(folder, root + "/data/roads.shp"), "../data/roads.shp");
    EXPECT_EQ(Vantrel3D::resolvedProjectPath(folder, "../data/roads.shp"), root + "/project/../data/roads.shp");
    EXPECT_EQ(QDir::cleanPath(Vantrel3D::resolvedProjectPath(folder, "../data/roads.shp")), root + "/data/roads.shp");
    EXPECT_EQ(Vantrel3D::resolvedProjectPath(folder, "dem.tif"), root + "/project/dem.tif");
    // Absolute texts stay as they are.
    EXPECT_EQ(Vantrel3D::resolvedProjectPath(folder, "/srv/gis/dem.tif"), "/srv/gis/dem.tif");
}
