#pragma once

#include "analysis/backends/OgrHandles.h"
#include "vantrel.analysis_export.h"

#include <QStringList>

#include <cstdint>

namespace Vantrel::Analysis::Raster {

struct CleaningCounts {
    std::int64_t invalid = 0;
    std::int64_t repaired = 0;
    std::int64_t skipped = 0;
    std::int64_t transformed = 0;
    QStringList warnings;

    void skip(const QString& warning)
    {
        ++skipped;
        warnings.append(warning);
    }
};

// Checks, repairs and reprojects one polygon. GEOS decides validity and repairs when GDAL has
// it; otherwise an own check on rings and the core topology engine stands in.
class VANTREL_ANALYSIS_EXPORT PolygonCleaner {
public:
    PolygonCleaner(bool validate, bool repair, OGRCoordinateTransformation* transformation);

    // The cleaned clone, or null when the polygon was skipped (counted in counts).
    Ogr::GeometryPtr clean(const OGRGeometry* geometry, CleaningCounts& counts) const;

    bool isValid(const OGRGeometry& geometry) const;
    Ogr::GeometryPtr repair(const OGRGeometry& geometry) const;

    // The check and repair without GEOS, exposed so tests reach them on a GDAL with GEOS.
    static bool fallbackIsValid(const OGRGeometry& geometry);
    static Ogr::GeometryPtr fallbackRepair(const OGRGeometry& geometry);
    // Test switch: act as if GDAL had no GEOS.
    static void setForceFallback(bool force);

private:
    bool m_validate;
    bool m_repair;
    OGRCoordinateTransformation* m_transformation;
};

} // namespace Vantrel::Analysis::Raster
