#include "formats/gdal/common/GdalConfiguration.h"
#include "formats/gdal/common/GdalVectorDrivers.h"

#include "tests/formats/gdal/support/VectorFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cpl_conv.h>
#include <gdal_priv.h>

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

using namespace Vantrel::Formats::Common::Gdal;

namespace {

const char* const Keys[] = {"GDAL_DRIVER_PATH", "GDAL_DATA", "PROJ_DATA", "PROJ_LIB"};

std::optional<QByteArray> option(const char* key)
{
    const char* value = CPLGetConfigOption(key, nullptr);
    return value != nullptr ? std::optional<QByteArray>(QByteArray(value)) : std::nullopt;
}

// Each test gets GDAL's options as they were and a working folder full of
// tempting candidates that must never be used.
class GdalConfigurationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* key : Keys) {
            if (qEnvironmentVariableIsSet(key))
                GTEST_SKIP() << key << " is set in the environment";
            m_saved.append(option(key));
            CPLSetConfigOption(key, nullptr);
        }
        m_previousFolder = QDir::currentPath();
        const QDir here(m_working.path());
        for (const char* folder : {"dependencies/gdalplugins", "gdalplugins", "gdal-data", "share/gdal", "proj-data",
                                   "share/proj"})
            ASSERT_TRUE(here.mkpath(QLatin1String(folder)));
        ASSERT_TRUE(Vantrel::Formats::Tests::writeTextFile(here.filePath(QStringLiteral("proj-data/proj.db")), "x"));
        ASSERT_TRUE(Vantrel::Formats::Tests::writeTextFile(here.filePath(QStringLiteral("share/proj/proj.db")), "x"));
        ASSERT_TRUE(QDir::setCurrent(m_working.path()));
    }

    void TearDown() override
    {
        QDir::setCurrent(m_previousFolder);
        for (qsizetype i = 0; i < m_saved.size(); ++i)
            CPLSetConfigOption(Keys[i], m_saved[i] ? m_saved[i]->constData() : nullptr);
    }

    QString applicationFolder() const { return QDir::cleanPath(QCoreApplication::applicationDirPath()); }

    QTemporaryDir m_working;
    QString m_previousFolder;
    QList<std::optional<QByteArray>> m_saved;
};

} // namespace

TEST_F(GdalConfigurationTest, DriverPathKeepsHostEntriesAndNeverTheWorkingFolder)
{
    CPLSetConfigOption("GDAL_DRIVER_PATH", "/opt/none/a:/opt/NONE/b/");
    registerGdalVectorDrivers();
    const QByteArray expected = "/opt/none/a:/opt/NONE/b/:" + applicationFolder().toLocal8Bit();
    EXPECT_EQ(option("GDAL_DRIVER_PATH"), expected);
    registerGdalVectorDrivers();
    EXPECT_EQ(option("GDAL_DRIVER_PATH"), expected);

    CPLSetConfigOption("GDAL_DRIVER_PATH", nullptr);
    configureGdalDriverPath();
    EXPECT_EQ(option("GDAL_DRIVER_PATH"), applicationFolder().toLocal8Bit());
    EXPECT_FALSE(option("GDAL_DRIVER_PATH")->contains(m_working.path().toLocal8Bit()));
}

// Registering again finds every driver in place and changes nothing.
TEST_F(GdalConfigurationTest, RepeatedRegistrationKeepsEveryDriver)
{
    registerGdalVectorDrivers();
    const int drivers = GetGDALDriverManager()->GetDriverCount();
    EXPECT_GT(drivers, 0);
    for (int i = 0; i < 3; ++i)
        registerGdalVectorDrivers();
    EXPECT_EQ(GetGDALDriverManager()->GetDriverCount(), drivers);
    EXPECT_NE(GetGDALDriverManager()->GetDriverByName("ESRI Shapefile"), nullptr);
    EXPECT_NE(GetGDALDriverManager()->GetDriverByName("GPKG"), nullptr);
}

TEST_F(GdalConfigurationTest, DataAndProjFoldersComeOnlyFromTheApplication)
{
    configureGdalData();
    configureProjData();
    EXPECT_FALSE(option("GDAL_DATA"));
    EXPECT_FALSE(option("PROJ_DATA"));
    EXPECT_FALSE(option("PROJ_LIB"));
}

TEST_F(GdalConfigurationTest, PresentValuesStayEvenWhenEmpty)
{
    CPLSetConfigOption("GDAL_DATA", "");
    configureGdalData();
    EXPECT_EQ(option("GDAL_DATA"), QByteArray());

    CPLSetConfigOption("PROJ_LIB", "/host/proj");
    configureProjData();
    EXPECT_FALSE(option("PROJ_DATA"));
    EXPECT_EQ(option("PROJ_LIB"), QByteArray("/host/proj"));
}

// Imports register the drivers on their own threads; a set of the path while
// another thread still read the old value freed it under that reader.
TEST_F(GdalConfigurationTest, DriverPathSurvivesRegistrationFromManyThreads)
{
    CPLSetConfigOption("GDAL_DRIVER_PATH", "/opt/none/a");
    const QByteArray expected = "/opt/none/a:" + applicationFolder().toLocal8Bit();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 200; ++i)
                configureGdalDriverPath();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(option("GDAL_DRIVER_PATH"), expected);
}

TEST_F(GdalConfigurationTest, AddExistingFolderCleansAndSkipsDuplicates)
{
    QStringList folders{m_working.path().toUpper()};
    addExistingFolder(folders, m_working.path() + QStringLiteral("/gdalplugins/../gdalplugins/"));
    addExistingFolder(folders, m_working.path() + QStringLiteral("/gdalplugins"));
    addExistingFolder(folders, m_working.path() + QStringLiteral("/missing"));
    addExistingFolder(folders, QStringLiteral("gdalplugins")); // relative: would mean the working folder
    addExistingFolder(folders, QString());
    addExistingFolder(folders, m_working.path());               // same as the first, ignoring case
    EXPECT_EQ(folders, (QStringList{m_working.path().toUpper(), m_working.path() + QStringLiteral("/gdalplugins")}));
}
