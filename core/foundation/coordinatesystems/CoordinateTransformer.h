#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "core/foundation/shapes/GisShapePoint.h"

#include "vantrel.core_export.h"

#include <cstddef>
#include <memory>

namespace Vantrel::Core::CoordinateSystems {

class CoordinateSystem;

// Moves points and extents from one coordinate system to another through a GDAL
// coordinate transformation, x = longitude/easting and y = latitude/northing at both
// ends. Serves one thread at a time: the GDAL transformation it owns is not reentrant.
class VANTREL_CORE_EXPORT CoordinateTransformer
{
public:
    // Loads each system by its definition first, then by its code; throws
    // std::runtime_error when a system cannot be loaded or GDAL finds no transformation.
    // Keeps nothing of the two systems.
    CoordinateTransformer(const CoordinateSystem& source, const CoordinateSystem& target);
    ~CoordinateTransformer();

    CoordinateTransformer(const CoordinateTransformer&) = delete;
    CoordinateTransformer& operator=(const CoordinateTransformer&) = delete;

    // A new point (id 0, no attributes); std::runtime_error when GDAL fails.
    Shapes::GisShapePoint transform(const Shapes::GisShapePoint& point) const;

    // transform() over a run of coordinates in place, in one GDAL call: returns the
    // number of leading points done, each exactly as transform() gives it. The point
    // at that index (when below count) is one transform() refuses; it and the rest
    // are left unspecified.
    std::size_t transformRun(std::size_t count, double* x, double* y) const;

    // Bounds of the outline densified with densifyPoints (0..1000) points per edge.
    // std::invalid_argument for an empty extent or a bad count; std::runtime_error when
    // GDAL fails or the result would have to be split (antimeridian in a geographic target).
    Shapes::GisExtent transformBounds(const Shapes::GisExtent& extent, int densifyPoints) const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace Vantrel::Core::CoordinateSystems
