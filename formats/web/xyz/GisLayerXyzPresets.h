#pragma once

#include "formats/web/xyz/GisLayerXYZ.h"
#include "vantrel.formats_export.h"

namespace Vantrel::Formats::Raster::Xyz {

// One class per catalogue row (GisLayerXyzOpenStreetMap, ...): a GisLayerXYZ
// built from the row with zoom 0..19, 256-pixel tiles and no attribution.
#define XYZ_PRESET(Suffix, Name, Url)                                              \
    class VANTREL_FORMATS_EXPORT GisLayerXyz##Suffix : public GisLayerXYZ {       \
    public:                                                                        \
        GisLayerXyz##Suffix();                                                     \
        ~GisLayerXyz##Suffix() override;                                           \
    };
#include "formats/web/xyz/XyzLayerPresetRows.h"
#undef XYZ_PRESET

} // namespace Vantrel::Formats::Raster::Xyz
