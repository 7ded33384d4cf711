#pragma once

#include <QString>

// A GeoPackage layer "Parcels" (EPSG:4326) of small square polygons scattered
// over the unit square, with an integer "id" and a text "kind"; sizes from
// `baseSize` times e^[0, 2) of a seeded generator. Written into `folder`;
// empty when ogr2ogr fails.
QString makeParcelsGeoPackage(const QString& folder, int featureCount, unsigned seed, double baseSize);
