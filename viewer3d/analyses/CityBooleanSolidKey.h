#pragma once

#include "viewer3d/city/CityJsonModelData.h"
#include "viewer3d/city/CityJsonSurface.h"

#include <QString>

namespace Vantrel3D {

// Only surfaces read from a CityGML solid carry a key; a CityJSON source
// never does. Internal to the library.
inline QString cityBooleanSolidKey(const CityJsonModelData& data, const CityJsonSurface& surface)
{
    if (data.settings.sourceCityGml && surface.shellIndex >= 0)
        return surface.solidSourceKey;
    return {};
}

} // namespace Vantrel3D
