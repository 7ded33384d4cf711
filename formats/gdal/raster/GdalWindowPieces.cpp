#include "formats/gdal/raster/GdalWindowPieces.h"

#include "formats/gdal/raster/GdalRasterSupport.h"

#include <algorithm>
#include <cmath>

namespace Vantrel::Formats::Common::Gdal {

bool GdalWindowPieces::read(const std::function<bool()>& cancelled,
                            const std::function<bool(const Piece&)>& readPiece) const
{
    if (!(width > 0.0 && height > 0.0) || outputWidth < 1 || outputHeight < 1 || rasterWidth < 1
        || rasterHeight < 1)
        return false;
    const double stepX = width / outputWidth;
    const double stepY = height / outputHeight;
    const double rowPixels = stepY * width;
    int rows = 1;
    int columns = outputWidth;
    if (rowPixels <= pieceSourcePixels)
        rows = int(std::clamp(std::floor(pieceSourcePixels / rowPixels), 1.0, double(outputHeight)));
    else
        columns = int(std::clamp(std::floor(pieceSourcePixels / (stepX * stepY)), 1.0, double(outputWidth)));

    for (int outY = 0; outY < outputHeight; outY += rows) {
        for (int outX = 0; outX < outputWidth; outX += columns) {
            if (cancelled && cancelled())
                return false;
            Piece piece;
            piece.outputX = outX;
            piece.outputY = outY;
            piece.outputWidth = std::min(columns, outputWidth - outX);
            piece.outputHeight = std::min(rows, outputHeight - outY);
            const double pieceLeft = left + outX * stepX;
            const double pieceTop = top + outY * stepY;
            // The last piece may end an ulp beyond the raster.
            const double pieceWidth = std::min(piece.outputWidth * stepX, rasterWidth - pieceLeft);
            const double pieceHeight = std::min(piece.outputHeight * stepY, rasterHeight - pieceTop);
            piece.x = int(std::clamp(std::floor(pieceLeft), 0.0, double(rasterWidth - 1)));
            piece.y = int(std::clamp(std::floor(pieceTop), 0.0, double(rasterHeight - 1)));
            const int right =
                int(std::clamp(std::ceil(pieceLeft + pieceWidth), double(piece.x + 1), double(rasterWidth)));
            const int bottom =
                int(std::clamp(std::ceil(pieceTop + pieceHeight), double(piece.y + 1), double(rasterHeight)));
            piece.width = right - piece.x;
            piece.height = bottom - piece.y;
            piece.args = RasterSupport::extraArguments(resampling, pieceLeft, pieceTop, pieceWidth, pieceHeight);
            RasterSupport::pollCancel(piece.args, cancelled);
            if (!readPiece(piece))
                return false;
        }
    }
    return true;
}

} // namespace Vantrel::Formats::Common::Gdal
