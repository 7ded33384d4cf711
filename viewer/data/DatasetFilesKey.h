#pragma once

#include <QString>

class GDALDataset;

namespace Vantrel::Viewer::FeatureSources {

// What a dataset's index cache file is valid for: the size and modification
// time of every file the dataset reads, as GDAL lists them. A dataset made
// of several files (a Shapefile's .shp/.shx/.dbf, a folder of Shapefiles)
// would otherwise keep a cache after a file other than the named one changed.
struct DatasetFilesKey {
    // False when the files the dataset reads cannot all be listed and stat'ed
    // (an OGR VRT, a folder GDAL lists as itself, a virtual file system path):
    // such a dataset gets no cache.
    bool complete = false;
    qint64 size = 0;
    qint64 time = 0;
    // The bytes of the files that may hold geometries: every file listed but
    // the side files of attributes, record and spatial indexes, projection
    // and metadata (a Shapefile's .dbf, .shx, .prj ...), which a cache can
    // never owe its size to. The source path's own file always counts.
    qint64 geometryBytes = 0;

    // `path` is the source path the dataset was opened from. A dataset that
    // reads just that file is keyed on its size and time in milliseconds, as
    // caches have always been; several files on the sum of their sizes and a
    // 64-bit digest of their names, sizes and times in nanoseconds, so that
    // a change of any file, or a file added or gone, changes the key.
    static DatasetFilesKey of(GDALDataset* dataset, const QString& path);
    // With `withContents`, the digest is taken in every case and holds the
    // bytes of the files that may hold geometries too: for a dataset whose
    // feature count GDAL cannot give (a DXF), nothing else tells a cache of
    // another file of the same size and time from its own.
    static DatasetFilesKey of(GDALDataset* dataset, const QString& path, bool withContents);
    // Side files of Shapefiles and MapInfo tables: attributes, record and
    // spatial indexes, projection, encoding and metadata.
    static bool isSideFile(const QString& path);
};

} // namespace Vantrel::Viewer::FeatureSources
