#include "formats/gdal/vector/osm/OsmConfigSearch.h"

#include "tests/formats/gdal/support/VectorFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cpl_conv.h>

#include <gtest/gtest.h>

#include <optional>

namespace Vantrel::Formats::Tests {
namespace {

using Vector::Osm::OsmConfigSearch;

std::optional<QByteArray> option(const char* key)
{
    const char* value = CPLGetConfigOption(key, nullptr);
    return value != nullptr ? std::optional<QByteArray>(QByteArray(value)) : std::nullopt;
}

void setOption(const char* key, const std::optional<QByteArray>& value)
{
    CPLSetConfigOption(key, value ? value->constData() : nullptr);
}

// Each test starts with both options unset and gets the previous values back.
class OsmConfigSearchTest : public TemporaryFolderTest {
protected:
    void SetUp() override
    {
        m_osmConfig = option("OSM_CONFIG_FILE");
        m_gdalData = option("GDAL_DATA");
        setOption("OSM_CONFIG_FILE", std::nullopt);
        setOption("GDAL_DATA", std::nullopt);
    }
    void TearDown() override
    {
        setOption("OSM_CONFIG_FILE", m_osmConfig);
        setOption("GDAL_DATA", m_gdalData);
    }

    QString folderWithConfig(const QString& name)
    {
        const QString folder = path(name);
        EXPECT_TRUE(QDir().mkpath(folder));
        EXPECT_TRUE(writeTextFile(QDir(folder).filePath(QStringLiteral("osmconf.ini")), "[points]\n"));
        return folder;
    }

private:
    std::optional<QByteArray> m_osmConfig;
    std::optional<QByteArray> m_gdalData;
};

TEST_F(OsmConfigSearchTest, TheFirstFolderWithTheFileWins)
{
    const QString application = folderWithConfig(QStringLiteral("app"));
    const QString gdalData = folderWithConfig(QStringLiteral("app/gdal-data"));
    OsmConfigSearch::ensureIn({QString(), path(QStringLiteral("empty")), application, gdalData});
    EXPECT_EQ(option("OSM_CONFIG_FILE"), QFile::encodeName(QDir(application).filePath(QStringLiteral("osmconf.ini"))));
    EXPECT_EQ(option("GDAL_DATA"), QFile::encodeName(application));
}

TEST_F(OsmConfigSearchTest, AHostSettingThatExistsIsKept)
{
    const QString host = folderWithConfig(QStringLiteral("host"));
    const QByteArray hostFile = QFile::encodeName(QDir(host).filePath(QStringLiteral("osmconf.ini")));
    setOption("OSM_CONFIG_FILE", hostFile);
    OsmConfigSearch::ensureIn({folderWithConfig(QStringLiteral("app"))});
    EXPECT_EQ(option("OSM_CONFIG_FILE"), hostFile);
    EXPECT_EQ(option("GDAL_DATA"), std::nullopt);
}

TEST_F(OsmConfigSearchTest, AHostSettingThatIsMissingIsReplaced)
{
    setOption("OSM_CONFIG_FILE", QFile::encodeName(path(QStringLiteral("gone/osmconf.ini"))));
    setOption("GDAL_DATA", QByteArray("/host/gdal"));
    const QString application = folderWithConfig(QStringLiteral("app"));
    OsmConfigSearch::ensureIn({application});
    EXPECT_EQ(option("OSM_CONFIG_FILE"), QFile::encodeName(QDir(application).filePath(QStringLiteral("osmconf.ini"))));
    EXPECT_EQ(option("GDAL_DATA"), QByteArray("/host/gdal"));
}

TEST_F(OsmConfigSearchTest, NothingFoundSetsNothing)
{
    OsmConfigSearch::ensureIn({path(QStringLiteral("nowhere")), QString()});
    EXPECT_EQ(option("OSM_CONFIG_FILE"), std::nullopt);
    EXPECT_EQ(option("GDAL_DATA"), std::nullopt);
}

TEST_F(OsmConfigSearchTest, CandidatesLieUnderTheApplicationOnly)
{
    const QString application = QCoreApplication::applicationDirPath();
    const QStringList folders = OsmConfigSearch::candidateFolders();
    ASSERT_FALSE(folders.isEmpty());
    EXPECT_EQ(folders.first(), application);
    const QDir dir(application);
    EXPECT_EQ(folders, QStringList({application, dir.absoluteFilePath(QStringLiteral("gdal")),
                                    dir.absoluteFilePath(QStringLiteral("gdal-data")),
                                    dir.absoluteFilePath(QStringLiteral("dependencies/gdal-data")),
                                    dir.absoluteFilePath(QStringLiteral("share/gdal")),
                                    dir.absoluteFilePath(QStringLiteral("../../../packages/gdal-install/share/gdal"))}));
}

} // namespace
} // namespace Vantrel::Formats::Tests
