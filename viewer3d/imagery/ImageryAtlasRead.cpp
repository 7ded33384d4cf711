#include "viewer3d/imagery/ImageryDetailPlanning.h"

#include "viewer3d/imagery/ImageryGeometry.h"
#include "viewer3d/imagery/ImageryResampling.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace Vantrel3D {

ImageryBatch planImageryBatch(const ImageryDetailPlan& plan, std::uint64_t readBudget, int tileSize)
{
    if (plan.source.isEmpty() || plan.output.isEmpty())
        return {};
    const QRect& s = plan.source;
    const QSize& out = plan.output;
    if (tileSize < 1 || tileSize > 2048 || !isGpuImagerySize(out) || out.width() > s.width()
        || out.height() > s.height())
        throw std::runtime_error("Unsupported imagery tile dimensions");

    const std::vector<int> columns = imageryTileEdges(tileSize, s.x(), s.width(), out.width());
    const std::vector<int> rows = imageryTileEdges(tileSize, s.y(), s.height(), out.height());
    if ((columns.size() - 1) * (rows.size() - 1) > 64)
        throw std::runtime_error("Too many imagery tiles in one batch");

    const std::uint64_t outputBytes = static_cast<std::uint64_t>(out.width()) * out.height() * 4;
    const std::uint64_t transientBytes = static_cast<std::uint64_t>(std::min(out.height(), tileSize))
        * static_cast<std::uint64_t>(std::min(out.width(), tileSize)) * 20;
    if (outputBytes > readBudget || transientBytes > readBudget - outputBytes)
        throw std::runtime_error("Imagery read budget exceeded");

    ImageryBatch batch;
    batch.output = out;
    batch.reservedBytes = outputBytes + transientBytes;
    const double sx = s.x();
    const double sy = s.y();
    const double sw = s.width();
    const double sh = s.height();
    for (std::size_t j = 0; j + 1 < rows.size(); ++j) {
        const int y0 = rows[j];
        const int y1 = rows[j + 1];
        for (std::size_t i = 0; i + 1 < columns.size(); ++i) {
            const int x0 = columns[i];
            const int x1 = columns[i + 1];
            if (x0 >= x1 || y0 >= y1)
                continue;
            const QRectF exact(sx + sw * x0 / out.width(), sy + sh * y0 / out.height(),
                               sw * x1 / out.width() - sw * x0 / out.width(),
                               sh * y1 / out.height() - sh * y0 / out.height());
            ImageryBatchTile tile;
            const int left = static_cast<int>(std::floor(exact.left()));
            const int top = static_cast<int>(std::floor(exact.top()));
            tile.source = QRect(left, top, static_cast<int>(std::ceil(exact.right())) - left,
                                static_cast<int>(std::ceil(exact.bottom())) - top);
            tile.output = QSize(x1 - x0, y1 - y0);
            tile.exactSource = exact;
            tile.overview = plan.overview;
            tile.outputRect = QRect(x0, y0, x1 - x0, y1 - y0);
            batch.tiles.push_back(tile);
        }
    }
    return batch;
}

ImageryDetailPlan imageryReadPlanForRate(const ImageryDetailPlan& tile, QRect sourceBounds, int step)
{
    if (step <= 1 || tile.output.isEmpty())
        return tile;
    const QRectF& exact = tile.exactSource;
    const double dx = exact.width() / tile.output.width() * step;
    const double dy = exact.height() / tile.output.height() * step;
    const QRectF widened = exact.adjusted(-dx, -dy, dx, dy).intersected(QRectF(sourceBounds));
    ImageryDetailPlan read;
    const int left = static_cast<int>(std::floor(widened.left()));
    const int top = static_cast<int>(std::floor(widened.top()));
    read.source = QRect(left, top, static_cast<int>(std::ceil(widened.right())) - left,
                        static_cast<int>(std::ceil(widened.bottom())) - top);
    read.output = QSize(std::max(static_cast<int>(std::ceil(widened.width() / dx)), 1),
                        std::max(static_cast<int>(std::ceil(widened.height() / dy)), 1));
    read.exactSource = widened;
    return read;
}

