#pragma once

#include <stdexcept>

namespace Vantrel::Analysis::Raster {

// The message followed by one space and GDAL's last error text when there is one.
std::runtime_error gdalFailure(const char* message);

} // namespace Vantrel::Analysis::Raster
