#pragma once

#include <QString>

namespace Vantrel::Core::CoordinateSystems {
class CoordinateSystem;
}

// Library-internal: reading and writing a Shapefile's ".prj".
namespace Vantrel::Formats::Vector::Shapefile {

class ShapefilePrj {
public:
    ShapefilePrj() = delete;

    // WGS 84 longitude/latitude in the ESRI form, without a line break.
    static QString wgs84Text();

    // The file's text decoded as UTF-8; empty when it cannot be read or is
    // too large to be a definition.
    static QString read(const QString& prjPath);

    // Truncates and writes; false when the file cannot be written.
    static bool writeText(const QString& prjPath, const QString& text);

    // The system in the ESRI WKT form GDAL's Shapefile driver writes; false
    // (nothing written) when GDAL cannot express it so.
    static bool write(const QString& prjPath, const Core::CoordinateSystems::CoordinateSystem& system);

    // True for no system and for any system equivalent to EPSG:4326.
    static bool isWgs84OrUnknown(const Core::CoordinateSystems::CoordinateSystem* system);
};

} // namespace Vantrel::Formats::Vector::Shapefile
