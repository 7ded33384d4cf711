#pragma once

#include "core/layers/layers/GisRasterWorldTransform.h"
#include "vantrel.formats_export.h"

#include <QString>

namespace Vantrel::Formats::Common::Gdal {

// The geographic poles a raster holds inside its edges. Its edges bound the
// latitudes and longitudes of any other raster, but the pole of a polar
// projection lies inside, where no edge point comes near it. A geographic
// raster has its poles on its edges, never inside.
struct VANTREL_FORMATS_EXPORT GdalRasterPoles {
    bool south = false;
    bool north = false;

    bool any() const { return south || north; }

    // Poles of the raster `width` x `height` pixels placed by `transform` in
    // the system `projectionWkt`; none when GDAL cannot place them.
    static GdalRasterPoles of(const QString& projectionWkt, const Core::Layers::Defs::GisRasterWorldTransform& transform,
                              int width, int height);
};

} // namespace Vantrel::Formats::Common::Gdal
