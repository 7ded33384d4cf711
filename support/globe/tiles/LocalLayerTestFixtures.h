#pragma once

// DEMs and rasters made with GDAL for the local layer tests and benchmark,
// and gdalwarp's own tiles to compare with.

#include "globe/tiles/DecodedTile.h"
#include "globe/tiles/TileReader.h"

#include <QString>
#include <QStringList>

#include <gdal.h>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace LocalLayerTest {

struct GridSpec {
    int width = 64;
    int height = 64;
    int bands = 1;
    GDALDataType type = GDT_Float32;
    QString projection; // any definition GDAL accepts; empty: none
    std::optional<std::array<double, 6>> geoTransform; // GDAL order; none: not set
    std::optional<double> noData;                        // on every band
    bool alphaLast = false;                              // last band is alpha
    QStringList creationOptions;
};

// A north-up grid in EPSG:4326 of `pixel`-degree pixels from (west, north).
struct GeographicGrid {
    int width = 1;
    int height = 1;
    double west = 0.0;
    double north = 0.0;
    double pixel = 1.0;
};
GridSpec geographicGrid(const GeographicGrid& grid, int bands = 1, GDALDataType type = GDT_Float32);

// 16 x 16 pixels of an orthographic view whose corners lie off the visible
// disc: no outline of it reaches geographic coordinates.
GridSpec offDiscGrid();

// Value of band `band` (1-based) at column x, row y.
using GridValue = std::function<double(int band, int x, int y)>;

// Creates a GeoTIFF with GDAL's GTiff driver (what gdal_create does) and
// writes the values through RasterIO. False when GDAL refuses. An empty
// `value` writes no pixel: with "SPARSE_OK=TRUE" and "TILED=YES" among the
// creation options the file declares its size and stores no block.
bool createGrid(const QString& path, const GridSpec& spec, const GridValue& value);

// How a one-strip GeoTIFF is damaged: random bytes over its strip's first
// 4 KiB; zeros over its second half (a preallocated download that stopped);
// its strip offset pointing into the header; the third band's strip
// overwritten as in the first (a band-interleaved file).
enum class StripDamage { Garbage, Zeros, OffsetIntoHeader, ThirdBand };

// A three-band GeoTIFF of noise stored as one strip per band of more than
// 1 MiB (1100 x 1000 pixels from 10 E, 50 N, 0.001-degree pixels; one strip
// holds all bands unless the damage is ThirdBand), written with the extra
// creation options, then damaged. False when GDAL refuses or the strip
// cannot be found.
bool createDamagedOneStrip(const QString& path, const QStringList& creationOptions, StripDamage damage);

// Web Mercator box of a tile: west, south, east, north in metres.
std::array<double, 4> mercatorTileBox(int z, int x, int y);

// The tile key at zoom z holding a longitude and latitude in degrees.
Vantrel3D::GlobeRuntime::TileKey tileKeyAt(int z, double longitude, double latitude);

// gdalwarp -of MEM -t_srs EPSG:3857 -te <tile box> -ts 256 256 -r bilinear
// -et 0 (with -ot and -dstalpha when asked); one vector per band.
std::vector<std::vector<double>> warpTile(const QString& source, int z, int x, int y,
                                          const QStringList& extraArguments = {});

Vantrel3D::GlobeRuntime::DecodedTile readTile(const Vantrel3D::GlobeRuntime::TileReader& reader,
                                              Vantrel3D::GlobeRuntime::TileKey key);

// (x, y) from one system to another, both given as user input, in
// traditional axis order; NaN when GDAL fails.
std::array<double, 2> transformPoint(const QString& source, const QString& target, double x, double y);

// Many points at once, in place; failed points become NaN.
void transformPoints(const QString& source, const QString& target, std::vector<double>& x, std::vector<double>& y);

// (lon, lat) -> (x, y) in the system given as user input.
std::array<double, 2> projectPoint(const QString& target, double longitude, double latitude);

} // namespace LocalLayerTest
