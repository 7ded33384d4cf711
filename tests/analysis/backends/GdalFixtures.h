#pragma once

#include <QString>
#include <QTemporaryDir>

namespace Vantrel::Analysis::Testing {

// Vector fixtures written with GDAL's own tools into a temporary folder.
class GdalFixtures {
public:
    GdalFixtures();

    // Polygons in EPSG:4326: fields name (text), pop (integer, one null), ratio (real),
    // big (64-bit integer); one feature without geometry; one bow-tie polygon.
    QString placesGpkg() const { return path(QStringLiteral("places.gpkg")); }
    QString placesShp() const { return path(QStringLiteral("places.shp")); }
    QString placesGeoJson() const { return path(QStringLiteral("places.geojson")); }
    // The same polygons without a coordinate system.
    QString noCrsShp() const { return path(QStringLiteral("nocrs.shp")); }
    QString multiPointGpkg() const { return path(QStringLiteral("multipoint.gpkg")); }
    QString emptyGpkg() const { return path(QStringLiteral("empty.gpkg")); }
    QString path(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// ogr2ogr to GeoJSON with the given extra arguments; the features' JSON array.
QString ogrToGeoJson(const QString& source, const QStringList& arguments, const QString& target);

} // namespace Vantrel::Analysis::Testing
