#include "analysis/raster/GdalFailure.h"

#include <cpl_error.h>

#include <string>

namespace Vantrel::Analysis::Raster {

std::runtime_error gdalFailure(const char* message)
{
    std::string text = message;
    const char* detail = CPLGetLastErrorMsg();
    if (detail && *detail)
        text += std::string(" ") + detail;
    return std::runtime_error(text);
}

} // namespace Vantrel::Analysis::Raster
