#pragma once

#include <QString>

class GDALDataset;
class GDALRasterBand;

// The parts of a load's readability check, each bounded whatever the layout:
// none decodes a strip from far before the pixels it needs.
namespace Vantrel::Formats::Common::Gdal::RasterReadCheck {

// Reads the band's first block (its first rows when it is stored as strips,
// at most 512 x 512 pixels). False when GDAL cannot.
bool readsFirstBlock(GDALRasterBand& band);

// Whether the first block of a GeoTIFF's full-resolution band is stored as
// one large strip or tile (a file of one compressed strip): GDAL reads all
// of its bytes for the first row, which can cost many times an open. Its
// bytes are then checked instead of read, each check bounded: in `failure`,
// "GDAL RasterIO failed." with the block named when nothing of it can read
// (it reaches past the end of the file, or it does not start as a stream of
// its compression: garbage, or an offset into the header); in `damage` when
// it ends in zero bytes (a download that stopped in a file written out to its
// length first), whose rows before them read. False (nothing checked) for
// any other raster.
bool checksLargeFirstBlock(GDALDataset& dataset, GDALRasterBand& band, QString& failure, QString& damage);

// Whether the band is read as rows of one long strip, which decode only
// forward: a read far down it decodes every row before.
bool isForwardOnly(GDALRasterBand& band);

// Damage of a GeoTIFF's full-resolution bands (the first `bandCount`) found
// from its block offsets and sizes against the file's length, without
// decoding: "GDAL RasterIO failed." with GDAL's reason for the first block
// past the file's end (read alone when that costs one block), else with the
// block named. Empty when no block is past the end or the file is no GeoTIFF.
QString tiffDamage(GDALDataset& dataset, int bandCount);

// Damage of a band by reads: the whole band at a preview size when it is
// small, else its corner and centre blocks (its first rows only when it is
// forward-only). "GDAL RasterIO failed." with GDAL's reason; empty when whole.
QString probeDamage(GDALRasterBand& band);

} // namespace Vantrel::Formats::Common::Gdal::RasterReadCheck
