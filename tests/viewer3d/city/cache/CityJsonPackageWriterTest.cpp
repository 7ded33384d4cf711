#include "viewer3d/city/CityJsonPackageReader.h"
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

// A source file in a fresh folder, its document and stamp, and a cache folder.
struct Source {
    QTemporaryDir dir {QStringLiteral("/tmp/cp-XXXXXX")};
    QString path;
    QString cache;
    CityJsonDocument document;
    QByteArray stamp;

    explicit Source(const QJsonObject& root, const QString& name = "s.json")
    {
        path = dir.filePath(name);
        cache = dir.filePath("cache");
        const QByteArray bytes = bytesOf(root);
        writeFile(path, bytes);
        document = readCityJson(bytes, {}, {100000, 1000000});
        stamp = cityJsonSourceStamp(path);
    }

    std::uint64_t build(const QJsonObject& families = {}, const std::function<void()>& cancel = {})
    {
        return buildCityJsonPackage(path, document, stamp, cancel, cache, families);
    }

    QJsonObject manifest() const
    {
        const QByteArray file = readFile(cityJsonPackagePath(path, cache));
        const qint64 length = file.right(16).toLongLong(nullptr, 16);
        return QJsonDocument::fromJson(file.mid(file.size() - 80 - length, length)).object();
    }
};

QStringList recordPairs(const QJsonObject& manifest)
{
    QStringList pairs;
    const QJsonArray records = manifest.value("records").toArray();
    for (const QJsonValue& value : records)
        pairs.append(value["id"].toString() + "@" + value["lod"].toString());
    return pairs;
}

TEST(CityJsonPackageWriter, EmptySelectionPackagesEveryPairInRecordOrder)
{
    Source source(buildingRow(2, {"2", "1", "10"}));
    EXPECT_EQ(source.build(), 6u);
    const QString packagePath = cityJsonPackagePath(source.path, source.cache);
    const QByteArray file = readFile(packagePath);
    ASSERT_TRUE(file.startsWith("VRPACK1\n"));
    const QJsonObject manifest = source.manifest();
    EXPECT_EQ(recordPairs(manifest),
        QStringList({"B000@1", "B000@10", "B000@2", "B001@1", "B001@10", "B001@2"}));
    EXPECT_EQ(manifest.value("sourceStamp").toString(), QString::fromUtf8(source.stamp));
    EXPECT_EQ(manifest.value("sourceEpsg").toInt(-1), 0);
    qint64 expectedOffset = 8;
    const QJsonArray records = manifest.value("records").toArray();
    for (const QJsonValue& value : records) {
        ASSERT_TRUE(value["offset"].isString());
        ASSERT_TRUE(value["length"].isString());
        const qint64 offset = value["offset"].toString().toLongLong();
        const qint64 length = value["length"].toString().toLongLong();
        EXPECT_EQ(offset, expectedOffset);
        const QByteArray record = file.mid(offset, length);
        EXPECT_EQ(value["sha256"].toString().toLatin1(), hexSha(record));
        const QJsonObject parsed = QJsonDocument::fromJson(record).object();
        EXPECT_EQ(parsed.value("sourceIndices").toArray().size(), 4);
        EXPECT_EQ(parsed.value("document")["transform"]["scale"].toArray(), QJsonArray({1, 1, 1}));
        expectedOffset += length;
    }
    const QByteArray manifestBytes = QJsonDocument(manifest).toJson(QJsonDocument::Compact);
    EXPECT_EQ(file.mid(expectedOffset), manifestBytes + hexSha(manifestBytes)
            + QByteArray::number(manifestBytes.size(), 16).rightJustified(16, '0'));
}

TEST(CityJsonPackageWriter, ReferenceSystemGivesTheSourceEpsg)
{
    Source source(buildingRow(1, {"1"},
        {{"metadata", QJsonObject {{"referenceSystem", "https://www.opengis.net/def/crs/EPSG/0/7415"}}}}));
    source.build();
    EXPECT_EQ(source.manifest().value("sourceEpsg").toInt(), 7415);
}

TEST(CityJsonPackageWriter, SelectionRefusals)
{
    Source source(buildingRow(33, {"1", "2"}));
    QJsonObject all;
    for (int b = 0; b < 33; ++b)
        all.insert(QString::asprintf("B%03d", b), "2");
    EXPECT_EQ(thrownBy([&] { source.build(all); }).message, "Selected city package exceeds 32 families");
    all.remove("B032");
    EXPECT_EQ(source.build(all), 32u);
    EXPECT_EQ(source.manifest().value("records").toArray().size(), 32);

    const Thrown numeric = thrownBy([&] { source.build({{"B000", 2}}); });
    EXPECT_EQ(numeric.kind, "invalid_argument") << numeric.message;
    const Thrown unknownLod = thrownBy([&] { source.build({{"B000", "3"}}); });
    EXPECT_EQ(unknownLod.kind, "invalid_argument") << unknownLod.message;
}

