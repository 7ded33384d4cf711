#pragma once

#include <QString>

namespace Vantrel::Viewer::FeatureSources::Tests {

// Square polygons with the fields "count" (integer), "ratio" (real), "big"
// (64-bit integer), "name" (string, unset on every seventh row) and "day"
// (date). Row i lies at column i % 100, row i / 100.
bool writeAttributeShapefile(const QString& path, int rows);
// One point whose "name" holds the Latin-1 bytes of "café" and no code page.
bool writeLatin1Shapefile(const QString& path);

} // namespace Vantrel::Viewer::FeatureSources::Tests
