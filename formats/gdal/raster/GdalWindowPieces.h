#pragma once

#include <gdal.h>

#include <functional>

namespace Vantrel::Formats::Common::Gdal {

// A window read cut into pieces so that no single RasterIO call covers more
// than a bounded number of source pixels: a cancel then takes effect between
// pieces, and inside them through GDAL's progress callback, instead of after
// a read of the whole window. Each piece keeps the fractional source window of
// its output cells, so resampled pieces meet as one read of the whole would.
struct GdalWindowPieces {
    struct Piece {
        // Whole source pixels the piece reads.
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        // Its cells of the output grid.
        int outputX = 0;
        int outputY = 0;
        int outputWidth = 0;
        int outputHeight = 0;
        // The fractional window, the resampling and the cancel poll.
        GDALRasterIOExtraArg args{};
    };

    // The source window in (fractional) pixels, inside the raster.
    double left = 0.0;
    double top = 0.0;
    double width = 0.0;
    double height = 0.0;
    int rasterWidth = 0;
    int rasterHeight = 0;
    int outputWidth = 0;
    int outputHeight = 0;
    GDALRIOResampleAlg resampling = GRIORA_NearestNeighbour;
    double pieceSourcePixels = double(1 << 22);

    // Whole output rows per piece, or part of one row when a row alone covers
    // more than pieceSourcePixels. `readPiece` reads one piece, false when it
    // failed. False when a piece failed or `cancelled` (may be empty) said so.
    bool read(const std::function<bool()>& cancelled, const std::function<bool(const Piece&)>& readPiece) const;
};

} // namespace Vantrel::Formats::Common::Gdal
