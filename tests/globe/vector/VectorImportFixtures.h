#pragma once

// The small files imports are classified on: "two.gpkg" (layers "first",
// three points, and "second", one line), "points.gpkg" (layer "first" alone)
// and "bare.shp" (one point without a coordinate system).

#include "tests/formats/gdal/support/VectorFixtures.h"

#include <QDir>
#include <QString>

namespace VectorImportFixtures {

inline bool writeSmallSources(const QString& folder)
{
    using Vantrel::Formats::Tests::createDataset;
    using Vantrel::Formats::Tests::FixtureFeature;
    using Vantrel::Formats::Tests::FixtureLayer;
    const QDir dir(folder);
    FixtureLayer first{QStringLiteral("first"), wkbPoint, 4326, {}, {}, {}};
    for (int i = 0; i < 3; ++i) {
        first.features.append(FixtureFeature{QStringLiteral("POINT(%1 %2)").arg(10 + i).arg(45 + i), {}});
    }
    FixtureLayer second{QStringLiteral("second"), wkbLineString, 4326, {}, {}, {}};
    second.features.append(FixtureFeature{QStringLiteral("LINESTRING(10 45, 10.5 45.5, 11 45)"), {}});
    FixtureLayer bare{QStringLiteral("bare"), wkbPoint, 0, {}, {FixtureFeature{QStringLiteral("POINT(1 2)"), {}}}, {}};
    // A shapefile without .prj: GDAL gives a GeoPackage layer written
    // without a CRS the "Undefined geographic SRS", which is a CRS.
    return createDataset(dir.filePath(QStringLiteral("two.gpkg")), QStringLiteral("GPKG"), {first, second})
        && createDataset(dir.filePath(QStringLiteral("points.gpkg")), QStringLiteral("GPKG"), {first})
        && createDataset(dir.filePath(QStringLiteral("bare.shp")), QStringLiteral("ESRI Shapefile"), {bare});
}

} // namespace VectorImportFixtures
