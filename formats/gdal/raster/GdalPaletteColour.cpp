#include "formats/gdal/raster/GdalPaletteColour.h"

#include <gdal_priv.h>

#include <algorithm>

namespace Vantrel::Formats::Common::Gdal::RasterSupport {

void paletteColour(const GDALColorTable& table, std::int32_t index, std::uint8_t* pixel)
{
    const auto component = [](int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); };
    const GDALColorEntry* entry = table.GetColorEntry(index);
    if (entry == nullptr) {
        pixel[0] = pixel[1] = pixel[2] = component(index);
        pixel[3] = 255;
        return;
    }
    pixel[0] = component(entry->c1);
    pixel[1] = component(entry->c2);
    pixel[2] = component(entry->c3);
    pixel[3] = component(entry->c4);
}

} // namespace Vantrel::Formats::Common::Gdal::RasterSupport
