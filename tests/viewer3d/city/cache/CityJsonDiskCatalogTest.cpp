#include "viewer3d/city/CityJsonCameraCatalog.h"
#include "viewer3d/city/CityJsonDiskCatalog.h"
#include "viewer3d/city/CityJsonPackageReader.h"
#include "viewer3d/city/CityJsonPackageWriter.h"
#include "viewer3d/city/CityJsonSourceStamp.h"

#include "CityPackageFixtures.h"
#include "../CityPlacementFixtures.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Vantrel3D;
using namespace Vantrel3DTest;

namespace {

using Catalogue = std::map<QString, CityJsonCatalogBounds>;

QJsonObject square(const QString& lod, int first)
{
    return QJsonObject {{"type", "MultiSurface"}, {"lod", lod}, {"boundaries", boundariesOf(squareRing(first))}};
}

// Building "A" with a 10 m roof square per label, the label's square shifted
// 20 m east per label, and building "B" at LoD 2; all in EPSG:4979.
CityJsonDocument twoFamilies(const QStringList& labels)
{
    QJsonObject objects;
    std::vector<Vec3d> enu;
    QJsonArray geometries;
    for (qsizetype l = 0; l < labels.size(); ++l) {
        const int first = static_cast<int>(enu.size());
        const double x = 20.0 * static_cast<double>(l);
        for (const auto& [dx, dy] : {std::pair {0.0, 0.0}, {10.0, 0.0}, {10.0, 10.0}, {0.0, 10.0}})
            enu.push_back({x + dx, dy, 5.0 + static_cast<double>(l)});
        geometries.append(square(labels.at(l), first));
    }
    objects.insert("A", QJsonObject {{"type", "Building"}, {"geometry", geometries}});
    const int first = static_cast<int>(enu.size());
    for (const auto& [dx, dy] : {std::pair {0.0, 50.0}, {10.0, 50.0}, {10.0, 60.0}, {0.0, 60.0}})
        enu.push_back({dx, dy, 7.0});
    objects.insert("B", QJsonObject {{"type", "Building"}, {"geometry", QJsonArray {QJsonValue(square("2", first))}}});
    return geographicDocument(objects, enu);
}

CityJsonImportSettings settings()
{
    CityJsonImportSettings result;
    result.axes = 1;
    return result;
}

// A source file next to a cache folder, with a build counter.
struct Catalogues {
    QTemporaryDir dir;
    QString source = dir.filePath("city.json");
    QString cache = dir.filePath("cache");
    CityJsonDocument document = twoFamilies({"1", "2"});
    SceneReference reference {origin};
    int builds = 0;

    // The source file is only stamped here; the document is handed over.
    Catalogues() { writeFile(source, bytesOf(document.json)); }

    Catalogue cached(bool persistent, bool& fromDisk, const CityJsonImportSettings& importSettings = settings(),
        const QByteArray& suffix = {})
    {
        return readCityJsonCameraCatalogCached(
            source, reference, importSettings, persistent, suffix,
            [&] {
                ++builds;
                // The key settings select the file; the content stays the plain build.
                return buildCityJsonCameraCatalog(document, reference, settings(), {});
            },
            {}, &fromDisk, cache);
    }

    QStringList files() const { return QDir(cache).entryList({"*.vrcitycatalog"}, QDir::Files, QDir::Name); }
    QString file() const { return QDir(cache).filePath(files().value(0)); }

