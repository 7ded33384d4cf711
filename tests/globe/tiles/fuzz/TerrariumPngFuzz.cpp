// Image bytes from a Terrarium elevation server: decoded by Qt, squared to a
// 256 px tile, copied row by row and read back as heights.
#include "globe/tiles/DecodedTile.h"
#include "globe/tiles/Terrarium.h"

#include <QImage>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace GR = Vantrel3D::GlobeRuntime;
    if (size > 8u * 1024 * 1024)
        return 0;
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(data), static_cast<int>(size)))
        return 0;
    image = image.convertToFormat(QImage::Format_RGBA8888);
    if (image.size() != QSize(GR::kTilePixels, GR::kTilePixels))
        image = image.scaled(GR::kTilePixels, GR::kTilePixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (image.isNull())
        return 0;
    GR::DecodedTile tile;
    tile.bytes.resize(GR::kTileBytes);
    for (int row = 0; row < GR::kTilePixels; ++row)
        std::memcpy(tile.bytes.data() + std::size_t(row) * GR::kTilePixels * 4, image.constScanLine(row),
            std::size_t(GR::kTilePixels) * 4);
    const GR::TerrariumHeightRange range = GR::terrariumHeightRange(tile.bytes);
    if (!(range.minimum >= -32768.0f && range.maximum <= 32768.0f && range.minimum <= range.maximum))
        std::abort();
    return 0;
}
