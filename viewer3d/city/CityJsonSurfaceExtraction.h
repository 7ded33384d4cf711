#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/city/CityJsonDocument.h"
#include "viewer3d/city/CityJsonSurfaces.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace Vantrel3D {

// The polygon surfaces of every geometry of the document. Invalid surfaces
// throw CityJsonGeometryError; exhausted budgets throw std::runtime_error;
// geometry types without surfaces are only reported.
VANTREL_VIEWER3D_EXPORT CityJsonSurfaces cityJsonSurfaces(const CityJsonDocument& document,
    std::uint64_t maximumSurfaces, std::uint64_t maximumRingIndices, const std::function<void()>& cancel);

// The sorted, non-empty theme names under `themeKey` ("material" or
// "texture") of the geometries whose LoD text is `lod`.
VANTREL_VIEWER3D_EXPORT QList<QString> cityJsonThemeNames(
    const CityJsonDocument& document, const QString& lod, const QString& themeKey);

// Shoelace area, positive for counter-clockwise rings.
VANTREL_VIEWER3D_EXPORT double signedRingArea(const std::vector<std::pair<double, double>>& ring);

} // namespace Vantrel3D
