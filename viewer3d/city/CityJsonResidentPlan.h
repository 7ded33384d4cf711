#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/city/CityJsonCameraSnapshot.h"
#include "viewer3d/city/CityJsonCatalogBounds.h"
#include "viewer3d/city/CityJsonDocument.h"
#include "viewer3d/scene/CityJsonImportSettings.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace Vantrel3D {

class CityJsonPartStore;

// Which families a view makes resident: import settings naming them, the
// number of requests given and not taken, and their estimated bytes.
struct CityJsonResidentPlan {
    CityJsonImportSettings settings;
    std::uint64_t requested = 0;
    std::uint64_t deferred = 0;
    std::uint64_t residentBytes = 0;
};

// Takes the requests in order while they fit `familyLimit` (1-32) families,
// `geometryBudget` (1 B-32 MiB) and 100,000 vertices. The store, when given,
// must hold this very document.
VANTREL_VIEWER3D_EXPORT CityJsonResidentPlan planCityJsonResidents(const CityJsonDocument& document,
    const std::vector<CityJsonCameraRequest>& requests, CityJsonImportSettings settings, std::uint64_t familyLimit,
    std::uint64_t geometryBudget, const std::function<void()>& cancel, CityJsonPartStore* store);

// The same from a camera catalogue's counts, with the fixed limits.
VANTREL_VIEWER3D_EXPORT CityJsonResidentPlan planCityJsonResidents(
    const std::map<QString, CityJsonCatalogBounds>& catalogue, const std::vector<CityJsonCameraRequest>& requests,
    CityJsonImportSettings settings, const std::function<void()>& cancel);

} // namespace Vantrel3D
