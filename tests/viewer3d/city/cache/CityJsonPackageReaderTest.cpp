#include "viewer3d/city/CityJsonObjectScope.h"
#include "viewer3d/city/CityJsonPackageReader.h"
#include "viewer3d/city/CityJsonPackageWriter.h"
#include "viewer3d/city/CityJsonSourceStamp.h"

#include "CityPackageFixtures.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Vantrel3D;
using namespace Vantrel3DTest;

namespace {

QJsonObject ringGeometry(const QJsonValue& lod, const QJsonArray& boundaries)
{
    return QJsonObject {{"type", "MultiSurface"}, {"lod", lod}, {"boundaries", boundaries}};
}

// MultiSurface boundaries of one triangle, built step by step so that no
// braced copy collapses a level.
QJsonArray triangle(int a, int b, int c)
{
    QJsonArray surface;
    surface.append(QJsonArray {a, b, c});
    QJsonArray boundaries;
    boundaries.append(surface);
    return boundaries;
}

// A building "b" with parts "leaf" and "p1" at LoD 1 and 2, and a building
// "z" at LoD 2 that shares three corners with "b".
QJsonObject familyRoot()
{
    const QJsonObject objects {
        {"b", QJsonObject {{"type", "Building"}, {"children", QJsonArray {"p1", "leaf"}},
                  {"geometry", QJsonArray {ringGeometry(1, triangle(0, 1, 2)),
                                   ringGeometry("2", triangle(0, 1, 3))}}}},
        {"p1", QJsonObject {{"type", "BuildingPart"}, {"parents", QJsonArray {"b"}},
                   {"geometry", QJsonArray {ringGeometry("2", triangle(4, 5, 6)),
                                    ringGeometry(1, triangle(4, 5, 7))}}}},
        {"leaf", QJsonObject {{"type", "BuildingPart"}, {"parents", QJsonArray {"b"}},
                     {"geometry", QJsonArray {QJsonValue(ringGeometry("2", triangle(6, 5, 4)))}}}},
        {"z", QJsonObject {{"type", "Building"},
                  {"geometry", QJsonArray {QJsonValue(ringGeometry("2", triangle(0, 2, 3)))}}}}};
    return cityJsonRoot(objects, unitCubeVertices());
}

struct Package {
    QTemporaryDir dir;
    QString path;
    QString cache;
    CityJsonDocument document;
    QByteArray stamp;

    explicit Package(const QJsonObject& root)
    {
        path = dir.filePath("source.city.json");
        cache = dir.filePath("cache");
        const QByteArray bytes = bytesOf(root);
        writeFile(path, bytes);
        document = readCityJson(bytes, {}, {100000, 1000000});
        stamp = cityJsonSourceStamp(path);
    }

