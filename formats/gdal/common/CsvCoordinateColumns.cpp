#include "formats/gdal/common/CsvCoordinateColumns.h"

#include <QFileInfo>
#include <QStringList>

#include <cpl_error.h>
#include <cpl_string.h>

namespace Vantrel::Formats::Common::Gdal {

namespace {

// "a, b or c" of GDAL's "a,b,c".
QString spoken(const char* names)
{
    const QStringList list = QString::fromLatin1(names).split(QLatin1Char(','));
    if (list.size() < 2)
        return list.join(QString());
    return list.mid(0, list.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") + list.constLast();
}

} // namespace

const char* CsvCoordinateColumns::geometryNames()
{
    return "WKT,wkt,geometry,geom,the_geom,mygeom,*geometry,*geom*";
}

const char* CsvCoordinateColumns::longitudeNames()
{
    return "x,X,lon,Lon,LON,longitude,Longitude,LONGITUDE,coordx,CoordX,POINT_X,POINT_X*";
}

const char* CsvCoordinateColumns::latitudeNames()
{
    return "y,Y,lat,Lat,LAT,latitude,Latitude,LATITUDE,coordy,CoordY,POINT_Y,POINT_Y*";
}

bool CsvCoordinateColumns::isCsvPath(const QString& path)
{
    return QFileInfo(path).suffix().compare(QStringLiteral("csv"), Qt::CaseInsensitive) == 0;
}

CslPtr CsvCoordinateColumns::openOptions()
{
    char** options = nullptr;
    options = CSLSetNameValue(options, "AUTODETECT_TYPE", "YES");
    options = CSLSetNameValue(options, "GEOM_POSSIBLE_NAMES", geometryNames());
    options = CSLSetNameValue(options, "X_POSSIBLE_NAMES", longitudeNames());
    options = CSLSetNameValue(options, "Y_POSSIBLE_NAMES", latitudeNames());
    options = CSLSetNameValue(options, "KEEP_GEOM_COLUMNS", "YES");
    return CslPtr(options);
}

QString CsvCoordinateColumns::missingText()
{
    return QStringLiteral("No coordinate columns found in the CSV file: geometry is read from a column named %1, or "
                          "points from a longitude column named %2 with a latitude column named %3 (* stands for "
                          "any text).")
        .arg(spoken(geometryNames()), spoken(longitudeNames()), spoken(latitudeNames()));
}

QString CsvCoordinateColumns::missingFor(const QString& path)
{
    if (!isCsvPath(path))
        return QString();
    CPLPushErrorHandler(CPLQuietErrorHandler);
    const CslPtr options = openOptions();
    const GdalDatasetPtr dataset = openGdalVectorDataset(path, 0, nullptr, options.get());
    CPLPopErrorHandler();
    if (!dataset)
        return QString();
    for (int i = 0; i < dataset->GetLayerCount(); ++i) {
        OGRLayer* layer = dataset->GetLayer(i);
        if (layer != nullptr && layer->GetLayerDefn()->GetGeomFieldCount() > 0)
            return QString();
    }
    return missingText();
}

} // namespace Vantrel::Formats::Common::Gdal
