// Style text, renderer text and load options from a host: any bytes read to
// a style, a renderer or nothing, never a crash.
#include "core/layers/layers/GisLayerStyle.h"
#include "core/layers/symbology/GisSymbolRenderer.h"
#include "core/spatial/index/SpatialIndexType.h"
#include "viewer/interop/LayerLoadOptionsJson.h"
#include "viewer/interop/LayerStyleJson.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Vantrel::Viewer::Interop;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const Vantrel::Core::Layers::GisLayerStyle style = styleFromJsonText(text);
    if (auto renderer = symbolRendererFromJson(text, style))
        (void)symbolRendererToJson(*renderer);
    (void)styleToJson(style);
    (void)loadOptionsFromJson(text, Vantrel::Core::Spatial::SpatialIndexType::RTree);
    return 0;
}