    // Replaces the stored body and gives it a matching digest.
    void storeBody(const QByteArray& body) const
    {
        const QByteArray name = QFileInfo(file()).completeBaseName().toLatin1();
        writeFile(file(), hexSha(name + body) + '\n' + body);
    }
};

void expectSameCatalogue(const Catalogue& actual, const Catalogue& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (const auto& [id, entry] : expected) {
        if (entry.empty) {
            EXPECT_EQ(actual.count(id), 0u) << "empty entries are not stored";
            continue;
        }
        const CityJsonCatalogBounds& other = actual.at(id);
        EXPECT_EQ(other.low, entry.low) << id.toStdString();
        EXPECT_EQ(other.high, entry.high) << id.toStdString();
        EXPECT_EQ(other.levels, entry.levels) << id.toStdString();
        for (const QString& label : entry.levels) {
            EXPECT_EQ(other.levelStats.at(label).vertices, entry.levelStats.at(label).vertices);
            EXPECT_EQ(other.levelStats.at(label).bytes, entry.levelStats.at(label).bytes);
        }
        EXPECT_FALSE(other.empty);
    }
}

TEST(CityJsonDiskCatalog, PersistentReferenceSystems)
{
    const std::vector<std::pair<int, bool>> cases {{4978, true}, {4979, true}, {4937, true}, {4326, true},
        {32601, true}, {32632, true}, {32660, true}, {32701, true}, {32760, true}, {32600, false}, {32661, false},
        {32700, false}, {32761, false}, {25832, false}, {3857, false}, {0, false}, {-4979, false}};
    for (const auto& [code, kept] : cases)
        EXPECT_EQ(cityJsonPersistentCatalogCrs(code), kept) << code;
}

TEST(CityJsonDiskCatalog, DocumentCatalogueIsBuiltOnceThenReadFromDisk)
{
    Catalogues catalogues;
    bool fromDisk = true;
    const Catalogue built = readCityJsonCameraCatalog(
        catalogues.source, catalogues.document, catalogues.reference, settings(), {}, &fromDisk, catalogues.cache);
    EXPECT_FALSE(fromDisk);
    ASSERT_EQ(catalogues.files().size(), 1);
    const QByteArray bytes = readFile(catalogues.file());
    EXPECT_EQ(bytes.at(64), '\n');
    EXPECT_TRUE(bytes.mid(65).startsWith("[{\"high\":["));

    const Catalogue again = readCityJsonCameraCatalog(
        catalogues.source, catalogues.document, catalogues.reference, settings(), {}, &fromDisk, catalogues.cache);
    EXPECT_TRUE(fromDisk);
    expectSameCatalogue(again, built);
    EXPECT_EQ(again.at("A").levels, (QStringList {"1", "2"}));
}

TEST(CityJsonDiskCatalog, OnlyPersistentSystemsTouchTheDisk)
{
    // 25832 (ETRS89 UTM) is never stored; 32632 (WGS84 UTM) is.
    Catalogues catalogues;
    bool fromDisk = true;
    for (int call = 0; call < 2; ++call) {
        catalogues.cached(cityJsonPersistentCatalogCrs(25832), fromDisk);
        EXPECT_FALSE(fromDisk);
    }
    EXPECT_EQ(catalogues.builds, 2);
    EXPECT_FALSE(QDir(catalogues.cache).exists());

    catalogues.cached(cityJsonPersistentCatalogCrs(32632), fromDisk);
    EXPECT_FALSE(fromDisk);
    catalogues.cached(cityJsonPersistentCatalogCrs(32632), fromDisk);
    EXPECT_TRUE(fromDisk);
    EXPECT_EQ(catalogues.builds, 3);
}

TEST(CityJsonDiskCatalog, KeyChangesSelectAnotherFile)
{
    Catalogues catalogues;
    bool fromDisk = false;
    catalogues.cached(true, fromDisk);
    catalogues.reference.renderScale = 2.0;
    catalogues.cached(true, fromDisk);
    EXPECT_FALSE(fromDisk) << "display scale";
    CityJsonImportSettings etrs = settings();
    etrs.etrs89VisualApproximation = true;
    catalogues.cached(true, fromDisk, etrs, {});
    EXPECT_FALSE(fromDisk) << "ETRS89 setting";
    catalogues.cached(true, fromDisk, settings(), "package-catalog-v1:abc");
    EXPECT_FALSE(fromDisk) << "key suffix";
    EXPECT_EQ(catalogues.files().size(), 4);
    touch(catalogues.source, -300);
    catalogues.cached(true, fromDisk);
    EXPECT_FALSE(fromDisk) << "touched source";
    EXPECT_EQ(catalogues.files().size(), 5);
}

TEST(CityJsonDiskCatalog, UnusableFilesAreRebuiltAndRewritten)
{
    const QByteArray level = "{\"bytes\":1728,\"lod\":\"1\",\"vertices\":4}";
    const QByteArray box = "\"high\":[1,1,1],\"id\":\"A\",";
    const std::vector<std::pair<const char*, QByteArray>> bodies {
        {"not JSON", "[{"},
        {"object body", "{}"},
        {"entry not an object", "[1]"},
        {"empty id", "[{\"high\":[1,1,1],\"id\":\"\",\"levels\":[" + level + "],\"low\":[0,0,0]}]"},
        {"repeated id", "[{" + box + "\"levels\":[" + level + "],\"low\":[0,0,0]},{" + box + "\"levels\":[" + level
                + "],\"low\":[0,0,0]}]"},
        {"two corners", "[{\"high\":[1,1],\"id\":\"A\",\"levels\":[" + level + "],\"low\":[0,0,0]}]"},
        {"text corner", "[{\"high\":[1,1,\"1\"],\"id\":\"A\",\"levels\":[" + level + "],\"low\":[0,0,0]}]"},
        {"float overflow", "[{\"high\":[1,1,1e39],\"id\":\"A\",\"levels\":[" + level + "],\"low\":[0,0,0]}]"},
        {"high below low", "[{" + box + "\"levels\":[" + level + "],\"low\":[0,2,0]}]"},
        {"no levels", "[{" + box + "\"levels\":[],\"low\":[0,0,0]}]"},
        {"levels out of order", "[{" + box
                + "\"levels\":[{\"bytes\":1,\"lod\":\"2\",\"vertices\":1},{\"bytes\":1,\"lod\":\"1\",\"vertices\":1}],"
                  "\"low\":[0,0,0]}]"},
        {"same value twice", "[{" + box
                + "\"levels\":[{\"bytes\":1,\"lod\":\"2\",\"vertices\":1},{\"bytes\":1,\"lod\":\"2.0\",\"vertices\":1}],"
                  "\"low\":[0,0,0]}]"},
        {"LoD 5", "[{" + box + "\"levels\":[{\"bytes\":1,\"lod\":\"5\",\"vertices\":1}],\"low\":[0,0,0]}]"},
        {"numeric LoD", "[{" + box + "\"levels\":[{\"bytes\":1,\"lod\":1,\"vertices\":1}],\"low\":[0,0,0]}]"},
        {"vertices 0", "[{" + box + "\"levels\":[{\"bytes\":1,\"lod\":\"1\",\"vertices\":0}],\"low\":[0,0,0]}]"},
        {"vertices 100001",
            "[{" + box + "\"levels\":[{\"bytes\":1,\"lod\":\"1\",\"vertices\":100001}],\"low\":[0,0,0]}]"},
        {"vertices 1.5", "[{" + box + "\"levels\":[{\"bytes\":1,\"lod\":\"1\",\"vertices\":1.5}],\"low\":[0,0,0]}]"},
        {"bytes above 1e9",
            "[{" + box + "\"levels\":[{\"bytes\":1000000001,\"lod\":\"1\",\"vertices\":1}],\"low\":[0,0,0]}]"},
        {"bytes missing", "[{" + box + "\"levels\":[{\"lod\":\"1\",\"vertices\":1}],\"low\":[0,0,0]}]"},
    };
    Catalogues catalogues;
    bool fromDisk = false;
    const Catalogue built = catalogues.cached(true, fromDisk);
    const QByteArray original = readFile(catalogues.file());

    // The limits themselves are accepted.
    catalogues.storeBody("[{" + box
        + "\"levels\":[{\"bytes\":1000000000,\"lod\":\"0\",\"vertices\":100000},{\"bytes\":1,\"lod\":\"4\","
          "\"vertices\":1}],\"low\":[0,0,0]}]");
    const Catalogue limits = catalogues.cached(true, fromDisk);
    EXPECT_TRUE(fromDisk);
    EXPECT_EQ(limits.at("A").levelStats.at("0").bytes, 1000000000u);

    for (const auto& [name, body] : bodies) {
        catalogues.storeBody(body);
        const Catalogue rebuilt = catalogues.cached(true, fromDisk);
        EXPECT_FALSE(fromDisk) << name;
        expectSameCatalogue(rebuilt, built);
        EXPECT_EQ(readFile(catalogues.file()), original) << name;
    }

    const std::vector<std::pair<const char*, std::function<QByteArray(QByteArray)>>> damages {
        {"flipped body byte", [](QByteArray b) { b[80] = static_cast<char>(b.at(80) ^ 1); return b; }},
        {"no line feed", [](QByteArray b) { b[64] = ' '; return b; }},
        {"upper-case digest", [](QByteArray b) { return b.left(64).toUpper() + b.mid(64); }},
        {"64 bytes", [](QByteArray b) { return b.left(64); }},
        {"empty", [](QByteArray) { return QByteArray(); }},
        {"too large", [](QByteArray b) { return b + QByteArray(8388609, ' '); }},
    };
    for (const auto& [name, damage] : damages) {
        writeFile(catalogues.file(), damage(original));
        catalogues.cached(true, fromDisk);
        EXPECT_FALSE(fromDisk) << name;
        EXPECT_EQ(readFile(catalogues.file()), original) << name;
    }
}

TEST(CityJsonDiskCatalog, BuildFailuresReachTheCaller)
{
    Catalogues catalogues;
    bool fromDisk = true;
    EXPECT_THROW(readCityJsonCameraCatalogCached(catalogues.source, catalogues.reference, settings(), true, {}, {}, {},
                     &fromDisk, catalogues.cache),
        std::bad_function_call);
    EXPECT_FALSE(fromDisk);
    const Thrown changed = thrownBy([&] {
        readCityJsonCameraCatalogCached(catalogues.source, catalogues.reference, settings(), true, {},
            [&] {
                touch(catalogues.source, -300);
                return Catalogue();
            },
            {}, nullptr, catalogues.cache);
    });
    EXPECT_EQ(changed.message, "City source changed during catalogue preparation");
    EXPECT_TRUE(catalogues.files().isEmpty());
    EXPECT_THROW(readCityJsonCameraCatalogCached(catalogues.dir.filePath("missing.json"), catalogues.reference,
                     settings(), true, {}, [] { return Catalogue(); }, {}, nullptr, catalogues.cache),
        std::runtime_error);
    const Thrown cancelled = thrownBy([&] {
        catalogues.cached(true, fromDisk);
        readCityJsonCameraCatalogCached(catalogues.source, catalogues.reference, settings(), true, {},
            [] { return Catalogue(); }, [] { throw std::runtime_error("stop"); }, nullptr, catalogues.cache);
    });
    EXPECT_EQ(cancelled.message, "stop");
}

TEST(CityJsonDiskCatalog, HeldLockSkipsTheWrite)
{
    Catalogues catalogues;
    QDir().mkpath(catalogues.cache);
    QProcess holder;
    holder.start(CITY_LOCK_HOLDER, {QDir(catalogues.cache).filePath("catalogue-writer.lock")});
    ASSERT_TRUE(holder.waitForReadyRead(-1));
    bool fromDisk = true;
    const Catalogue built = catalogues.cached(true, fromDisk);
    EXPECT_FALSE(fromDisk);
    EXPECT_EQ(built.size(), 2u);
    EXPECT_TRUE(catalogues.files().isEmpty());
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(-1));
    catalogues.cached(true, fromDisk);
    EXPECT_EQ(catalogues.files().size(), 1);
}

