// A CSV file whose columns none of the open options' names names is told
// which names those are; one with coordinate columns, or any other file, is
// told nothing here.
#include "formats/gdal/common/CsvCoordinateColumns.h"

#include "formats/gdal/common/GdalVectorDrivers.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using Vantrel::Formats::Common::Gdal::CsvCoordinateColumns;

TEST(CsvCoordinateColumns, TheTextNamesEveryNameTheOpenReadsCoordinatesFrom)
{
    const QString text = CsvCoordinateColumns::missingText();
    for (const char* list : {CsvCoordinateColumns::geometryNames(), CsvCoordinateColumns::longitudeNames(),
                             CsvCoordinateColumns::latitudeNames()}) {
        for (const QString& name : QString::fromLatin1(list).split(QLatin1Char(',')))
            EXPECT_TRUE(text.contains(name)) << name.toStdString();
    }
    EXPECT_EQ(QString::fromLatin1(CsvCoordinateColumns::longitudeNames()),
              QStringLiteral("x,X,lon,Lon,LON,longitude,Longitude,LONGITUDE,coordx,CoordX,POINT_X,POINT_X*"));
    EXPECT_EQ(QString::fromLatin1(CsvCoordinateColumns::latitudeNames()),
              QStringLiteral("y,Y,lat,Lat,LAT,latitude,Latitude,LATITUDE,coordy,CoordY,POINT_Y,POINT_Y*"));
    EXPECT_EQ(QString::fromLatin1(CsvCoordinateColumns::geometryNames()),
              QStringLiteral("WKT,wkt,geometry,geom,the_geom,mygeom,*geometry,*geom*"));
}

TEST(CsvCoordinateColumns, OnlyACsvFileWithoutCoordinateColumnsIsTold)
{
    Vantrel::Formats::Common::Gdal::registerGdalVectorDrivers();
    struct Case {
        const char* name;
        const char* text;
        bool told;
    };
    const Case cases[] = {
        {"latlng.csv", "name,lat,lng\na,45.5,7.25\n", true},
        {"northing.csv", "name,northing,easting\na,45.5,7.25\n", true},
        {"lonlat.csv", "name,lon,lat\na,7.25,45.5\n", false},
        {"blank.csv", "name,Longitude,Latitude\na,,\n", false},
        {"wkt.csv", "name,WKT\na,\"POINT (7 45)\"\n", false},
        {"suffix.csv", "name,POINT_X_deg,POINT_Y_deg\na,7,45\n", false},
        {"latlng.txt", "name,lat,lng\na,45.5,7.25\n", false},
        {"missing.csv", nullptr, false},
    };
    QTemporaryDir folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QDir(folder.path()).filePath(QString::fromLatin1(c.name));
        if (c.text != nullptr) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.text);
        }
        EXPECT_EQ(CsvCoordinateColumns::missingFor(path), c.told ? CsvCoordinateColumns::missingText() : QString());
    }
}
