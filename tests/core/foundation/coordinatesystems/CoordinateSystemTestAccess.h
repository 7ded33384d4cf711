#pragma once

#include "core/foundation/coordinatesystems/CoordinateSystem.h"

namespace Vantrel::Core::CoordinateSystems {

// Builds values the factory never hands out: blank definitions, codes that disagree
// with their definition.
struct CoordinateSystemTestAccess
{
    static CoordinateSystem make(int epsgCode, const QString& name, bool geographic, const QString& definition,
                                 std::optional<double> metersPerUnit = std::nullopt)
    {
        return CoordinateSystem(epsgCode, name, geographic, definition, metersPerUnit);
    }
};

} // namespace Vantrel::Core::CoordinateSystems
