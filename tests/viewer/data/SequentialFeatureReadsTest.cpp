#include "tests/viewer/data/FeatureSourceTestSupport.h"
#include "viewer/data/GdalShapefileFeatureSource.h"
#include "viewer/data/SequentialFeatureReads.h"

#include <QDir>
#include <QTemporaryDir>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace Vantrel::Viewer::FeatureSources {
namespace {

using Core::Shapes::GisExtent;
using Core::Spatial::SpatialIndexType;

constexpr int kPoints = 6000;

// Points with a name and a number; the deleted ones leave FID gaps, one of
// them longer than the read-through gap.
bool writePoints(const QString& path, const char* driverName)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName);
    if (driver == nullptr)
        return false;
    GDALDatasetUniquePtr dataset(driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!dataset)
        return false;
    OGRLayer* layer = dataset->CreateLayer("points", nullptr, wkbPoint, nullptr);
    if (layer == nullptr)
        return false;
    OGRFieldDefn name("name", OFTString);
    OGRFieldDefn value("value", OFTInteger);
    if (layer->CreateField(&name) != OGRERR_NONE || layer->CreateField(&value) != OGRERR_NONE)
        return false;
    if (layer->StartTransaction() != OGRERR_NONE)
        return false;
    for (int i = 0; i < kPoints; ++i) {
        OGRFeature feature(layer->GetLayerDefn());
        feature.SetField("name", QStringLiteral("p%1").arg(i).toUtf8().constData());
        feature.SetField("value", i * 7 % 1000);
        OGRPoint point(100.0 + (i % 97) * 0.5, 40.0 + (i / 97) * 0.25);
        feature.SetGeometry(&point);
        if (layer->CreateFeature(&feature) != OGRERR_NONE)
            return false;
    }
    if (layer->CommitTransaction() != OGRERR_NONE)
        return false;
    // GeoPackage FIDs start at 1, a shapefile's at 0.
    const GIntBig first = std::strcmp(driverName, "GPKG") == 0 ? 1 : 0;
    std::vector<GIntBig> deleted{first + kPoints - 1};
    for (GIntBig fid = first + 3; fid < first + 9; ++fid)
        deleted.push_back(fid);
    for (GIntBig fid = first + 700; fid < first + 5200; ++fid)
        deleted.push_back(fid);
    for (const GIntBig fid : deleted) {
        if (layer->DeleteFeature(fid) != OGRERR_NONE)
            return false;
    }
    return true;
}

// Everything a reader sees of one record.
QString recordText(const GdalShapefileFeatureSource& source, int recordId)
{
    GisFeatureGeometry geometry;
    const bool ok = source.readGeometry(recordId, geometry);
    QString text = QStringLiteral("%1:%2:%3:%4,%5,%6,%7:")
                       .arg(recordId)
                       .arg(int(ok))
                       .arg(int(geometry.shapeType))
                       .arg(geometry.extent.xMin(), 0, 'g', 17)
                       .arg(geometry.extent.yMin(), 0, 'g', 17)
                       .arg(geometry.extent.xMax(), 0, 'g', 17)
                       .arg(geometry.extent.yMax(), 0, 'g', 17);
    for (const int start : geometry.partStarts)
        text += QString::number(start) + QLatin1Char('/');
    for (const auto& point : geometry.points)
        text += QStringLiteral("(%1 %2)").arg(point.x(), 0, 'g', 17).arg(point.y(), 0, 'g', 17);
    const QHash<QString, QVariant> row = source.attributes(recordId);
    QStringList keys = row.keys();
    keys.sort();
    for (const QString& key : keys)
        text += QLatin1Char(';') + key + QLatin1Char('=') + row.value(key).toString();
    return text;
}

