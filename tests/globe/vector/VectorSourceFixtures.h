#pragma once

#include <QString>

namespace Vantrel3D::GlobeRuntime::VectorSourceFixtures {

// Point features as GeoJSON, converted with ogr2ogr. Feature i (from 0) has
// "cat" = "c<i % 300>" (300 distinct values), "num" = 1 and "txt" = "1" on
// even features and null on odd ones, and "name" = "feature <i>".
constexpr int categoryFeatureCount = 600;
bool writeCategoryGeoJson(const QString& path, int features = categoryFeatureCount);

// Converts `source` to `target` with the named driver as ogr2ogr does, in process.
bool convertWithOgr2ogr(const QString& source, const QString& target, const QString& driver);

// The GeoJSON above as a GeoPackage (or shapefile) in `folder`; empty on failure.
QString writeCategoryDataset(const QString& folder, const QString& driver, int features = categoryFeatureCount);

} // namespace Vantrel3D::GlobeRuntime::VectorSourceFixtures