namespace {

bool isCancelled(const std::function<bool()>& cancelled)
{
    return cancelled && cancelled();
}

// Bilinear upsampling of a coarser read into rows [rowBegin, rowEnd) of a tile.
// False when cancelled.
bool upsampleImageryTile(const ImageryBatchTile& tile, const ImageryDetailPlan& read, const QImage& image,
                         QImage& atlas, int rowBegin, int rowEnd, int firstRow, const std::function<bool()>& cancelled)
{
    const QRectF& e = tile.exactSource;
    const QRectF& r = read.exactSource;
    const int tileWidth = tile.outputRect.width();
    const int tileHeight = tile.outputRect.height();
    std::vector<ImageryBilinearTap> columnTaps(static_cast<std::size_t>(tileWidth));
    for (int c = 0; c < tileWidth; ++c) {
        columnTaps[c] = imageryBilinearTap(
            (e.width() * (c + 0.5) / tileWidth + e.left() - r.left()) * image.width() / r.width() - 0.5, image.width());
    }
    for (int row = rowBegin; row < rowEnd; ++row) {
        if ((row - rowBegin) % 64 == 63 && isCancelled(cancelled))
            return false;
        const ImageryBilinearTap rowTap = imageryBilinearTap(
            (e.height() * (row + 0.5) / tileHeight + e.top() - r.top()) * image.height() / r.height() - 0.5,
            image.height());
        blendImageryRow(image.constScanLine(rowTap.first), image.constScanLine(rowTap.second), rowTap.fraction,
                        columnTaps, atlas.scanLine(row + tile.outputRect.y() - firstRow) + tile.outputRect.x() * 4);
    }
    return true;
}

} // namespace

QImage readImageryAtlas(const ImageryDetailPlan& plan, const std::function<QImage(const ImageryDetailPlan&)>& reader,
                        const std::function<bool()>& cancelled, std::uint64_t readBudget, int tileSize, int firstRow,
                        int rowCount, const std::vector<std::uint64_t>& tileOrder)
{
    const ImageryBatch batch = planImageryBatch(plan, readBudget, tileSize);
    if (batch.tiles.empty())
        return {};
    if (!plan.samplingRates.empty()) {
        if (plan.samplingRates.size() != batch.tiles.size())
            throw std::runtime_error("Invalid adaptive tile count");
        for (int rate : plan.samplingRates) {
            if (rate < 1 || rate > 64 || (rate & (rate - 1)) != 0)
                throw std::runtime_error("Invalid adaptive sampling rate");
        }
    }
    const std::vector<std::uint64_t> order = imageryWorkOrder(batch.tiles.size(), tileOrder);
    if (isCancelled(cancelled))
        return {};
    const int height = batch.output.height();
    if (rowCount < 0)
        rowCount = height;
    if (firstRow < 0 || rowCount < 1 || firstRow > height - rowCount)
        throw std::runtime_error("Invalid imagery row range");

    QImage atlas(batch.output.width(), rowCount, QImage::Format_RGBA8888);
    if (atlas.isNull())
        throw std::runtime_error("Cannot allocate imagery atlas");

    for (std::uint64_t index : order) {
        if (isCancelled(cancelled))
            return {};
        const ImageryBatchTile& tile = batch.tiles[index];
        const int rate = plan.samplingRates.empty() ? 1 : plan.samplingRates[index];
        const int rowBegin = std::max(firstRow - tile.outputRect.y(), 0);
        const int rowEnd = std::min(firstRow + rowCount - tile.outputRect.y(), tile.outputRect.height());
        if (rowBegin >= rowEnd)
            continue;
        const ImageryDetailPlan read = imageryReadPlanForRate(tile, plan.source, rate);
        QImage image = reader(read);
        if (isCancelled(cancelled))
            return {};
        if (image.isNull() || image.size() != read.output)
            throw std::runtime_error("Incomplete imagery tile read");
        if (image.format() != QImage::Format_RGBA8888) {
            image = image.convertToFormat(QImage::Format_RGBA8888);
            if (image.isNull())
                throw std::runtime_error("Cannot convert imagery tile");
        }
        if (rate == 1) {
            const std::size_t rowBytes = static_cast<std::size_t>(image.width()) * 4;
            for (int row = rowBegin; row < rowEnd; ++row) {
                std::memcpy(atlas.scanLine(row + tile.outputRect.y() - firstRow) + tile.outputRect.x() * 4,
                            image.constScanLine(row), rowBytes);
            }
        } else if (!upsampleImageryTile(tile, read, image, atlas, rowBegin, rowEnd, firstRow, cancelled)) {
            return {};
        }
    }
    if (isCancelled(cancelled))
        return {};
    return atlas;
}

} // namespace Vantrel3D
