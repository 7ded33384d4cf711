#include "viewer3d/city/CityJsonDiskPart.h"
#include "viewer3d/city/CityJsonPackageWriter.h"
#include "viewer3d/city/CityJsonSourceStamp.h"

#include "CityPackageFixtures.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Vantrel3D;
using namespace Vantrel3DTest;

namespace {

struct Parts {
    QTemporaryDir dir;
    QString source = dir.filePath("city.json");
    QString cache = dir.filePath("cache");

    explicit Parts(int buildings = 4)
    {
        writeFile(source, bytesOf(buildingRow(buildings, {"1", "2"})));
    }

    CityJsonDocument read(const QString& scope, CityJsonDiskReadStats& stats, bool allLods = false,
        const QJsonObject& residents = {}) const
    {
        return readCityJsonDiskPart(source, scope, "2", allLods, residents, {}, &stats, cache);
    }

    QStringList parts() const { return QDir(cache).entryList({"*.vrcitypart"}, QDir::Files); }
};

TEST(CityJsonDiskPart, SecondRequestIsAHit)
{
    Parts parts;
    CityJsonDiskReadStats stats;
    const CityJsonDocument first = parts.read("B001", stats);
    EXPECT_FALSE(stats.hit);
    EXPECT_TRUE(stats.written);
    EXPECT_GT(stats.sourceBytes, 0u);
    EXPECT_TRUE(stats.partPath.endsWith(".vrcitypart"));
    const QByteArray file = readFile(stats.partPath);
    EXPECT_TRUE(file.startsWith("VRCP1\n"));
    EXPECT_EQ(file.at(70), '\n');

    const CityJsonDocument second = parts.read("B001", stats);
    EXPECT_TRUE(stats.hit);
    EXPECT_FALSE(stats.written);
    EXPECT_FALSE(stats.fromPackage);
    EXPECT_EQ(stats.sourceBytes, 0u);
    EXPECT_EQ(stats.partBytes, static_cast<std::uint64_t>(file.size()));
    EXPECT_EQ(expandedCityObjects(second), expandedCityObjects(first));
    EXPECT_EQ(second.vertices.size(), first.vertices.size());

    // Another LoD or another scope is another part.
    parts.read("B002", stats);
    EXPECT_FALSE(stats.hit);
    EXPECT_EQ(parts.parts().size(), 2);
}

TEST(CityJsonDiskPart, TouchedSourceRebuildsUnderANewName)
{
    Parts parts;
    CityJsonDiskReadStats stats;
    parts.read("B001", stats);
    const QString before = stats.partPath;
    touch(parts.source, -300);
    parts.read("B001", stats);
    EXPECT_FALSE(stats.hit);
    EXPECT_TRUE(stats.written);
    EXPECT_NE(stats.partPath, before);
}

TEST(CityJsonDiskPart, DamagedPartsAreRebuiltAndOverwritten)
{
    Parts parts;
    CityJsonDiskReadStats stats;
    parts.read("B001", stats);
    const QString path = stats.partPath;
    const QByteArray good = readFile(path);
    QByteArray payloadFlip = good;
    payloadFlip[80] = static_cast<char>(payloadFlip[80] ^ 1);
    QByteArray magic = good;
    magic[3] = 'X';
    QByteArray lineFeed = good;
    lineFeed[70] = ' ';
    for (const QByteArray& damaged : {payloadFlip, magic, lineFeed, good.left(70)}) {
        writeFile(path, damaged);
        parts.read("B001", stats);
        EXPECT_FALSE(stats.hit);
        EXPECT_TRUE(stats.written);
        EXPECT_EQ(readFile(path), good);
    }
}

TEST(CityJsonDiskPart, PackageServesSingleLodRequestsOnly)
{
    Parts parts;
    const QByteArray bytes = readFile(parts.source);
    buildCityJsonPackage(parts.source, readCityJson(bytes, {}, {100000, 1000000}), cityJsonSourceStamp(parts.source),
        {}, parts.cache, {});
    CityJsonDiskReadStats stats;
    parts.read("B001", stats);
    EXPECT_TRUE(stats.hit);
    EXPECT_TRUE(stats.fromPackage);
    EXPECT_EQ(stats.partPath, cityJsonPackagePath(parts.source, parts.cache));
    EXPECT_EQ(stats.sourceBytes, 0u);
    parts.read({}, stats, false, {{"B000", "1"}, {"B003", "2"}});
    EXPECT_TRUE(stats.fromPackage);

    parts.read("B001", stats, true);
    EXPECT_FALSE(stats.hit);
    EXPECT_FALSE(stats.fromPackage);
    EXPECT_TRUE(stats.written);
}

TEST(CityJsonDiskPart, HeldLockSkipsTheWrite)
{
    Parts parts;
    ASSERT_TRUE(QDir().mkpath(parts.cache));
    QProcess holder;
    holder.start(CITY_LOCK_HOLDER, {QDir(parts.cache).filePath("writer.lock")});
    ASSERT_TRUE(holder.waitForReadyRead(-1));
    CityJsonDiskReadStats stats;
    const CityJsonDocument document = parts.read("B001", stats);
    EXPECT_FALSE(stats.written);
    EXPECT_TRUE(expandedCityObjects(document).contains("B001"));
    EXPECT_TRUE(parts.parts().isEmpty());
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(-1));
}

TEST(CityJsonDiskPart, ThirtyThirdPartEvictsTheOldest)
{
    Parts parts(33);
    CityJsonDiskReadStats stats;
    QStringList written;
    for (int b = 0; b < 32; ++b) {
        parts.read(QString::asprintf("B%03d", b), stats);
        written.append(stats.partPath);
        touch(stats.partPath, -10000 + b);
    }
    EXPECT_EQ(parts.parts().size(), 32);
    parts.read("B032", stats);
    EXPECT_TRUE(stats.written);
    EXPECT_EQ(parts.parts().size(), 32);
    EXPECT_FALSE(QFile::exists(written.first()));
    EXPECT_TRUE(QFile::exists(written.at(1)));
}

TEST(CityJsonDiskPart, UnscopedReadNeverTouchesTheFolder)
{
    Parts parts;
    CityJsonDiskReadStats stats;
    const CityJsonDocument whole = readCityJsonDiskPart(parts.source, {}, {}, false, {}, {}, &stats, parts.cache);
    EXPECT_EQ(expandedCityObjects(whole).size(), 4);
    EXPECT_EQ(stats.sourceBytes, static_cast<std::uint64_t>(QFileInfo(parts.source).size()));
    EXPECT_FALSE(QDir(parts.cache).exists());
    EXPECT_EQ(thrownBy([&] { readCityJsonDiskPart(parts.dir.filePath("none"), {}, {}, false, {}, {}, nullptr, parts.cache); })
                  .message,
        "Cannot open CityJSON file");
}

} // namespace
