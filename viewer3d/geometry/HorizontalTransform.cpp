#include "viewer3d/geometry/HorizontalTransform.h"

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "core/foundation/shapes/GisShapePoint.h"
#include "viewer3d/geometry/SceneReference.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>

namespace Vantrel3D {

namespace CS = Vantrel::Core::CoordinateSystems;
using Vantrel::Core::Shapes::GisShapePoint;

namespace {

// A GDAL transformation serves one thread at a time, but the conversions
// here are const and may be called from several threads on one object; the
// lock is picked by the transformer's address so that unrelated transforms
// rarely wait for each other.
std::mutex& transformerLock(const CS::CoordinateTransformer* transformer)
{
    static std::mutex locks[32];
    const auto slot = std::hash<const void*>{}(transformer) % std::size(locks);
    return locks[slot];
}

GisShapePoint transformPoint(const CS::CoordinateTransformer& transformer, double x, double y)
{
    std::lock_guard<std::mutex> guard(transformerLock(&transformer));
    return transformer.transform(GisShapePoint(x, y));
}

bool finitePair(double x, double y)
{
    return std::isfinite(x) && std::isfinite(y);
}

bool inWgs84Ranges(double longitude, double latitude)
{
    try {
        SceneReference::requireWgs84(Geodetic{longitude, latitude, 0.0});
    } catch (const std::runtime_error&) {
        return false;
    }
    return true;
}

// The leading points that pass `accepted`, through one transformation call
// (none means identity), up to the first result `kept` refuses.
std::size_t transformLeading(const CS::CoordinateTransformer* transformer, std::size_t count, const double* x,
                             const double* y, double* outX, double* outY, bool (*accepted)(double, double),
                             bool (*kept)(double, double))
{
    std::size_t done = 0;
    while (done < count && accepted(x[done], y[done])) {
        outX[done] = x[done];
        outY[done] = y[done];
        ++done;
    }
    if (transformer) {
        std::lock_guard<std::mutex> guard(transformerLock(transformer));
        done = transformer->transformRun(done, outX, outY);
    }
    for (std::size_t i = 0; i < done; ++i) {
        if (!kept(outX[i], outY[i]))
            return i;
    }
    return done;
}

} // namespace

HorizontalTransform::HorizontalTransform(const QString& crs)
{
    if (crs.trimmed().isEmpty()) {
        throw std::runtime_error("Missing horizontal CRS.");
    }
    const std::shared_ptr<CS::CoordinateSystem> source = CS::CoordinateSystemFactory::fromUserInput(crs);
    const std::shared_ptr<CS::CoordinateSystem> wgs84 = CS::CoordinateSystemFactory::fromEpsg(4326);
    if (!source || !wgs84) {
        throw std::runtime_error("Unrecognized horizontal CRS. ECEF must use the 3D SceneReference API.");
    }
    if (!CS::CoordinateSystemFactory::areEquivalent(*source, *wgs84)) {
        toWgs84Transformer = std::make_unique<CS::CoordinateTransformer>(*source, *wgs84);
        fromWgs84Transformer = std::make_unique<CS::CoordinateTransformer>(*wgs84, *source);
    }
}

HorizontalTransform::HorizontalTransform(HorizontalTransform&& other) noexcept = default;
HorizontalTransform& HorizontalTransform::operator=(HorizontalTransform&& other) noexcept = default;
HorizontalTransform::~HorizontalTransform() = default;

Geodetic HorizontalTransform::toWgs84(double x, double y, double z) const
{
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
        throw std::runtime_error("Invalid source coordinate.");
    }
    Geodetic result{x, y, z};
    if (toWgs84Transformer) {
        const GisShapePoint point = transformPoint(*toWgs84Transformer, x, y);
        result.longitude = point.x();
        result.latitude = point.y();
    }
    // A result outside the WGS84 ranges is refused.
    SceneReference::requireWgs84(result);
    return result;
}

std::size_t HorizontalTransform::toWgs84Run(std::size_t count, const double* x, const double* y, double* longitude,
                                            double* latitude) const
{
    return transformLeading(toWgs84Transformer.get(), count, x, y, longitude, latitude, finitePair, inWgs84Ranges);
}

std::size_t HorizontalTransform::fromWgs84Run(std::size_t count, const double* longitude, const double* latitude,
                                              double* x, double* y) const
{
    return transformLeading(fromWgs84Transformer.get(), count, longitude, latitude, x, y, inWgs84Ranges, finitePair);
}

std::array<double, 2> HorizontalTransform::fromWgs84(double longitude, double latitude) const
{
    SceneReference::requireWgs84(Geodetic{longitude, latitude, 0.0});
    if (!fromWgs84Transformer) {
        return {longitude, latitude};
    }
    const GisShapePoint point = transformPoint(*fromWgs84Transformer, longitude, latitude);
    if (!std::isfinite(point.x()) || !std::isfinite(point.y())) {
        throw std::runtime_error("CRS transformation failed.");
    }
    return {point.x(), point.y()};
}

} // namespace Vantrel3D
