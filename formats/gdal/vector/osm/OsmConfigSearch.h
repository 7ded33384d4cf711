#pragma once

#include <QStringList>

// Library-internal: points GDAL's OSM driver at an "osmconf.ini" shipped
// beside the application.
namespace Vantrel::Formats::Vector::Osm {

class OsmConfigSearch {
public:
    OsmConfigSearch() = delete;

    // ensureIn(candidateFolders()).
    static void ensure();

    // Leaves OSM_CONFIG_FILE alone when it names an existing file or folder;
    // otherwise sets it to the first "osmconf.ini" found in `folders` (in
    // order, empty entries skipped) and GDAL_DATA to that file's folder when
    // GDAL_DATA is unset. Sets nothing when no folder has the file.
    static void ensureIn(const QStringList& folders);

    // The application's folder and folders below or beside it. Never the
    // working folder: a configuration found there would decide which OSM
    // tags become fields. Empty without a Qt application object.
    static QStringList candidateFolders();
};

} // namespace Vantrel::Formats::Vector::Osm
