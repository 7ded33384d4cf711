#include "formats/gdal/raster/GdalDecimatedCopy.h"

#include "formats/gdal/raster/GdalRasterSupport.h"
#include "formats/gdal/raster/GdalWindowPieces.h"

#include <gdal_alg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace Vantrel::Formats::Common::Gdal {

namespace {

// Samples per side of the grid that locates the window on the source.
constexpr int kOutlineSteps = 32;
// Rows of cells per RasterIO call: each reads one sample per cell, a block
// of the source per sample at worst.
constexpr int kRowsPerPiece = 8;
// Bands a reprojected read shows: red, green, blue and alpha.
constexpr int kShownBands = 4;
// Cells of a copy: about one per output pixel of a read, never more than this.
constexpr double kMaximumCells = double(1 << 22);

struct SourceWindow {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The whole source pixels under the view window, with a margin for the warp's
// bilinear taps and for the curvature between the located samples; empty when
// no sample lands on the source.
SourceWindow sourceWindow(GDALDataset& source, GDALDataset& view, double left, double top, double right,
                          double bottom)
{
    void* transformer =
        GDALCreateGenImgProjTransformer2(GDALDataset::ToHandle(&source), GDALDataset::ToHandle(&view), nullptr);
    if (transformer == nullptr)
        return {};
    constexpr int side = kOutlineSteps + 1;
    std::vector<double> x(side * side);
    std::vector<double> y(side * side);
    std::vector<double> z(side * side, 0.0);
    std::vector<int> ok(side * side, FALSE);
    for (int j = 0; j < side; ++j) {
        for (int i = 0; i < side; ++i) {
            x[std::size_t(j * side + i)] = left + (right - left) * i / kOutlineSteps;
            y[std::size_t(j * side + i)] = top + (bottom - top) * j / kOutlineSteps;
        }
    }
    GDALGenImgProjTransform(transformer, TRUE, side * side, x.data(), y.data(), z.data(), ok.data());
    GDALDestroyGenImgProjTransformer(transformer);
    double minX = std::numeric_limits<double>::infinity();
    double minY = minX;
    double maxX = -minX;
    double maxY = -minX;
    for (std::size_t k = 0; k < x.size(); ++k) {
        if (!ok[k] || !std::isfinite(x[k]) || !std::isfinite(y[k]))
            continue;
        minX = std::min(minX, x[k]);
        maxX = std::max(maxX, x[k]);
        minY = std::min(minY, y[k]);
        maxY = std::max(maxY, y[k]);
    }
    if (!(minX <= maxX && minY <= maxY))
        return {};
    const double marginX = 2.0 + (maxX - minX) / kOutlineSteps;
    const double marginY = 2.0 + (maxY - minY) / kOutlineSteps;
    const double width = source.GetRasterXSize();
    const double height = source.GetRasterYSize();
    SourceWindow window;
    window.x = int(std::clamp(std::floor(minX - marginX), 0.0, width));
    window.y = int(std::clamp(std::floor(minY - marginY), 0.0, height));
    window.width = int(std::clamp(std::ceil(maxX + marginX), 0.0, width)) - window.x;
    window.height = int(std::clamp(std::ceil(maxY + marginY), 0.0, height)) - window.y;
    return window;
}

} // namespace

GDALDatasetUniquePtr GdalDecimatedCopy::make(GDALDataset& source, GDALDataset& view, double left, double top,
                                             double right, double bottom, int columns, int rows,
                                             const std::function<bool()>& cancelled, bool* partial)
{
    double g[6] = {};
    // A damaged raster's copy holds only the bands shown: one past them may
    // not read at all.
    const int bands = partial != nullptr && source.GetRasterCount() > 1
                          ? RasterSupport::colourBandCount(&source)
                          : std::min(source.GetRasterCount(), kShownBands);
    GDALDriver* memory = GetGDALDriverManager()->GetDriverByName("MEM");
    if (source.GetGeoTransform(g) != CE_None || bands < 1 || memory == nullptr || columns < 1 || rows < 1)
        return nullptr;
    const SourceWindow window = sourceWindow(source, view, left, top, right, bottom);
    if (window.width < 1 || window.height < 1)
        return nullptr;
    const double shrink = std::min(1.0, std::sqrt(kMaximumCells / (double(columns) * rows)));
    const int cellsX = std::clamp(int(columns * shrink), 1, window.width);
    const int cellsY = std::clamp(int(rows * shrink), 1, window.height);

    GDALDataType type = source.GetRasterBand(1)->GetRasterDataType();
    for (int k = 2; k <= bands; ++k)
        type = GDALDataTypeUnion(type, source.GetRasterBand(k)->GetRasterDataType());
    // Cells that do not read become no-data, which every value of a byte
    // band may already be.
    if (partial != nullptr)
        type = GDT_Float32;
    std::vector<float> fill(std::size_t(bands), std::numeric_limits<float>::quiet_NaN());
    GDALDatasetUniquePtr copy(memory->Create("", cellsX, cellsY, bands, type, nullptr));
    if (!copy)
        return nullptr;
    const double stepX = double(window.width) / cellsX;
    const double stepY = double(window.height) / cellsY;
    double cellTransform[6] = {g[0] + window.x * g[1] + window.y * g[2], g[1] * stepX, g[2] * stepY,
                               g[3] + window.x * g[4] + window.y * g[5], g[4] * stepX, g[5] * stepY};
    copy->SetGeoTransform(cellTransform);
    copy->SetProjection(source.GetProjectionRef());
    for (int k = 1; k <= bands; ++k) {
        GDALRasterBand* from = source.GetRasterBand(k);
        GDALRasterBand* to = copy->GetRasterBand(k);
        int hasNoData = FALSE;
        const double noData = from->GetNoDataValue(&hasNoData);
        if (hasNoData) {
            to->SetNoDataValue(noData);
            fill[std::size_t(k - 1)] = float(noData);
        } else if (partial != nullptr) {
            to->SetNoDataValue(std::numeric_limits<double>::quiet_NaN());
        }
        to->SetColorInterpretation(from->GetColorInterpretation());
        if (GDALColorTable* palette = from->GetColorTable())
            to->SetColorTable(palette); // its warped view keeps the indices unblended
    }
    // A mask of its own (an internal or ".msk" one) goes with the samples;
    // alpha and no-data masks follow from the bands.
    GDALRasterBand* firstBand = source.GetRasterBand(1);
    const bool ownMask = firstBand->GetMaskFlags() == GMF_PER_DATASET;
    if (ownMask && copy->CreateMaskBand(GMF_PER_DATASET) != CE_None)
        return nullptr;

    const int typeBytes = GDALGetDataTypeSizeBytes(type);
    const std::size_t cells = std::size_t(cellsX) * std::size_t(cellsY);
    std::vector<std::uint8_t> values(cells * std::size_t(bands) * std::size_t(typeBytes));
    std::vector<std::uint8_t> mask(ownMask ? cells : 0);
    GdalWindowPieces pieces;
    pieces.left = window.x;
    pieces.top = window.y;
    pieces.width = window.width;
    pieces.height = window.height;
    pieces.rasterWidth = source.GetRasterXSize();
    pieces.rasterHeight = source.GetRasterYSize();
    pieces.outputWidth = cellsX;
    pieces.outputHeight = cellsY;
    pieces.resampling = GRIORA_NearestNeighbour;
    pieces.pieceSourcePixels = kRowsPerPiece * stepY * window.width;
    const GSpacing line = GSpacing(cellsX) * typeBytes;
    const auto readPiece = [&](const GdalWindowPieces::Piece& piece) {
        const std::size_t first = std::size_t(piece.outputY) * std::size_t(cellsX) + std::size_t(piece.outputX);
        GDALRasterIOExtraArg args = piece.args;
        // Band by band for a damaged raster: a dataset read of a VRT reads
        // its source's bands together, past the rows asked for.
        for (int k = partial != nullptr ? 1 : 0; k >= 1 && k <= bands; ++k) {
            args = piece.args;
            if (source.GetRasterBand(k)->RasterIO(
                    GF_Read, piece.x, piece.y, piece.width, piece.height,
                    values.data() + (std::size_t(k - 1) * cells + first) * std::size_t(typeBytes), piece.outputWidth,
                    piece.outputHeight, type, typeBytes, line, &args)
                != CE_None)
                return false;
        }
        if (partial == nullptr
            && source.RasterIO(GF_Read, piece.x, piece.y, piece.width, piece.height,
                               values.data() + first * std::size_t(typeBytes), piece.outputWidth,
                               piece.outputHeight, type, bands, nullptr, typeBytes, line, GSpacing(cells) * typeBytes,
                               &args)
                   != CE_None)
            return false;
        if (!ownMask)
            return true;
        args = piece.args;
        return firstBand->GetMaskBand()->RasterIO(GF_Read, piece.x, piece.y, piece.width, piece.height,
                                                  mask.data() + first, piece.outputWidth, piece.outputHeight,
                                                  GDT_Byte, 1, cellsX, &args)
               == CE_None;
    };
    // Rows of one long strip decode only forward: past a failure each read
    // would decode it again up to the failure, and fail.
    int blockWidth = 0;
    int blockHeight = 0;
    firstBand->GetBlockSize(&blockWidth, &blockHeight);
    const bool forwardOnly = blockWidth >= firstBand->GetXSize() && blockHeight <= 1;
    bool failed = false;
    bool anyRead = false;
    // Cells of `piece` left as no-data.
    const auto leaveOut = [&](const GdalWindowPieces::Piece& piece) {
        auto* cellsOf = reinterpret_cast<float*>(values.data());
        for (int k = 0; k < bands; ++k) {
            for (int row = piece.outputY; row < piece.outputY + piece.outputHeight; ++row)
                std::fill_n(cellsOf + std::size_t(k) * cells + std::size_t(row) * std::size_t(cellsX)
                                + std::size_t(piece.outputX),
                            piece.outputWidth, fill[std::size_t(k)]);
        }
        if (ownMask) {
            for (int row = piece.outputY; row < piece.outputY + piece.outputHeight; ++row)
                std::fill_n(mask.begin() + std::ptrdiff_t(std::size_t(row) * std::size_t(cellsX) + std::size_t(piece.outputX)),
                            piece.outputWidth, std::uint8_t(0));
        }
    };
    // A row of cells that fails is read again about a source block column at
    // a time: a damaged block leaves out only the cells over it.
    const int blockColumns = int(std::clamp(std::max(blockWidth, 1) / stepX, 1.0, double(cellsX)));
    const bool read = pieces.read(cancelled, [&](const GdalWindowPieces::Piece& piece) {
        if (!(failed && forwardOnly) && readPiece(piece)) {
            anyRead = true;
            return true;
        }
        failed = true;
        if (partial == nullptr)
            return false;
        for (int outX = piece.outputX; outX < piece.outputX + piece.outputWidth; outX += blockColumns) {
            GdalWindowPieces::Piece part = piece;
            part.outputX = outX;
            part.outputWidth = std::min(blockColumns, piece.outputX + piece.outputWidth - outX);
            part.args.dfXOff = piece.args.dfXOff + (outX - piece.outputX) * stepX;
            part.args.dfXSize = part.outputWidth * stepX;
            part.x = std::clamp(int(std::floor(part.args.dfXOff)), piece.x, piece.x + piece.width - 1);
            part.width = std::clamp(int(std::ceil(part.args.dfXOff + part.args.dfXSize)), part.x + 1,
                                    piece.x + piece.width)
                         - part.x;
            if (!forwardOnly && blockColumns < piece.outputWidth && readPiece(part))
                anyRead = true;
            else
                leaveOut(part);
        }
        return true;
    });
    if (read && failed) {
        if (!anyRead)
            return nullptr;
        *partial = true;
    }
    if (!read
        || copy->RasterIO(GF_Write, 0, 0, cellsX, cellsY, values.data(), cellsX, cellsY, type, bands, nullptr, 0, 0,
                          0, nullptr)
               != CE_None)
        return nullptr;
    if (ownMask
        && copy->GetRasterBand(1)->GetMaskBand()->RasterIO(GF_Write, 0, 0, cellsX, cellsY, mask.data(), cellsX,
                                                            cellsY, GDT_Byte, 0, 0, nullptr)
               != CE_None)
        return nullptr;
    return copy;
}

} // namespace Vantrel::Formats::Common::Gdal