TEST(CityJsonDiskCatalog, SeventeenthCatalogueEvictsTheOldest)
{
    Catalogues catalogues;
    bool fromDisk = false;
    QStringList written;
    for (int i = 0; i < 17; ++i) {
        catalogues.reference.renderScale = 1.0 + i;
        const QStringList before = catalogues.files();
        catalogues.cached(true, fromDisk);
        for (const QString& name : catalogues.files()) {
            if (!before.contains(name))
                written.append(name);
        }
        // Distinct modification times order the eviction.
        QFile file(QDir(catalogues.cache).filePath(written.last()));
        file.open(QIODevice::ReadWrite);
        file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(i - 100), QFileDevice::FileModificationTime);
    }
    const QStringList kept = catalogues.files();
    EXPECT_EQ(kept.size(), 16);
    EXPECT_FALSE(kept.contains(written.first()));
    EXPECT_TRUE(kept.contains(written.at(1)));
}

// A source whose building "A" has LoD 1 and 2 squares in separate places,
// packaged, so that each (A, label) is one record.
struct PackagedSource {
    Catalogues catalogues;
    std::optional<CityJsonPackageIndex> index;

    PackagedSource()
    {
        buildCityJsonPackage(catalogues.source, catalogues.document, cityJsonSourceStamp(catalogues.source), {},
            catalogues.cache, {});
        index = readCityJsonPackageIndex(catalogues.source, catalogues.cache);
    }

