#pragma once

#include <QString>

// Library-internal: the format tests on paths that decide how a feature
// source opens, indexes and reports a dataset. All ignore case; the suffix is
// the text after the last dot of the file name.
namespace Vantrel::Viewer::FeatureSources::Paths {

bool isCsvDataPath(const QString& path);
bool isGeoPackageDataPath(const QString& path);
bool isGmlDataPath(const QString& path);
bool isGpxDataPath(const QString& path);
bool isMapMlDataPath(const QString& path);
bool isSqliteDataPath(const QString& path);
// Suffix "pbf", or a file name ending with ".osm" or ".osm.pbf".
bool isOsmDataPath(const QString& path);
// The text before the first "?" ends with ".pmtiles".
bool isPmTilesDataPath(const QString& path);
// The whole path ends with ".pmtiles" (no query cut).
bool endsWithPmTiles(const QString& path);
// A PMTiles archive read through a GDAL virtual file system ("/vsi...").
bool isRemotePmTilesPath(const QString& path);

bool isSpreadsheetDataPath(const QString& path);
bool isGtfsDataPath(const QString& path);

} // namespace Vantrel::Viewer::FeatureSources::Paths
