#pragma once

#include <QString>

#include <gdal_priv.h>

#include <memory>

namespace Vantrel::Viewer::FeatureSources::Tests {

struct DatasetCloser {
    void operator()(GDALDataset* dataset) const { GDALClose(GDALDataset::ToHandle(dataset)); }
};
using DatasetPtr = std::unique_ptr<GDALDataset, DatasetCloser>;

// A new, empty shapefile dataset at `path`; null when GDAL cannot make one.
DatasetPtr createShapefile(const QString& path);

// Square polygons with the fields "count" (integer), "ratio" (real), "big"
// (64-bit integer), "name" (string, unset on every seventh row) and "day"
// (date). Row i lies at column i % 100, row i / 100.
bool writeAttributeShapefile(const QString& path, int rows);
// One point whose "name" holds the Latin-1 bytes of "café" and no code page.
bool writeLatin1Shapefile(const QString& path);

} // namespace Vantrel::Viewer::FeatureSources::Tests
