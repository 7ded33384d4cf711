#pragma once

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

    // The names, said for a user.
    static QString missingText();
    // missingText when `path` is a CSV file none of whose layers GDAL finds
    // a geometry in under those names; empty otherwise (an open that fails
    // is said by its caller).
    static QString missingFor(const QString& path);
};

} // namespace Vantrel::Formats::Common::Gdal
