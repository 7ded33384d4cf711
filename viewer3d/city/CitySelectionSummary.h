#pragma once

#include "vantrel.viewer3d_export.h"

#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

namespace Vantrel3D {

struct CityJsonModelData;

// Count and area of the shown surfaces of one semantic type.
struct CitySurfaceTypeTotal {
    std::uint64_t surfaceCount = 0;
    double areaSquareMetres = 0.0;
};

// Shown surfaces of the selected surface's building (or, without exactly one
// building, of its city object), summed per semantic type. QString ordering
// is the case-sensitive one the summary lists types in.
struct CitySelectionSummary {
    QString groupId;
    QString lod;
    bool buildingGroup = false;
    std::uint64_t surfaceCount = 0;
    double areaSquareMetres = 0.0;
    std::map<QString, CitySurfaceTypeTotal> surfaceTypes;
};

// None when the index is out of range, the selected surface is not shown, or
// a group member's area is negative or not finite (or the total overflows).
VANTREL_VIEWER3D_EXPORT std::optional<CitySelectionSummary> citySelectionSummary(
    const CityJsonModelData& model, std::size_t surface);

// The "vantrel.city-surface-summary/1" record; std::invalid_argument when
// there is no summary, and the settings writers' errors for the model's own.
VANTREL_VIEWER3D_EXPORT QJsonObject citySelectionSummaryJson(
    const CityJsonModelData& model, std::size_t surface, const QString& sourceFile);

} // namespace Vantrel3D
