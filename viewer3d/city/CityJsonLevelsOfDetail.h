#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/city/CityJsonSurface.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace Vantrel3D {

// The LoD labels a model may switch between automatically, in ascending
// numeric order; std::invalid_argument when it cannot switch.
VANTREL_VIEWER3D_EXPORT QStringList cityJsonAutomaticLods(const std::vector<CityJsonSurface>& surfaces);

// The label to show for an on-screen size in pixels, with hysteresis around
// step boundaries at 160 x 2^k pixels.
VANTREL_VIEWER3D_EXPORT QString chooseCityJsonLod(const QStringList& lods, const QString& current, double size);

} // namespace Vantrel3D
