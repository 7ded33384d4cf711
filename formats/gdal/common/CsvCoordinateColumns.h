#pragma once

#include "formats/gdal/common/GdalHandles.h"
#include "vantrel.formats_export.h"

#include <QString>

namespace Vantrel::Formats::Common::Gdal {

// The column names GDAL is told to read a CSV file's coordinates from, and
// what a file whose columns none of them names is told, in the same words
// wherever it is opened.
class VANTREL_FORMATS_EXPORT CsvCoordinateColumns {
public:
    // GDAL's lists (comma-separated; "*" stands for any text).
    static const char* geometryNames();
    static const char* longitudeNames();
    static const char* latitudeNames();

    // The suffix after the last dot is "csv", ignoring case.
    static bool isCsvPath(const QString& path);
    // The open options that let GDAL find a CSV file's geometry in those
    // columns (keeping them as attributes too).
    static CslPtr openOptions();

    // The names, said for a user.
    static QString missingText();
    // missingText when `path` is a CSV file none of whose layers GDAL finds
    // a geometry in under those names; empty otherwise (an open that fails
    // is said by its caller).
    static QString missingFor(const QString& path);
};

} // namespace Vantrel::Formats::Common::Gdal
