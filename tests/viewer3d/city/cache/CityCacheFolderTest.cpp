#include "viewer3d/city/CityJsonPackageWriter.h"
#include "viewer3d/city/CityJsonSourceStamp.h"

#include "CityPackageFixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Vantrel3D;
using namespace Vantrel3DTest;

namespace {

TEST(CityCacheFolder, StampHoldsPathSizeAndTime)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.json");
    writeFile(path, "12345");
    const QJsonArray stamp = QJsonDocument::fromJson(cityJsonSourceStamp(path)).array();
    ASSERT_EQ(stamp.size(), 3);
    EXPECT_EQ(stamp[0].toString(), QFileInfo(path).canonicalFilePath());
    EXPECT_EQ(stamp[1].toString(), "5");
    EXPECT_EQ(stamp[2].toString(), QString::number(QFileInfo(path).lastModified().toMSecsSinceEpoch()));
    EXPECT_FALSE(cityJsonSourceStamp(path).contains(' '));

    const QByteArray before = cityJsonSourceStamp(path);
    const QString packageBefore = cityJsonPackagePath(path, dir.path());
    touch(path, -100);
    EXPECT_NE(cityJsonSourceStamp(path), before);
    EXPECT_NE(cityJsonPackagePath(path, dir.path()), packageBefore);
    EXPECT_TRUE(packageBefore.endsWith(".vrcitypack"));
    EXPECT_EQ(QFileInfo(packageBefore).fileName().size(), 64 + 11);
}

TEST(CityCacheFolder, StampSizeLimits)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("sparse.json");
    const auto sized = [&](qint64 size) {
        QFile file(path);
        file.open(QIODevice::ReadWrite | QIODevice::Truncate);
        file.resize(size);
        file.close();
        return thrownBy([&] { cityJsonSourceStamp(path); }).message;
    };
    const std::string refused = "CityJSON source missing or exceeds 64 MiB input limit";
    EXPECT_EQ(sized(67108864), "no exception");
    EXPECT_EQ(sized(67108865), refused);
    EXPECT_EQ(sized(0), refused);
    EXPECT_EQ(thrownBy([&] { cityJsonSourceStamp(dir.path()); }).message, refused);
    EXPECT_EQ(thrownBy([&] { cityJsonSourceStamp(dir.filePath("missing")); }).message, refused);
    EXPECT_EQ(thrownBy([&] { cityJsonPackagePath(dir.filePath("missing"), {}); }).message, refused);
}

TEST(CityCacheFolder, DefaultFolder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.json");
    writeFile(path, "{}");
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/vantrel-city-parts-v1";
    EXPECT_EQ(cityJsonPackagePath(path, {}), cityJsonPackagePath(path, folder));
    EXPECT_TRUE(cityJsonPackagePath(path, {}).startsWith(folder + "/"));
}

struct Sources {
    QTemporaryDir dir;
    QString cache = dir.filePath("cache");

    QString package(int n, int ageSeconds)
    {
        const QString path = dir.filePath(QString("s%1.json").arg(n));
        const QByteArray bytes = bytesOf(buildingRow(1 + n, {"2"}));
        writeFile(path, bytes);
        const CityJsonDocument document = readCityJson(bytes, {}, {100000, 1000000});
        buildCityJsonPackage(path, document, cityJsonSourceStamp(path), {}, cache, {});
        const QString written = cityJsonPackagePath(path, cache);
        touch(written, -ageSeconds);
        return written;
    }

    QStringList packages() const
    {
        return QDir(cache).entryList({"*.vrcitypack"}, QDir::Files, QDir::Name);
    }
};

TEST(CityCacheFolder, EvictionKeepsThreeOthers)
{
    Sources sources;
    QStringList written;
    for (int n = 0; n < 4; ++n)
        written.append(sources.package(n, 1000 - n * 100));
    EXPECT_EQ(sources.packages().size(), 4);
    written.append(sources.package(4, 0));
    EXPECT_EQ(sources.packages().size(), 4);
    EXPECT_FALSE(QFile::exists(written[0])) << "the oldest goes";
    for (int n = 1; n < 5; ++n)
        EXPECT_TRUE(QFile::exists(written[n])) << n;
}

TEST(CityCacheFolder, SameSourceRewriteReplacesInPlace)
{
    Sources sources;
    for (int n = 0; n < 3; ++n)
        sources.package(n, 1000 - n * 100);
    const QString path = sources.dir.filePath("s0.json");
    const QByteArray bytes = readFile(path);
    const CityJsonDocument document = readCityJson(bytes, {}, {100000, 1000000});
    const QString package = cityJsonPackagePath(path, sources.cache);
    const QByteArray before = readFile(package);
    buildCityJsonPackage(path, document, cityJsonSourceStamp(path), {}, sources.cache, {});
    EXPECT_EQ(sources.packages().size(), 3);
    EXPECT_EQ(readFile(package), before);
}

TEST(CityCacheFolder, FailureBeforeCommitKeepsTheOldFile)
{
    Sources sources;
    const QString package = sources.package(2, 0);
    const QByteArray before = readFile(package);
    const QString path = sources.dir.filePath("s2.json");
    const CityJsonDocument document = readCityJson(readFile(path), {}, {100000, 1000000});
    // The first checkpoint passes; the last, after the file is written, stops.
    int calls = 0;
    int total = 0;
    buildCityJsonPackage(path, document, cityJsonSourceStamp(path), [&] { ++total; }, sources.cache, {});
    const auto stopLate = [&] {
        if (++calls == total)
            throw std::logic_error("stopped");
    };
    EXPECT_THROW(buildCityJsonPackage(path, document, cityJsonSourceStamp(path), stopLate, sources.cache, {}),
        std::logic_error);
    EXPECT_EQ(readFile(package), before);
    EXPECT_EQ(QDir(sources.cache).entryList(QDir::Files).size(), 1);
}

} // namespace
