#pragma once

#include <QString>

namespace Vantrel::Bench {

// A new file of `count` squares of side 0.8 on a grid of `columns` unit
// cells, one integer field "k" numbering them, written with GDAL's
// `driverName` (a layer named "squares"); false when anything fails.
bool writeSquareLayer(const QString& path, const char* driverName, int count, int columns);

} // namespace Vantrel::Bench
