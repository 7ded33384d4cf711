#include "formats/web/xyz/GisLayerXyzPresets.h"

#include "formats/web/xyz/XyzLayerPreset.h"

namespace Vantrel::Formats::Raster::Xyz {

#define XYZ_PRESET(Suffix, Name, Url)                                                                        \
    GisLayerXyz##Suffix::GisLayerXyz##Suffix()                                                               \
        : GisLayerXYZ(QStringLiteral(Name), QStringLiteral(Url), 0, 19, 256, QString())                      \
    {                                                                                                        \
    }                                                                                                        \
    GisLayerXyz##Suffix::~GisLayerXyz##Suffix() = default;
#include "formats/web/xyz/XyzLayerPresetRows.h"
#undef XYZ_PRESET

QList<XyzLayerPreset> predefinedXyzLayerPresets()
{
    QList<XyzLayerPreset> presets;
#define XYZ_PRESET(Suffix, Name, Url) presets.append({QStringLiteral(Name), QStringLiteral(Url), QString(), 0, 19, 256});
#include "formats/web/xyz/XyzLayerPresetRows.h"
#undef XYZ_PRESET
    return presets;
}

} // namespace Vantrel::Formats::Raster::Xyz