    void build() { buildCityJsonPackage(path, document, stamp, {}, cache, {}); }
    QString packagePath() const { return cityJsonPackagePath(path, cache); }
    void replace(const QByteArray& bytes) const
    {
        QDir().mkpath(cache);
        writeFile(packagePath(), bytes);
    }
    std::optional<CityJsonDocument> read(const QJsonObject& families) const
    {
        return readCityJsonPackage(path, families, {}, cache);
    }
};

void expectSameObjectsAndVertices(const CityJsonDocument& actual, const CityJsonDocument& expected)
{
    EXPECT_EQ(actual.json.value("CityObjects"), expected.json.value("CityObjects"));
    ASSERT_EQ(actual.vertices.size(), expected.vertices.size());
    for (std::size_t i = 0; i < actual.vertices.size(); ++i) {
        EXPECT_EQ(actual.vertices[i].x, expected.vertices[i].x) << i;
        EXPECT_EQ(actual.vertices[i].y, expected.vertices[i].y) << i;
        EXPECT_EQ(actual.vertices[i].z, expected.vertices[i].z) << i;
    }
}

TEST(CityJsonPackageReader, EveryFamilyMergedEqualsTheResidentScope)
{
    Package package(familyRoot());
    package.build();
    const auto index = readCityJsonPackageIndex(package.path, package.cache);
    ASSERT_TRUE(index.has_value());
    EXPECT_EQ(index->records.size(), 3);
    EXPECT_EQ(index->sha256.size(), 64);
    for (const QJsonObject& families :
        {QJsonObject {{"b", "2"}, {"z", "2"}}, QJsonObject {{"b", "1"}}, QJsonObject {{"z", "2"}}}) {
        const auto merged = package.read(families);
        ASSERT_TRUE(merged.has_value());
        const CityJsonDocument scoped = cityJsonObjectScope(package.document, {}, {}, false, {}, families, nullptr);
        expectSameObjectsAndVertices(*merged, scoped);
        EXPECT_FALSE(merged->json.contains("vertices"));
    }
    // The shared corners 0 and 3 of "b" and "z" appear once.
    EXPECT_EQ(package.read({{"b", "2"}, {"z", "2"}})->vertices.size(), 7u);
}

TEST(CityJsonPackageReader, RowOfBuildingsRoundTrip)
{
    Package package(buildingRow(12, {"1", "2.2"}));
    package.build();
    QJsonObject families;
    for (int b = 0; b < 12; ++b)
        families.insert(QString::asprintf("B%03d", b), b % 2 ? "1" : "2.2");
    CityJsonPackageReader reader(package.path, package.cache, {});
    ASSERT_TRUE(reader.packageIndex().has_value());
    const auto merged = reader.read(families, {});
    ASSERT_TRUE(merged.has_value());
    expectSameObjectsAndVertices(
        *merged, cityJsonObjectScope(package.document, {}, {}, false, {}, families, nullptr));
    // A reader serves several reads.
    EXPECT_TRUE(reader.read({{"B003", "2.2"}}, {}).has_value());
}

TEST(CityJsonPackageReader, MalformedPackagesGiveNoIndex)
{
    Package package(familyRoot());
    package.build();
    const QByteArray good = readFile(package.packagePath());
    const qint64 manifestLength = good.right(16).toLongLong(nullptr, 16);
    const qint64 manifestOffset = good.size() - 80 - manifestLength;

    struct Case {
        const char* name;
        QByteArray bytes;
    };
    QByteArray wrongMagic = good;
    wrongMagic[6] = '2';
    QByteArray flippedManifest = good;
    flippedManifest[manifestOffset + 5] = static_cast<char>(flippedManifest[manifestOffset + 5] ^ 1);
    const QByteArray body = good.left(good.size() - 16);
    QByteArray upperDigest = good;
    for (qint64 i = good.size() - 80; i < good.size() - 16; ++i)
        upperDigest[i] = static_cast<char>(QChar::toUpper(static_cast<char32_t>(upperDigest[i])));
    const std::vector<Case> cases {
        {"87 bytes", QByteArray("VRPACK1\n") + QByteArray(79, '0')},
        {"wrong magic", wrongMagic},
        {"length 0", body + "0000000000000000"},
        {"length 1048577", body + "0000000000100001"},
        {"flipped manifest", flippedManifest},
        {"upper-case digest", upperDigest},
        {"numeric offsets", packageBytes({{"z", "2", "{}"}}, package.stamp, true)},
        {"other stamp", packageBytes({{"z", "2", "{}"}}, package.stamp + " ")},
        {"no records", packageBytes({}, package.stamp)},
        {"repeated pair", packageBytes({{"z", "2", "{}"}, {"z", "2", "{}"}}, package.stamp)},
        {"empty id", packageBytes({{"", "2", "{}"}}, package.stamp)},
    };
    for (const Case& item : cases) {
        package.replace(item.bytes);
        EXPECT_FALSE(readCityJsonPackageIndex(package.path, package.cache).has_value()) << item.name;
        EXPECT_FALSE(package.read({{"z", "2"}}).has_value()) << item.name;
    }
    package.replace(packageBytes({{"z", "2", "{}"}}, package.stamp));
    EXPECT_TRUE(readCityJsonPackageIndex(package.path, package.cache).has_value());
}

TEST(CityJsonPackageReader, OversizedSparsePackageGivesNoIndex)
{
    Package package(familyRoot());
    package.build();
    QFile file(package.packagePath());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(268435457));
    file.close();
    EXPECT_FALSE(readCityJsonPackageIndex(package.path, package.cache).has_value());
}

TEST(CityJsonPackageReader, FlippedRecordByteFailsOnlyItsReads)
{
    Package package(familyRoot());
    package.build();
    QByteArray bytes = readFile(package.packagePath());
    bytes[10] = static_cast<char>(bytes[10] ^ 1); // inside the first record, "b" at LoD 1
    package.replace(bytes);
    EXPECT_TRUE(readCityJsonPackageIndex(package.path, package.cache).has_value());
    EXPECT_FALSE(package.read({{"b", "1"}}).has_value());
    EXPECT_TRUE(package.read({{"z", "2"}}).has_value());
}

TEST(CityJsonPackageReader, TouchedOrDeletedSource)
{
    Package package(familyRoot());
    package.build();
    const QString before = package.packagePath();
    CityJsonPackageReader reader(package.path, package.cache, {});
    touch(package.path, -600);
    EXPECT_NE(package.packagePath(), before);
    EXPECT_FALSE(readCityJsonPackageIndex(package.path, package.cache).has_value());
    EXPECT_FALSE(reader.read({{"z", "2"}}, {}).has_value());
    // Under the old name the package no longer matches the source either.
    QFile::copy(before, package.packagePath());
    EXPECT_FALSE(readCityJsonPackageIndex(package.path, package.cache).has_value());

    QFile::remove(package.path);
    EXPECT_EQ(thrownBy([&] { package.read({{"z", "2"}}); }).message,
        "CityJSON source missing or exceeds 64 MiB input limit");
    EXPECT_EQ(thrownBy([&] { readCityJsonPackageIndex(package.path, package.cache); }).kind, "runtime_error");
}

