#include "viewer3d/city/CityGmlFileReader.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

// Refusals are std::invalid_argument; anything else escaping is a fault.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        (void)Vantrel3D::readCityGml(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)), {});
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
