#pragma once

#include "vantrel.formats_export.h"

#include <QList>
#include <QString>

namespace Vantrel::Formats::Raster::Xyz {

// One public web tile service of the built-in catalogue.
struct XyzLayerPreset {
    QString name;
    QString urlTemplate;
    QString attribution;
    int minZoom = 0;
    int maxZoom = 19;
    int tileSize = 256;
};

// A fresh list of the 27 catalogue rows, in catalogue order.
VANTREL_FORMATS_EXPORT QList<XyzLayerPreset> predefinedXyzLayerPresets();

} // namespace Vantrel::Formats::Raster::Xyz
