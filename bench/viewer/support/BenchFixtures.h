#pragma once

#include <QString>

// Data files of the viewer benchmarks, made from seeded generators with GDAL
// into one folder under the temporary directory and kept there between runs
// (large ones take a while to write; runs at the same time wait for the one
// that writes). VANTREL_BENCH_FIXTURES overrides the folder. Every function
// returns the path of the file, or an empty string when GDAL could not write
// it or the folder is not usable.
namespace Vantrel::Bench {

struct BenchExtent {
    double xMin = 0.0;
    double yMin = 0.0;
    double xMax = 0.0;
    double yMax = 0.0;
    double width() const { return xMax - xMin; }
    double height() const { return yMax - yMin; }
};

// Empty when the default shared folder belongs to another user.
QString benchFixtureFolder();

// `count` polygons of 12 jittered vertices inside `extent`: box widths from a
// Weibull (scaled by `sizeUnit`), aspect ratios from a lognormal, a margin of
// 3 size units. Fields: "id" (integer), "kind" (0..3).
QString polygonShapefile(const QString& name, int count, const BenchExtent& extent, double sizeUnit);
// `count` uniformly placed points with the same fields.
QString pointShapefile(const QString& name, int count, const BenchExtent& extent);
// `count` random walks of 8 vertices, steps of about `step`.
QString lineShapefile(const QString& name, int count, const BenchExtent& extent, double step);

// A north-up 3-band byte GeoTIFF of size x size pixels of `pixel` units,
// tiled 512 x 512, uncompressed, a gradient under a grid. With `overviews`
// the same pixels (a hard link) with an external ".ovr" of factors 2..128;
// without, any ".ovr" beside the file is removed.
QString rasterGeoTiff(const QString& name, int size, double pixel, bool overviews);

// A GeoPackage layer "Parcels" (EPSG:4326) of small square polygons
// scattered over the unit square, with an integer "id" and a text "kind";
// sizes from `baseSize` times e^[0, 2) of a generator seeded with `seed`
// (written as GeoJSON and converted with ogr2ogr). Kept as
// "<name>-<featureCount>-seed<seed>-size<baseSize>/Parcels.gpkg".
QString parcelsGeoPackage(const QString& name, int featureCount, unsigned seed, double baseSize);

// A striped 3-band byte GeoTIFF in web Mercator of width x height pixels of
// 10 m, every pixel (40, 120, 200), with internal overviews of factors 2 to
// 16 (gdal_create and gdaladdo). Kept as "<name>-<width>x<height>.tif".
QString flatGeoTiffWithOverviews(const QString& name, int width, int height);

// A 3-band byte GeoTIFF of size x size pixels in web Mercator, DEFLATE
// compressed (gdal_translate of rasterGeoTiff's 2000-pixel gradient, bilinear
// up to the size): stored as one strip of every row, as many older tools
// write, or tiled 256 x 256. Kept as "<name>-<size>-strip.tif" or
// "<name>-<size>-tiled.tif".
QString deflateGeoTiff(const QString& name, int size, bool oneStrip);

// 256-pixel PNG tiles "<folder>/{z}/{x}/{y}.png" of zooms zMin..zMax over
// the Web Mercator extent (plus one tile around), distinct colours with a
// border; returns the folder.
QString xyzTileFolder(const QString& name, int zMin, int zMax, const BenchExtent& mercator);

} // namespace Vantrel::Bench
