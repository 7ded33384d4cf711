// Capabilities bytes checked for a fixed WMS source.
#include "viewer3d/imagery/WmsCapabilities.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Vantrel3D::WmsImagery source = [] {
        Vantrel3D::WmsImagery s;
        s.endpoint = QUrl(QStringLiteral("https://maps.example.com/wms"));
        s.layer = QStringLiteral("roads");
        s.style = QStringLiteral("default");
        return s;
    }();
    try {
        Vantrel3D::checkWmsCapabilities(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)),
                                        source);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