// Whole scans, a filtered query, cursor pages and reads out of order, as one transcript.
QStringList transcript(const QString& path, bool withLocators, bool sequential)
{
    GdalShapefileFeatureSource source(path, SpatialIndexType::RTree, withLocators, nullptr, nullptr, nullptr, -1);
    FeatureSources::SequentialReads::setEnabled(sequential);
    QStringList lines;
    if (!source.open())
        return {QStringLiteral("not open")};
    const Tests::LogCapture log;
    const QList<int> all = source.query(GisExtent());
    lines.append(QStringLiteral("all=%1").arg(all.size()));
    for (const int id : all)
        lines.append(recordText(source, id));
    const QList<int> window = source.query(GisExtent(110.0, 41.0, 130.0, 45.0));
    lines.append(QStringLiteral("window=%1").arg(window.size()));
    for (const int id : window)
        lines.append(recordText(source, id));
    if (auto cursor = source.queryCursor(GisFeatureRequest{})) {
        for (int pageIndex = 0; pageIndex < 100; ++pageIndex) {
            const auto page = cursor->readPage(333, 1000, {});
            lines.append(QStringLiteral("page=%1;scanned=%2").arg(page.recordIds.size()).arg(page.scanned));
            for (const int id : page.recordIds)
                lines.append(recordText(source, id));
            if (page.exhausted || !page.valid)
                break;
        }
    }
    // Descending, repeated and missing ids break every run.
    for (const int id : {40, 39, 39, 5, 6, 4, 9, 10, 800, 801, 5999, 6000, 100000})
        lines.append(recordText(source, id));
    // Without the timestamp, sequence number and thread columns.
    for (const QString& line : log.newLines()) {
        QStringList columns = line.split(QLatin1Char('\t'));
        if (columns.size() >= 9)
            columns = columns.mid(2, 4) + columns.mid(7);
        lines.append(QStringLiteral("event:") + columns.join(QLatin1Char('\t')));
    }
    return lines;
}

TEST(GdalShapefileFeatureSourceReadRun, ReadsInARunAreTheReadsOutsideIt)
{
    QTemporaryDir dir;
    for (const char* driver : {"GPKG", "ESRI Shapefile"}) {
        const QString path = QDir(dir.path()).filePath(std::strcmp(driver, "GPKG") == 0 ? QStringLiteral("points.gpkg")
                                                                                        : QStringLiteral("points.shp"));
        ASSERT_TRUE(writePoints(path, driver));
        for (const bool withLocators : {false, true}) {
            GdalShapefileFeatureSource source(path, SpatialIndexType::RTree, withLocators, nullptr, nullptr, nullptr,
                                              -1);
            ASSERT_TRUE(source.open());
            // Runs, jumps, repeats and a missing id.
            const std::vector<int> ids{1, 2, 10, 11, 800, 5999, 40, 39, 39, 6000};
            QStringList outside;
            for (const int id : ids)
                outside.append(recordText(source, id));
            QStringList inside;
            {
                const GdalShapefileFeatureSource::ReadRun run(source);
                const GdalShapefileFeatureSource::ReadRun nested(source);
                for (const int id : ids)
                    inside.append(recordText(source, id));
            }
            QStringList after;
            for (const int id : ids)
                after.append(recordText(source, id));
            EXPECT_EQ(inside, outside) << driver << withLocators;
            EXPECT_EQ(after, outside) << driver << withLocators;
        }
    }
}

struct Case {
    const char* driver;
    const char* file;
    bool withLocators;
};

class SequentialFeatureReadsTest : public ::testing::TestWithParam<Case> {};

TEST_P(SequentialFeatureReadsTest, SequentialReadsGiveWhatReadsByIdGave)
{
    const Case c = GetParam();
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QString::fromLatin1(c.file));
    ASSERT_TRUE(writePoints(path, c.driver));
    // Spends the shared read-event budget, so that both transcripts see the same events.
    transcript(path, c.withLocators, false);
    const QStringList byId = transcript(path, c.withLocators, false);
    const QStringList sequential = transcript(path, c.withLocators, true);
    ASSERT_GT(byId.size(), 1000);
    ASSERT_EQ(byId.size(), sequential.size());
    for (qsizetype i = 0; i < byId.size(); ++i)
        ASSERT_EQ(byId.at(i), sequential.at(i)) << "line " << i;
}

INSTANTIATE_TEST_SUITE_P(Drivers, SequentialFeatureReadsTest,
                         ::testing::Values(Case{"GPKG", "points.gpkg", false}, Case{"GPKG", "points.gpkg", true},
                                           Case{"ESRI Shapefile", "points.shp", false},
                                           Case{"ESRI Shapefile", "points.shp", true}));

} // namespace
} // namespace Vantrel::Viewer::FeatureSources