TEST(CityJsonPackageReader, RequestsOutsideThePackage)
{
    Package package(familyRoot());
    package.build();
    EXPECT_FALSE(package.read({{"b", "3"}}).has_value());
    EXPECT_FALSE(package.read({{"b", 2}}).has_value());
    EXPECT_FALSE(package.read({}).has_value());
    QJsonObject many;
    for (int i = 0; i < 33; ++i)
        many.insert(QString::number(i), "2");
    many.insert("b", "2");
    EXPECT_FALSE(package.read(many).has_value());
    // No package at all: no result, nothing created.
    QDir(package.cache).removeRecursively();
    EXPECT_FALSE(package.read({{"b", "2"}}).has_value());
    EXPECT_FALSE(QDir(package.cache).exists());
}

QJsonObject recordDocument(const QJsonObject& objects, const QJsonArray& vertices)
{
    return cityJsonRoot(objects, vertices);
}

TEST(CityJsonPackageReader, MergeConflicts)
{
    Package package(familyRoot());
    const QJsonArray corners {QJsonArray {0, 0, 0}, QJsonArray {1, 0, 0}, QJsonArray {1, 1, 0}};
    const auto oneObject = [](const QString& id, const QJsonArray& boundaries) {
        return QJsonObject {{id, QJsonObject {{"type", "Building"}, {"geometry", QJsonArray {QJsonValue(ringGeometry("2", boundaries))}}}}};
    };
    const QJsonArray filled = triangle(0, 1, 2);
    const QByteArray first = recordBytes(recordDocument(oneObject("x", filled), corners), {0, 1, 2});
    const QByteArray second = recordBytes(recordDocument(oneObject("x", filled), corners), {3, 4, 5});
    package.replace(packageBytes({{"a", "2", first}, {"c", "2", second}}, package.stamp));
    EXPECT_TRUE(package.read({{"a", "2"}}).has_value());
    EXPECT_FALSE(package.read({{"a", "2"}, {"c", "2"}}).has_value()) << "two records fill one geometry slot";

    QJsonArray moved = corners;
    moved.replace(2, QJsonArray {1, 1, 1e-9});
    const QByteArray shared = recordBytes(recordDocument(oneObject("y", filled), moved), {0, 1, 2});
    package.replace(packageBytes({{"a", "2", first}, {"c", "2", shared}}, package.stamp));
    EXPECT_FALSE(package.read({{"a", "2"}, {"c", "2"}}).has_value()) << "a shared vertex differs";

    const QByteArray sameShared = recordBytes(recordDocument(oneObject("y", filled), corners), {0, 1, 2});
    package.replace(packageBytes({{"a", "2", first}, {"c", "2", sameShared}}, package.stamp));
    const auto merged = package.read({{"a", "2"}, {"c", "2"}});
    ASSERT_TRUE(merged.has_value());
    EXPECT_EQ(merged->vertices.size(), 3u);

    QJsonValue deep = QJsonArray {0, 1, 2};
    for (int level = 0; level < 9; ++level)
        deep = QJsonArray {QJsonValue(deep)};
    QJsonObject deepRoot = recordDocument(oneObject("x", filled), corners);
    QJsonObject objects = deepRoot.value("CityObjects").toObject();
    objects.insert("x", QJsonObject {{"type", "Building"},
                            {"geometry", QJsonArray {QJsonValue(QJsonObject {{"type", "MultiSurface"}, {"lod", "2"}, {"boundaries", deep}})}}});
    deepRoot.insert("CityObjects", objects);
    package.replace(packageBytes({{"a", "2", recordBytes(deepRoot, {0, 1, 2})}}, package.stamp));
    EXPECT_FALSE(package.read({{"a", "2"}}).has_value()) << "nesting 10";

    for (const QJsonArray& indices : {QJsonArray {0, 1}, QJsonArray {0, 1, -1}, QJsonArray {0, 1, 0.5},
             QJsonArray {0, 1, "2"}, QJsonArray {0, 1, 9007199254740992.0}}) {
        package.replace(packageBytes({{"a", "2", recordBytes(recordDocument(oneObject("x", filled), corners), indices)}},
            package.stamp));
        EXPECT_FALSE(package.read({{"a", "2"}}).has_value()) << QJsonDocument(indices).toJson().constData();
    }
    package.replace(packageBytes({{"a", "2", "[]"}, {"c", "2", "{\"document\":[]}"}}, package.stamp));
    EXPECT_FALSE(package.read({{"a", "2"}}).has_value());
    EXPECT_FALSE(package.read({{"c", "2"}}).has_value());
}

TEST(CityJsonPackageReader, CancelPassesThrough)
{
    Package package(familyRoot());
    package.build();
    CityJsonPackageReader reader(package.path, package.cache, {});
    const auto stop = [] { throw std::logic_error("stopped"); };
    EXPECT_THROW(reader.read({{"b", "2"}}, stop), std::logic_error);
}

} // namespace
