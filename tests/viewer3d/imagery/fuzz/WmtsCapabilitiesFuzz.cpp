// Capabilities bytes resolved for a fixed WMTS source.
#include "viewer3d/imagery/WmtsCapabilities.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Vantrel3D::WmtsImagery source = [] {
        Vantrel3D::WmtsImagery s;
        s.endpoint = QUrl(QStringLiteral("https://maps.example.com/wmts"));
        s.layer = QStringLiteral("roads");
        s.style = QStringLiteral("default");
        s.matrixSet = QStringLiteral("gm");
        return s;
    }();
    try {
        (void)Vantrel3D::resolveWmtsCapabilities(
            QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)), source);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
