#pragma once

#include "vantrel.formats_export.h"

#include <QString>

namespace Vantrel::Formats::Vector::Gtfs {

// Recognises GTFS feeds (a folder or a zip archive) and names the dataset
// GDAL's GTFS driver is given for them. Cheap and never throwing, so every
// reader of vector paths can ask before opening one.
class VANTREL_FORMATS_EXPORT GtfsFeedPaths {
public:
    GtfsFeedPaths() = delete;

    // A folder holding the four required tables, or a ".zip" whose last 4 MiB
    // name them.
    static bool isGtfsPath(const QString& path);

    // "GTFS:" and the cleaned absolute folder for a folder; anything else unchanged.
    static QString gdalDatasetPath(const QString& path);
};

} // namespace Vantrel::Formats::Vector::Gtfs
