// Host bytes and texts through the viewer's geometry readers: any input
// answers "{}", "[]", a JSON text or an error object, never a crash.
#include "viewer/interop/VantrelViewerGeometry.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // These readers only test the handle for null; no widget is needed.
    static int notAWidget = 0;
    void* viewer = &notAWidget;
    std::vector<wchar_t> buffer(256);
    const int length = size > 1 << 20 ? 1 << 20 : static_cast<int>(size);
    VantrelViewer_ReadWkbGeometryJson(viewer, data, length, buffer.data(), static_cast<int>(buffer.size()));
    const std::wstring text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length)).toStdWString();
    VantrelViewer_ReadGeoJsonGeometryJson(viewer, text.c_str(), buffer.data(), static_cast<int>(buffer.size()));
    VantrelViewer_ReadWktPolygonJson(viewer, text.c_str(), length % 2 == 0, buffer.data(),
                                     static_cast<int>(buffer.size()));
    VantrelViewer_GetExtentOperationsJson(viewer, text.c_str(), buffer.data(), static_cast<int>(buffer.size()));
    return 0;
}
