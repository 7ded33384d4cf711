#pragma once

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/foundation/shapes/GisExtent.h"

#include "vantrel.core_export.h"

#include <QString>

#include <memory>
#include <optional>

class OGRSpatialReference;

namespace Vantrel::Core::CoordinateSystems {

// Creates coordinate systems through GDAL and answers the questions that need GDAL
// beyond creation. Keeps no cache and no state; failures give an empty result.
class VANTREL_CORE_EXPORT CoordinateSystemFactory
{
public:
    CoordinateSystemFactory() = delete;

    static std::shared_ptr<CoordinateSystem> fromEpsg(int code);

    // Authority codes (EPSG:4326), WKT, PROJ strings, PROJJSON and the names GDAL knows.
    // Paths and URLs are refused: GDAL opens no file and fetches nothing for the text.
    static std::shared_ptr<CoordinateSystem> fromUserInput(const QString& text);

    // GDAL's IsSame of both systems loaded by code first; false when either cannot be loaded.
    static bool areEquivalent(const CoordinateSystem& a, const CoordinateSystem& b);

    // The registered area of use in degrees, each pair in ascending order.
    static std::optional<Shapes::GisExtent> areaOfUse(const CoordinateSystem& system);

private:
    static std::shared_ptr<CoordinateSystem> fromSpatialReference(OGRSpatialReference& reference);
};

} // namespace Vantrel::Core::CoordinateSystems
