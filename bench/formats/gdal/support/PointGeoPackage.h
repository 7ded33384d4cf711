#pragma once

#include <QString>

namespace Vantrel::Bench {

// Writes a seeded GeoPackage of `count` clustered WGS 84 points with a text,
// a 64-bit integer and a real field, the shape of a typical point layer.
void writePointGeoPackage(const QString& path, int count);

} // namespace Vantrel::Bench
