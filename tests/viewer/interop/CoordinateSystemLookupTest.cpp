// Presets, EPSG and authority lookups cross-checked with gdalsrsinfo, the
// refusal of file and URL authorities, and the PROJ database search.
#include "viewer/interop/CoordinateSystemLookup.h"

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>

#include <cpl_conv.h>

#include <gtest/gtest.h>

namespace Vantrel::Viewer::Tests {
namespace {

using namespace Interop;
using Core::CoordinateSystems::CoordinateSystemFactory;

QJsonObject parse(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString gdalsrsinfo(const QString& format, const QString& input)
{
    QProcess process;
    process.start(QStringLiteral("gdalsrsinfo"), {QStringLiteral("-o"), format, input});
    process.waitForFinished(-1);
    // The tool pretty-prints WKT over several lines.
    return QString::fromUtf8(process.readAllStandardOutput()).remove(QRegularExpression(QStringLiteral("\\n\\s*")));
}

TEST(CoordinateSystemPresetTest, TableOfWords)
{
    const auto webMercator = CoordinateSystemFactory::fromEpsg(3857);
    for (const char* word : {" WebMercator ", "EPSG:3857", "epsg:3857"}) {
        const auto system = coordinateSystemFromPreset(QString::fromLatin1(word));
        ASSERT_TRUE(system) << word;
        EXPECT_TRUE(CoordinateSystemFactory::areEquivalent(*system, *webMercator)) << word;
    }
    const auto eckert = coordinateSystemFromPreset(QStringLiteral("Eckert IV"));
    ASSERT_TRUE(eckert);
    const auto expected =
        CoordinateSystemFactory::fromUserInput(QStringLiteral("+proj=eck4 +lon_0=0 +datum=WGS84 +units=m +no_defs +type=crs"));
    EXPECT_TRUE(CoordinateSystemFactory::areEquivalent(*eckert, *expected));
    for (const char* word : {"wgs84", "worldmercator", "miller", "mollweide", "sinusoidal", "EckertIV", "eckert vi",
                             "ECKERTVI"})
        EXPECT_TRUE(coordinateSystemFromPreset(QString::fromLatin1(word))) << word;
    EXPECT_FALSE(coordinateSystemFromPreset(QStringLiteral("4269")));
    EXPECT_FALSE(coordinateSystemFromPreset(QStringLiteral("epsg:4269")));
    EXPECT_FALSE(coordinateSystemFromPreset(QString()));
}

TEST(CoordinateSystemLookupTest, Epsg4326MatchesGdalsrsinfo)
{
    const QJsonObject json = parse(lookupEpsgJson(4326));
    EXPECT_TRUE(json.value(QStringLiteral("found")).toBool());
    EXPECT_EQ(json.value(QStringLiteral("srid")).toInt(), 4326);
    EXPECT_EQ(json.value(QStringLiteral("authName")).toString(), QStringLiteral("EPSG"));
    EXPECT_EQ(json.value(QStringLiteral("authSrid")).toInt(), 4326);
    EXPECT_EQ(json.value(QStringLiteral("srText")).toString(), gdalsrsinfo(QStringLiteral("wkt1"), QStringLiteral("EPSG:4326")));
    EXPECT_EQ(json.value(QStringLiteral("proj4Text")).toString().trimmed(),
              gdalsrsinfo(QStringLiteral("proj4"), QStringLiteral("EPSG:4326")).trimmed());
    // Compact, keys in ascending order.
    EXPECT_TRUE(lookupEpsgJson(4326).startsWith(QStringLiteral("{\"authName\":\"EPSG\",\"authSrid\":4326,\"found\":true,")));
}

TEST(CoordinateSystemLookupTest, NotFoundAndErrorForms)
{
    EXPECT_EQ(lookupEpsgJson(999999), QStringLiteral("{\"found\":false,\"srid\":999999}"));
    EXPECT_EQ(lookupAuthorityJson(QStringLiteral(" nosuch "), 12), 
              QStringLiteral("{\"authName\":\"NOSUCH\",\"authSrid\":12,\"found\":false}"));
    EXPECT_EQ(lookupAuthorityJson(QStringLiteral("   "), 4326),
              QStringLiteral("{\"error\":\"Authority name is empty.\",\"found\":false}"));
    EXPECT_EQ(lookupErrorJson(QStringLiteral("boom")), QStringLiteral("{\"error\":\"boom\",\"found\":false}"));
    const QJsonObject esri = parse(lookupAuthorityJson(QStringLiteral("esri"), 54009));
    EXPECT_TRUE(esri.value(QStringLiteral("found")).toBool());
    EXPECT_EQ(esri.value(QStringLiteral("authSrid")).toInt(), 54009);
    EXPECT_EQ(esri.value(QStringLiteral("srid")).toInt(), 54009);
}

TEST(CoordinateSystemLookupTest, AuthorityCannotNameAFileOrAUrl)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const QString url = QStringLiteral("http://127.0.0.1:%1/x").arg(server.serverPort());
    for (const QString& authority : {QStringLiteral("/etc/passwd#"), url, QStringLiteral("../proj"),
                                     QStringLiteral("EPSG:4326 ")}) {
        const QJsonObject json = parse(lookupAuthorityJson(authority, 1));
        EXPECT_FALSE(json.value(QStringLiteral("found")).toBool()) << authority.toStdString();
        EXPECT_TRUE(json.contains(QStringLiteral("error"))) << authority.toStdString();
    }
    // Even text that reaches GDAL may not fetch: the reader runs limited.
    EXPECT_FALSE(lookupCoordinateSystem(url, QStringLiteral("X"), 1, 1).has_value());
    EXPECT_FALSE(lookupCoordinateSystem(QStringLiteral("/etc/passwd"), QStringLiteral("X"), 1, 1).has_value());
    QCoreApplication::processEvents();
    EXPECT_FALSE(server.waitForNewConnection(200));
    EXPECT_FALSE(server.hasPendingConnections());
}

class ProjDataPathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedData = CPLGetConfigOption("PROJ_DATA", "");
        savedLib = CPLGetConfigOption("PROJ_LIB", "");
        CPLSetConfigOption("PROJ_DATA", nullptr);
        CPLSetConfigOption("PROJ_LIB", nullptr);
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        CPLSetConfigOption("PROJ_DATA", savedData.isEmpty() ? nullptr : savedData.constData());
        CPLSetConfigOption("PROJ_LIB", savedLib.isEmpty() ? nullptr : savedLib.constData());
    }
    void makeDb(const QString& folder)
    {
        ASSERT_TRUE(QDir(dir.path()).mkpath(folder));
        QFile file(QDir(dir.path()).filePath(folder + QStringLiteral("/proj.db")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    static QString option(const char* name) { return QString::fromLocal8Bit(CPLGetConfigOption(name, "")); }

    QByteArray savedData;
    QByteArray savedLib;
    QTemporaryDir dir;
};

TEST_F(ProjDataPathTest, FirstCandidateHoldingProjDbWins)
{
    makeDb(QStringLiteral("share/proj"));
    makeDb(QStringLiteral("proj-data"));
    ensureProjDataPath(dir.path());
    const QString expected = QDir::cleanPath(QDir(dir.path()).filePath(QStringLiteral("proj-data")));
    EXPECT_EQ(option("PROJ_DATA"), expected);
    EXPECT_EQ(option("PROJ_LIB"), expected);
}

TEST_F(ProjDataPathTest, ShareProjWhenAlone)
{
    makeDb(QStringLiteral("share/proj"));
    ensureProjDataPath(dir.path());
    EXPECT_EQ(option("PROJ_DATA"), QDir::cleanPath(QDir(dir.path()).filePath(QStringLiteral("share/proj"))));
}

TEST_F(ProjDataPathTest, ExistingProjLibChangesNothing)
{
    makeDb(QStringLiteral("proj-data"));
    CPLSetConfigOption("PROJ_LIB", "/usr/share/proj");
    ensureProjDataPath(dir.path());
    EXPECT_TRUE(option("PROJ_DATA").isEmpty());
    EXPECT_EQ(option("PROJ_LIB"), QStringLiteral("/usr/share/proj"));
}

TEST_F(ProjDataPathTest, NoCandidateLeavesTheOptionsUnset)
{
    ensureProjDataPath(dir.path());
    EXPECT_TRUE(option("PROJ_DATA").isEmpty());
    EXPECT_TRUE(option("PROJ_LIB").isEmpty());
}

} // namespace
} // namespace Vantrel::Viewer::Tests
