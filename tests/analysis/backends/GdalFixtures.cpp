#include "GdalFixtures.h"

#include "../support/AnalysisTestSupport.h"

#include <QFile>
#include <QStringList>

namespace Vantrel::Analysis::Testing {

namespace {

const char* placesJson = R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"name":"Alpha","pop":100,"ratio":0.5,"big":5000000000},
 "geometry":{"type":"Polygon","coordinates":[[[0,0],[10,0],[10,10],[0,10],[0,0]]]}},
{"type":"Feature","properties":{"name":"Bravo","pop":null,"ratio":1.5,"big":1},
 "geometry":{"type":"Polygon","coordinates":[[[20,20],[30,20],[30,30],[20,30],[20,20]]]}},
{"type":"Feature","properties":{"name":"Charlie","pop":3,"ratio":2.5,"big":2},"geometry":null},
{"type":"Feature","properties":{"name":"Delta","pop":4,"ratio":3.5,"big":3},
 "geometry":{"type":"Polygon","coordinates":[[[40,0],[50,10],[50,0],[40,10],[40,0]]]}},
{"type":"Feature","properties":{"name":"Echo","pop":5,"ratio":4.5,"big":4},
 "geometry":{"type":"Polygon","coordinates":[[[5,5],[15,5],[15,15],[5,15],[5,5]]]}}
]})";

const char* multiPointJson = R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"name":"m"},"geometry":{"type":"MultiPoint","coordinates":[[1,1],[2,2]]}}]})";

void writeFile(const QString& path, const char* text)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
}

} // namespace

GdalFixtures::GdalFixtures()
{
    writeFile(placesGeoJson(), placesJson);
    writeFile(path(QStringLiteral("multipoint.geojson")), multiPointJson);
    const QString ogr2ogr = QStringLiteral("ogr2ogr");
    runTool(ogr2ogr, {QStringLiteral("-f"), QStringLiteral("GPKG"), placesGpkg(), placesGeoJson(),
                      QStringLiteral("-nln"), QStringLiteral("places")});
    runTool(ogr2ogr, {QStringLiteral("-f"), QStringLiteral("ESRI Shapefile"), placesShp(), placesGeoJson()});
    runTool(ogr2ogr, {QStringLiteral("-f"), QStringLiteral("ESRI Shapefile"), noCrsShp(), placesGeoJson()});
    QFile::remove(path(QStringLiteral("nocrs.prj")));
    runTool(ogr2ogr, {QStringLiteral("-f"), QStringLiteral("GPKG"), multiPointGpkg(),
                      path(QStringLiteral("multipoint.geojson"))});
    runTool(ogr2ogr, {QStringLiteral("-f"), QStringLiteral("GPKG"), emptyGpkg(), placesGeoJson(),
                      QStringLiteral("-where"), QStringLiteral("pop > 1000")});
}

QString ogrToGeoJson(const QString& source, const QStringList& arguments, const QString& target)
{
    QStringList all = {QStringLiteral("-f"), QStringLiteral("GeoJSON"), target, source};
    all += arguments;
    runTool(QStringLiteral("ogr2ogr"), all);
    QFile file(target);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

} // namespace Vantrel::Analysis::Testing