    Catalogue catalogue(bool* fromDisk)
    {
        return cityJsonPackageCatalog(catalogues.source, *index, catalogues.reference, settings(), {},
            catalogues.cache, fromDisk);
    }
};

TEST(CityJsonDiskCatalog, PackageCatalogueMergesRecordsOfAFamily)
{
    PackagedSource packaged;
    ASSERT_TRUE(packaged.index.has_value());
    ASSERT_EQ(packaged.index->records.size(), 3);
    const Catalogue whole = buildCityJsonCameraCatalog(
        packaged.catalogues.document, packaged.catalogues.reference, settings(), {});
    const Catalogue fromPackage = buildCityJsonPackageCatalog(packaged.catalogues.source, *packaged.index,
        packaged.catalogues.reference, settings(), {}, packaged.catalogues.cache);
    ASSERT_EQ(fromPackage.size(), 2u);
    const CityJsonCatalogBounds& a = fromPackage.at("A");
    EXPECT_EQ(a.levels, (QStringList {"1", "2"}));
    EXPECT_FALSE(a.empty);
    // The union of both records' boxes is the whole family's box.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(a.low[i], whole.at("A").low[i], 1e-3) << i;
        EXPECT_NEAR(a.high[i], whole.at("A").high[i], 1e-3) << i;
    }
    EXPECT_GT(a.high[0] - a.low[0], 25.0F);
    EXPECT_EQ(a.levelStats.at("1").vertices, whole.at("A").levelStats.at("1").vertices);

    // The package's source is 4979: the second call reads the file.
    bool fromDisk = true;
    packaged.catalogue(&fromDisk);
    EXPECT_FALSE(fromDisk);
    const Catalogue again = packaged.catalogue(&fromDisk);
    EXPECT_TRUE(fromDisk);
    expectSameCatalogue(again, fromPackage);
}

