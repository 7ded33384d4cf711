#include "core/foundation/coordinatesystems/CoordinateTransformer.h"

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/foundation/coordinatesystems/SpatialReferenceLoader.h"

#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Vantrel::Core::CoordinateSystems {

namespace {

// GDAL's Web Mercator to WGS 84 shortcut wraps longitudes by subtracting 2 pi in a loop,
// which runs for hours (or for ever) on a huge x. No real coordinate in any unit comes
// near this size, so such input is refused before it reaches GDAL.
constexpr double kLargestCoordinate = 1.0e12;

bool isTransformable(double value)
{
    return !(std::abs(value) > kLargestCoordinate);
}

struct TransformationDeleter
{
    void operator()(OGRCoordinateTransformation* transformation) const
    {
        OGRCoordinateTransformation::DestroyCT(transformation);
    }
};

void loadOrThrow(OGRSpatialReference& reference, const CoordinateSystem& system)
{
    if (!SpatialReferenceLoader::loadDefinitionFirst(reference, system)) {
        throw std::runtime_error(QStringLiteral("Unable to initialize CRS '%1' (EPSG:%2) with GDAL/PROJ.")
                                     .arg(system.name(), QString::number(system.epsgCode()))
                                     .toStdString());
    }
}

} // namespace

// Members are destroyed in reverse order: the transformation before the references it was made from.
struct CoordinateTransformer::State
{
    OGRSpatialReference source;
    OGRSpatialReference target;
    std::unique_ptr<OGRCoordinateTransformation, TransformationDeleter> transformation;
};

CoordinateTransformer::CoordinateTransformer(const CoordinateSystem& source, const CoordinateSystem& target)
{
    auto state = std::make_unique<State>();
    loadOrThrow(state->source, source);
    loadOrThrow(state->target, target);
    state->transformation.reset(OGRCreateCoordinateTransformation(&state->source, &state->target));
    if (!state->transformation) {
        throw std::runtime_error(QStringLiteral("GDAL/PROJ could not create transformation from '%1' to '%2'.")
                                     .arg(source.name(), target.name())
                                     .toStdString());
    }
    m_state = std::move(state);
}

CoordinateTransformer::~CoordinateTransformer() = default;

Shapes::GisShapePoint CoordinateTransformer::transform(const Shapes::GisShapePoint& point) const
{
    double x = point.x();
    double y = point.y();
    double z = 0.0;
    if (!isTransformable(x) || !isTransformable(y) || m_state->transformation->Transform(1, &x, &y, &z, nullptr) == 0)
        throw std::runtime_error("GDAL/PROJ coordinate transformation failed.");
    return Shapes::GisShapePoint(x, y);
}

std::size_t CoordinateTransformer::transformRun(std::size_t count, double* x, double* y) const
{
    std::size_t valid = 0;
    while (valid < count && isTransformable(x[valid]) && isTransformable(y[valid]))
        ++valid;
    // GDAL transforms each point on its own, so one call over a chunk gives the
    // results of one call per point without the per-call setup. The chunk's
    // buffers live on the stack: runs of a single point come by the million,
    // and two allocations cost more than their transformation.
    constexpr std::size_t chunk = 1024;
    double z[chunk];
    int success[chunk];
    for (std::size_t first = 0; first < valid; first += chunk) {
        const std::size_t n = std::min(chunk, valid - first);
        std::fill_n(z, n, 0.0);
        std::fill_n(success, n, 0);
        m_state->transformation->Transform(int(n), x + first, y + first, z, success);
        for (std::size_t i = 0; i < n; ++i) {
            if (!success[i])
                return first + i;
        }
    }
    return valid;
}

Shapes::GisExtent CoordinateTransformer::transformBounds(const Shapes::GisExtent& extent, int densifyPoints) const
{
    // Unsigned so that every negative count is refused too.
    if (extent.isEmpty() || static_cast<unsigned int>(densifyPoints) > 1000U)
        throw std::invalid_argument("Invalid transform bounds or densification count.");

    const bool transformable = isTransformable(extent.xMin()) && isTransformable(extent.yMin())
        && isTransformable(extent.xMax()) && isTransformable(extent.yMax());
    double outXMin = 0.0;
    double outYMin = 0.0;
    double outXMax = 0.0;
    double outYMax = 0.0;
    const bool transformed = transformable
        && m_state->transformation->TransformBounds(extent.xMin(), extent.yMin(), extent.xMax(), extent.yMax(),
                                                    &outXMin, &outYMin, &outXMax, &outYMax, densifyPoints)
            != 0;
    // An inverted x range is GDAL's answer for an area across the antimeridian in a
    // geographic target; it is refused rather than split.
    if (!transformed || !std::isfinite(outXMin) || !std::isfinite(outYMin) || !std::isfinite(outXMax)
        || !std::isfinite(outYMax) || outXMin > outXMax || outYMin > outYMax) {
        throw std::runtime_error("GDAL/PROJ bounds transformation failed or requires split coverage.");
    }
    return Shapes::GisExtent(outXMin, outYMin, outXMax, outYMax);
}

} // namespace Vantrel::Core::CoordinateSystems
