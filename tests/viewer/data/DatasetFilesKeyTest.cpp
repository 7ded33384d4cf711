#include "viewer/data/DatasetFilesKey.h"

#include "tests/formats/gdal/support/VectorFixtures.h"
#include "tests/viewer/data/FeatureSourceTestSupport.h"
#include "tests/viewer/data/LocatorTestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

namespace Vantrel::Viewer::FeatureSources {
namespace {

using Formats::Tests::createDataset;
using Formats::Tests::FixtureFeature;
using Formats::Tests::FixtureLayer;
using Tests::datasetFilesKeyOf;

qint64 folderBytes(const QString& folder)
{
    qint64 total = 0;
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files))
        total += file.size();
    return total;
}

bool writePoints(const QString& path, const char* driver, double x)
{
    FixtureLayer layer{QFileInfo(path).completeBaseName(), wkbPoint, 4326, {}, {}, {}};
    for (int i = 0; i < 3; ++i)
        layer.features.append(FixtureFeature{QStringLiteral("POINT (%1 %2)").arg(x + i).arg(i), {}});
    return createDataset(path, QString::fromLatin1(driver), {layer});
}

bool touch(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite)
        && file.setFileTime(QFileInfo(path).lastModified().addSecs(1), QFileDevice::FileModificationTime);
}

class DatasetFilesKeyTest : public Formats::Tests::TemporaryFolderTest {
protected:
    void SetUp() override
    {
        const QDir dir(m_dir.path());
        ASSERT_TRUE(dir.mkdir(QStringLiteral("shape")) && dir.mkdir(QStringLiteral("folder"))
                    && dir.mkdir(QStringLiteral("vrt")));
        ASSERT_TRUE(writePoints(path(QStringLiteral("one.geojson")), "GeoJSON", 0));
        ASSERT_TRUE(writePoints(path(QStringLiteral("shape/roads.shp")), "ESRI Shapefile", 0));
        ASSERT_TRUE(writePoints(path(QStringLiteral("folder/a.shp")), "ESRI Shapefile", 0));
        ASSERT_TRUE(writePoints(path(QStringLiteral("folder/b.shp")), "ESRI Shapefile", 10));
        ASSERT_FALSE(Tests::writePointsVrt(path(QStringLiteral("vrt")), 3, 0, 0).isEmpty());
    }
};

TEST_F(DatasetFilesKeyTest, EveryListedFileIsKeyedOrNoKeyIsGiven)
{
    // Just the named file: its size and time in milliseconds, as caches
    // written before were keyed.
    const QString geojson = path(QStringLiteral("one.geojson"));
    const DatasetFilesKey single = datasetFilesKeyOf(geojson);
    EXPECT_TRUE(single.complete);
    EXPECT_EQ(single.size, QFileInfo(geojson).size());
    EXPECT_EQ(single.time, QFileInfo(geojson).lastModified().toMSecsSinceEpoch());
    EXPECT_EQ(single.geometryBytes, single.size);

    // Several files (.shp, .shx, .dbf, .prj; all Shapefiles of a folder):
    // the sum of their sizes.
    for (const char* name : {"shape/roads.shp", "folder"}) {
        SCOPED_TRACE(name);
        const QString dataset = path(QString::fromLatin1(name));
        const DatasetFilesKey key = datasetFilesKeyOf(dataset);
        EXPECT_TRUE(key.complete);
        const QFileInfo info(dataset);
        EXPECT_EQ(key.size, folderBytes(info.isDir() ? dataset : info.path()));
        EXPECT_EQ(datasetFilesKeyOf(dataset).time, key.time);
    }
    // Only the .shp files hold geometries; the files beside them do not count.
    EXPECT_EQ(datasetFilesKeyOf(path(QStringLiteral("shape/roads.shp"))).geometryBytes,
              QFileInfo(path(QStringLiteral("shape/roads.shp"))).size());
    EXPECT_EQ(datasetFilesKeyOf(path(QStringLiteral("folder"))).geometryBytes,
              QFileInfo(path(QStringLiteral("folder/a.shp"))).size()
                  + QFileInfo(path(QStringLiteral("folder/b.shp"))).size());

    // An OGR VRT, and no dataset at all: no key.
    EXPECT_FALSE(datasetFilesKeyOf(path(QStringLiteral("vrt/points.vrt"))).complete);
    EXPECT_FALSE(DatasetFilesKey::of(nullptr, geojson).complete);
}

TEST_F(DatasetFilesKeyTest, AnyChangedAddedOrRemovedFileChangesTheKey)
{
    const QString shape = path(QStringLiteral("shape/roads.shp"));
    const QString folder = path(QStringLiteral("folder"));
    const struct {
        const char* name;
        QString dataset;
        std::function<bool()> change;
    } cases[] = {
        {"companion touched", shape, [&] { return touch(path(QStringLiteral("shape/roads.dbf"))); }},
        {"file of the folder touched", folder, [&] { return touch(path(QStringLiteral("folder/b.shx"))); }},
        {"Shapefile added to the folder", folder,
         [&] { return writePoints(path(QStringLiteral("folder/c.shp")), "ESRI Shapefile", 20); }},
        {"Shapefile removed from the folder", folder,
         [&] {
             bool removed = true;
             for (const char* suffix : {"shp", "shx", "dbf", "prj"})
                 removed = QFile::remove(path(QStringLiteral("folder/a.") + QLatin1String(suffix))) && removed;
             return removed;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DatasetFilesKey before = datasetFilesKeyOf(c.dataset);
        ASSERT_TRUE(before.complete);
        ASSERT_TRUE(c.change());
        const DatasetFilesKey after = datasetFilesKeyOf(c.dataset);
        EXPECT_TRUE(after.complete);
        EXPECT_TRUE(after.size != before.size || after.time != before.time);
    }
}

} // namespace
} // namespace Vantrel::Viewer::FeatureSources