TEST(CityJsonDiskCatalog, PackageLabelsOfOneValueAreAmbiguous)
{
    Catalogues catalogues;
    catalogues.document = twoFamilies({"2", "2.0"});
    writeFile(catalogues.source, bytesOf(catalogues.document.json));
    // The package writer keeps one record per label: "2" and "2.0" both.
    buildCityJsonPackage(catalogues.source, catalogues.document, cityJsonSourceStamp(catalogues.source), {},
        catalogues.cache, {});
    const auto index = readCityJsonPackageIndex(catalogues.source, catalogues.cache);
    ASSERT_TRUE(index.has_value());
    const Thrown ambiguous = thrownBy([&] {
        buildCityJsonPackageCatalog(catalogues.source, *index, catalogues.reference, settings(), {}, catalogues.cache);
    });
    EXPECT_EQ(ambiguous.message, "Ambiguous packaged LoD labels");
}

TEST(CityJsonDiskCatalog, ReplacedPackageFails)
{
    PackagedSource packaged;
    ASSERT_TRUE(packaged.index.has_value());
    CityJsonPackageIndex stale = *packaged.index;
    stale.sha256 = QByteArray(64, '0');
    const Thrown before = thrownBy([&] {
        cityJsonPackageCatalog(packaged.catalogues.source, stale, packaged.catalogues.reference, settings(), {},
            packaged.catalogues.cache, nullptr);
    });
    EXPECT_EQ(before.message, "City package changed; reopen the inspector");
    const Thrown build = thrownBy([&] {
        buildCityJsonPackageCatalog(packaged.catalogues.source, stale, packaged.catalogues.reference, settings(), {},
            packaged.catalogues.cache);
    });
    EXPECT_EQ(build.message, "City package changed; reopen the inspector");

    // Replaced while the catalogue is built: the package file goes at the
    // first cancel check after the guard.
    int calls = 0;
    const QString packagePath = cityJsonPackagePath(packaged.catalogues.source, packaged.catalogues.cache);
    const Thrown during = thrownBy([&] {
        cityJsonPackageCatalog(packaged.catalogues.source, *packaged.index, packaged.catalogues.reference, settings(),
            [&] {
                if (++calls == 3)
                    QFile::remove(packagePath);
            },
            packaged.catalogues.cache, nullptr);
    });
    EXPECT_EQ(during.message, "City package changed; reopen the inspector");
}

} // namespace