TEST(CityJsonPackageWriter, SelectedFamilyOfAChildIsRefused)
{
    const QJsonObject objects {
        {"b", QJsonObject {{"type", "Building"}, {"children", QJsonArray {"p"}}, {"geometry", QJsonArray {}}}},
        {"p", QJsonObject {{"type", "BuildingPart"}, {"parents", QJsonArray {"b"}},
                  {"geometry", QJsonArray {QJsonValue(QJsonObject {{"type", "MultiSurface"}, {"lod", "2"},
                                   {"boundaries", boundariesOf(squareRing(0))}})}}}}};
    Source source(cityJsonRoot(objects, unitCubeVertices()));
    // The part's surfaces belong to the building "b", not to the selected "p".
    EXPECT_EQ(thrownBy([&] { source.build({{"p", "2"}}); }).message,
        "Select a root building family to prepare a package");
    EXPECT_EQ(source.build({{"b", "2"}}), 1u);
}

TEST(CityJsonPackageWriter, TooManyPairsFailBeforeAnyFile)
{
    Source source(buildingRow(257, {"2"}));
    EXPECT_EQ(thrownBy([&] { source.build(); }).message, "City package requires 1 to 256 family/LoD records");
    EXPECT_FALSE(QDir(source.cache).exists());
}

TEST(CityJsonPackageWriter, RecordAndAreaBudgets)
{
    // One building at 60 labels whose 4.5 MB attribute rides in every record.
    QStringList labels;
    for (int l = 0; l < 60; ++l)
        labels.append(QString::number(l + 1));
    QJsonObject root = buildingRow(1, labels);
    QJsonObject objects = root.value("CityObjects").toObject();
    QJsonObject building = objects.value("B000").toObject();
    building.insert("attributes", QJsonObject {{"note", QString(4500000, QLatin1Char('x'))}});
    objects.insert("B000", building);
    root.insert("CityObjects", objects);
    Source source(root);
    EXPECT_EQ(thrownBy([&] { source.build(); }).message, "City package exceeds record or 256 MiB package budget");
    EXPECT_FALSE(QFile::exists(cityJsonPackagePath(source.path, source.cache)));
    EXPECT_EQ(QDir(source.cache).entryList(QDir::Files).size(), 0);

    building.insert("attributes", QJsonObject {{"note", QString(67108864, QLatin1Char('x'))}});
    objects.insert("B000", building);
    source.document.json.insert("CityObjects", objects);
    EXPECT_EQ(thrownBy([&] { source.build({{"B000", "1"}}); }).message,
        "City package exceeds record or 256 MiB package budget");
}

TEST(CityJsonPackageWriter, SourceChangedBeforeOrDuringTheWrite)
{
    Source source(buildingRow(2, {"2"}));
    touch(source.path, -3600);
    EXPECT_EQ(thrownBy([&] { source.build(); }).message, "City source changed; reopen inspector before packaging");

    source.stamp = cityJsonSourceStamp(source.path);
    int calls = 0;
    const auto touching = [&] {
        if (++calls == 2)
            touch(source.path, -7200);
    };
    EXPECT_EQ(thrownBy([&] { source.build({}, touching); }).message, "City source changed during packaging");
    EXPECT_EQ(QDir(source.cache).entryList(QDir::Files).size(), 0);
}

TEST(CityJsonPackageWriter, SecondWriterFailsAtOnce)
{
    Source source(buildingRow(1, {"2"}));
    ASSERT_TRUE(QDir().mkpath(source.cache));
    QProcess holder;
    holder.start(CITY_LOCK_HOLDER, {QDir(source.cache).filePath("package-writer.lock")});
    ASSERT_TRUE(holder.waitForReadyRead(-1));
    ASSERT_EQ(holder.readAllStandardOutput(), "locked\n");
    EXPECT_EQ(thrownBy([&] { source.build(); }).message, "Another city package is being prepared");
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(-1));
    EXPECT_EQ(source.build(), 1u);
}

TEST(CityJsonPackageWriter, ManifestLengthFieldIsSixteenHexDigits)
{
    // Lengthen the family id until the manifest is exactly 255 bytes.
    for (int extra = 0; extra < 120; ++extra) {
        QJsonObject root = buildingRow(1, {"2"});
        QJsonObject objects = root.value("CityObjects").toObject();
        const QString id = "B" + QString(extra, QLatin1Char('x'));
        const QJsonValue building = objects.value("B000");
        objects.remove("B000");
        objects.insert(id, building);
        root.insert("CityObjects", objects);
        Source source(root);
        source.build();
        const QByteArray file = readFile(cityJsonPackagePath(source.path, source.cache));
        const QByteArray manifest = QJsonDocument(source.manifest()).toJson(QJsonDocument::Compact);
        if (manifest.size() < 255)
            continue;
        ASSERT_EQ(manifest.size(), 255) << "the id step skipped 255";
        EXPECT_EQ(file.right(16), "00000000000000ff");
        return;
    }
    FAIL() << "no manifest of 255 bytes";
}

} // namespace
