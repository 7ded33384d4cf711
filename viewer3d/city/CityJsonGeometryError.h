#pragma once

#include "vantrel.viewer3d_export.h"

#include <QString>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace Vantrel3D {

// One invalid surface, named by object, geometry, LoD and boundary path.
class VANTREL_VIEWER3D_EXPORT CityJsonGeometryError : public std::invalid_argument {
public:
    CityJsonGeometryError(const QString& objectId, std::uint64_t geometryIndex, const QString& lod,
        const std::vector<int>& boundaryPath, const QString& reason, const QString& code);

    QString objectId;
    QString lod;
    QString reason;
    QString code;
    std::uint64_t geometryIndex = 0;
    std::vector<int> boundaryPath;
};

} // namespace Vantrel3D
