#pragma once

#include "viewer3d/geometry/Vec3d.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace Vantrel3D {

// One CityGML polygon or surface patch with its semantic and solid context.
// Rings hold positions as read, without the repeated closing position.
struct CityGmlSurface {
    QString objectId;
    QString semanticType;
    QString lod;
    QString polygonId;
    std::vector<std::vector<Vec3d>> rings;
    QString semanticId;
    QString solidId;
    int shellIndex = -1;
    QStringList ringIds;
    QString surfaceId;
    int patchIndex = -1;
    QStringList compositeSurfaceIds;
    QStringList multiGeometryIds;
    std::uint64_t sourceOrdinal = 0;
    std::uint64_t solidOrdinal = 0;
    std::uint64_t solidTraversal = 0;
    QString geometryType;
    QString patchType;
};

} // namespace Vantrel3D
