#pragma once

#include <cstdint>

class GDALColorTable;

namespace Vantrel::Formats::Common::Gdal::RasterSupport {

// The RGBA bytes of palette index `index` into pixel[0..3]: the table's
// entry, or grey when the table does not hold the index.
void paletteColour(const GDALColorTable& table, std::int32_t index, std::uint8_t* pixel);

} // namespace Vantrel::Formats::Common::Gdal::RasterSupport
