#include "viewer3d/scene/VectorReprojection.h"

#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"
#include "formats/gdal/common/GdalVectorReader.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Vantrel::Core::Shapes::GisShapePoint;
using Vantrel::Core::Shapes::GisShapePolygon;
using Vantrel::Core::Shapes::GisShapePolyline;

// Roads (one of two parts) and building rings in UTM 33N metres.
const char* const kVectorReprojectionGeoJson = R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"kind":"line"},"geometry":{"type":"LineString","coordinates":
[[500100.25,5500200.5],[500350.75,5500410.125],[501000,5499800]]}},
{"type":"Feature","properties":{"kind":"line"},"geometry":{"type":"MultiLineString","coordinates":
[[[499000,5501000],[499010.5,5501020.25]],[[498000.125,5502000],[498100,5502100]]]}},
{"type":"Feature","properties":{"kind":"area"},"geometry":{"type":"Polygon","coordinates":
[[[500500,5500500],[500520,5500500],[500520,5500515],[500500,5500515],[500500,5500500]]]}}]})";

bool vectorReprojectionRun(const QString& program, const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return false;
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

std::string vectorReprojectionError(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no error";
}

// Every coordinate pair of the polylines and polygons, in reading order.
std::vector<GisShapePoint> vectorReprojectionPoints(const GdalVectorOpenResult& dataset)
{
    std::vector<GisShapePoint> points;
    for (const auto& shape : dataset.shapes) {
        if (const auto* line = dynamic_cast<const GisShapePolyline*>(shape.get())) {
            for (const auto& part : line->parts())
                points.insert(points.end(), part.begin(), part.end());
        } else if (const auto* polygon = dynamic_cast<const GisShapePolygon*>(shape.get())) {
            for (const auto& ring : polygon->parts())
                points.insert(points.end(), ring.begin(), ring.end());
        }
    }
    return points;
}

class VectorReprojectionTest : public ::testing::Test {
protected:
    QString file(const QString& name) const { return folder.filePath(name); }
    // A Shapefile of the lines or of the areas in `crs`, with a ".prj"
    // written by ogr2ogr.
    QString shapefile(const QString& name, const QString& crs, const char* kind = "line")
    {
        const QString source = file(QStringLiteral("source.geojson"));
        QFile json(source);
        EXPECT_TRUE(json.open(QIODevice::WriteOnly));
        json.write(kVectorReprojectionGeoJson);
        json.close();
        const QString path = file(name);
        EXPECT_TRUE(vectorReprojectionRun(QStringLiteral("ogr2ogr"),
                                          {QStringLiteral("-s_srs"), QStringLiteral("EPSG:32633"),
                                           QStringLiteral("-t_srs"), crs, QStringLiteral("-where"),
                                           QStringLiteral("kind = '%1'").arg(QLatin1String(kind)), path, source}))
            << name.toStdString();
        return path;
    }
    QTemporaryDir folder;
};

} // namespace

TEST_F(VectorReprojectionTest, MatchesOgr2ogrOutputWithinANanodegree)
{
  for (const char* kind : {"line", "area"}) {
    // Two dots in the name: the projection file is "<kind>.b.prj".
    const QString path = shapefile(QStringLiteral("%1.b.shp").arg(QLatin1String(kind)),
                                   QStringLiteral("EPSG:32633"), kind);
    ASSERT_TRUE(QFile::exists(file(QStringLiteral("%1.b.prj").arg(QLatin1String(kind)))));
    GdalVectorOpenResult dataset = Vantrel::Formats::Common::Gdal::readVectorDataset(path, {});
    ASSERT_FALSE(dataset.shapes.empty());
    Vantrel3D::reprojectToWgs84(path, dataset);
    const std::vector<GisShapePoint> ours = vectorReprojectionPoints(dataset);

    const QString wgs = file(QStringLiteral("wgs-%1.shp").arg(QLatin1String(kind)));
    ASSERT_TRUE(vectorReprojectionRun(QStringLiteral("ogr2ogr"), {QStringLiteral("-t_srs"),
                                                                  QStringLiteral("EPSG:4326"), wgs, path}));
    QByteArray listing;
    ASSERT_TRUE(vectorReprojectionRun(QStringLiteral("ogrinfo"), {QStringLiteral("-al"), QStringLiteral("-q"), wgs},
                                      &listing));
    std::vector<double> numbers;
    const QRegularExpression geometry(QStringLiteral("^\\s*(MULTI)?(LINESTRING|POLYGON|POINT)\\s*(.*)$"),
                                      QRegularExpression::MultilineOption);
    const QRegularExpression number(QStringLiteral("-?\\d+(\\.\\d+)?(e[-+]?\\d+)?"));
    for (auto match = geometry.globalMatch(QString::fromUtf8(listing)); match.hasNext();) {
        const auto line = match.next();
        if (line.captured(2) == QLatin1String("POINT"))
            continue;
        for (auto value = number.globalMatch(line.captured(3)); value.hasNext();)
            numbers.push_back(value.next().captured(0).toDouble());
    }
    ASSERT_EQ(numbers.size(), ours.size() * 2);
    ASSERT_EQ(ours.size(), std::strcmp(kind, "line") == 0 ? 7u : 5u);
    for (std::size_t i = 0; i < ours.size(); ++i) {
        EXPECT_NEAR(ours[i].x(), numbers[2 * i], 1e-9) << kind << i;
        EXPECT_NEAR(ours[i].y(), numbers[2 * i + 1], 1e-9) << kind << i;
    }
    EXPECT_NEAR(ours[0].x(), 15.0, 0.1);
    EXPECT_NEAR(ours[0].y(), 49.65, 0.1);
  }
}

