#pragma once

#include "viewer3d/imagery/ImageryDetailPlan.h"

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSize>

#include <cstdint>
#include <functional>
#include <vector>

namespace Vantrel3D {

// A piece of detail imagery of at most 1024 x 1024 pixels with all its mip
// levels in one RGBA8888 atlas: level 0 at the origin, the others stacked in a
// column to its right, each with a one-pixel border taken from the
// neighbouring pixels of the whole image (edge pixels repeated where it ends).
// The viewport's shader reads this layout. Qt members are implicitly shared,
// so copies may be handed to other threads.
struct ImageryGpuTile {
    // Source pixels (fractional) that level 0 shows.
    QRectF source;
    QImage atlas;
    // SHA-256 of the atlas bytes; empty until computed.
    QByteArray sha256;
    // Bits 0-10 height, 11-13 column (x / 1024), 14-16 row (y / 1024),
    // 17-31 mip level count.
    std::uint32_t packed = 0;
};

// Nanoseconds spent by prepareImageryStrip in its stages.
struct ImageryPacketProfile {
    std::uint64_t allocationFill = 0;
    std::uint64_t mip = 0;
    std::uint64_t copy = 0;
    std::uint64_t hash = 0;
    std::uint64_t callback = 0;
};

struct ImageryStripRequest {
    // W x H of the detail image to tile.
    QSize outputSize;
    // Only its source is used: the source pixels the detail image covers.
    ImageryDetailPlan plan;
    // Rows [firstRow, firstRow + rowCount) of the detail image, W wide, RGBA8888.
    std::function<QImage(int firstRow, int rowCount)> stripReader;
    std::function<bool()> cancelled;
    // Order of the 128-row strips; empty: top to bottom.
    std::vector<std::uint64_t> stripOrder;
    // Order in which tiles are finished (row-major numbering); empty: in order.
    std::vector<std::uint64_t> tileOrder;
    // Once per finished tile, with its digest.
    std::function<void(const ImageryGpuTile&)> tileReady;
    // Once per allocated tile: its new transparent atlas and the preparation estimate.
    std::function<void(const QImage&, std::uint64_t)> tileCreated;
    ImageryPacketProfile* profile = nullptr;
};

} // namespace Vantrel3D