TEST_F(VectorReprojectionTest, Wgs84ProjectionChangesNothing)
{
    const QString path = shapefile(QStringLiteral("roads.shp"), QStringLiteral("EPSG:4326"));
    GdalVectorOpenResult dataset = Vantrel::Formats::Common::Gdal::readVectorDataset(path, {});
    const std::vector<GisShapePoint> before = vectorReprojectionPoints(dataset);
    Vantrel3D::reprojectToWgs84(path, dataset);
    const std::vector<GisShapePoint> after = vectorReprojectionPoints(dataset);
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(before[i].x(), after[i].x());
        EXPECT_EQ(before[i].y(), after[i].y());
    }
}

TEST_F(VectorReprojectionTest, ProjectionFileRefusals)
{
    const QString path = shapefile(QStringLiteral("a.b.shp"), QStringLiteral("EPSG:32633"));
    GdalVectorOpenResult dataset = Vantrel::Formats::Common::Gdal::readVectorDataset(path, {});

    // Only the complete base name counts: "a.prj" is not "a.b.prj".
    ASSERT_TRUE(QFile::rename(file(QStringLiteral("a.b.prj")), file(QStringLiteral("a.prj"))));
    EXPECT_EQ(vectorReprojectionError([&] { Vantrel3D::reprojectToWgs84(path, dataset); }),
              (path + QStringLiteral(": missing .prj file.")).toStdString());

    QFile garbage(file(QStringLiteral("a.b.prj")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("NOT A COORDINATE SYSTEM");
    garbage.close();
    EXPECT_EQ(vectorReprojectionError([&] { Vantrel3D::reprojectToWgs84(path, dataset); }),
              (path + QStringLiteral(": unrecognized coordinate system.")).toStdString());
}

TEST_F(VectorReprojectionTest, FailedPointStopsWithEarlierPointsTransformed)
{
    const QString path = file(QStringLiteral("made.shp"));
    QFile prj(file(QStringLiteral("made.prj")));
    ASSERT_TRUE(prj.open(QIODevice::WriteOnly));
    QByteArray wkt;
    ASSERT_TRUE(vectorReprojectionRun(QStringLiteral("gdalsrsinfo"), {QStringLiteral("-o"), QStringLiteral("wkt1"),
                                                                      QStringLiteral("EPSG:32633")},
                                      &wkt));
    prj.write(wkt.trimmed());
    prj.close();

    GdalVectorOpenResult dataset;
    auto line = std::make_unique<GisShapePolyline>();
    line->parts().append(QList<GisShapePoint>{GisShapePoint(500000.0, 5500000.0),
                                              GisShapePoint(std::nan(""), 5500000.0),
                                              GisShapePoint(500100.0, 5500000.0)});
    auto post = std::make_unique<GisShapePoint>(500000.0, 5500000.0);
    dataset.shapes.push_back(std::move(post));
    dataset.shapes.push_back(std::move(line));
    EXPECT_EQ(vectorReprojectionError([&] { Vantrel3D::reprojectToWgs84(path, dataset); }),
              (path + QStringLiteral(": coordinate transformation failed.")).toStdString());
    const auto* point = static_cast<const GisShapePoint*>(dataset.shapes[0].get());
    EXPECT_EQ(point->x(), 500000.0);
    const auto& part = static_cast<const GisShapePolyline*>(dataset.shapes[1].get())->parts().at(0);
    EXPECT_NEAR(part[0].x(), 15.0, 0.01);
    EXPECT_TRUE(std::isnan(part[1].x()));
    EXPECT_EQ(part[2].x(), 500100.0);
}
