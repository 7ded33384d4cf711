#include "globe/vector/VectorPolygonLod.h"

#include "core/foundation/shapes/GisShapePoint.h"
#include "formats/gdal/simplify/PolygonTopologySimplification.h"
#include "globe/vector/VectorLocalFrame.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <utility>

namespace Vantrel3D::GlobeRuntime {

namespace {

using Vantrel::Core::Shapes::GisShapePoint;
using PlanarRings = QList<QList<GisShapePoint>>;

constexpr std::size_t maxLodRings = 8192;
constexpr std::size_t maxLodPoints = 8192;

bool finitePoint(const Vec3& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

bool samePoint(const Vec3& a, const Vec3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Planar points compared by east, then north, exactly.
struct PlanarKeyLess {
    bool operator()(const std::pair<double, double>& a, const std::pair<double, double>& b) const
    {
        return a.first < b.first || (a.first == b.first && a.second < b.second);
    }
};

} // namespace

VectorPolygon vectorPolygonLod(const VectorPolygon& polygon, double toleranceMetres,
    const std::shared_ptr<ResourceAdmissionBudget>& budget)
{
    if (!std::isfinite(toleranceMetres) || toleranceMetres <= 0.0 || polygon.rings.empty()
        || polygon.rings.front().isEmpty() || polygon.rings.size() > maxLodRings) {
        return polygon;
    }
    std::size_t pointCount = 0;
    for (const QList<Vec3>& ring : polygon.rings) {
        pointCount += static_cast<std::size_t>(ring.size());
        if (pointCount > maxLodPoints) {
            return polygon;
        }
    }

    const std::uint64_t leaseBytes = (static_cast<std::uint64_t>(polygon.rings.size()) + 32) * 128
        + static_cast<std::uint64_t>(pointCount) * 296;
    std::shared_ptr<void> lease = budget ? budget->tryAcquire(leaseBytes) : nullptr;
    if (!lease) {
        throw std::runtime_error("Polygon LOD projection CPU admission denied.");
    }

    const Vec3& p0 = polygon.rings.front().front();
    if (!finitePoint(p0)) {
        return polygon;
    }
    const VectorLocalFrame frame(p0);

    PlanarRings planar;
    planar.reserve(static_cast<qsizetype>(polygon.rings.size()));
    std::map<std::pair<double, double>, Vec3, PlanarKeyLess> pointMap;
    for (const QList<Vec3>& ring : polygon.rings) {
        QList<GisShapePoint> planarRing;
        planarRing.reserve(ring.size());
        for (const Vec3& p : ring) {
            // A ring over the antimeridian is left at full detail.
            const auto projected = frame.project(p);
            if (!projected) {
                return polygon;
            }
            planarRing.append(*projected);
            pointMap.insert_or_assign(std::make_pair(projected->x(), projected->y()), p);
        }
        planar.append(std::move(planarRing));
    }

    // Throws on denial rather than returning null: a null lease would read
    // as a soft failure and quietly give the input back.
    const std::function<std::shared_ptr<void>(std::size_t)> workspace =
        [budget](std::size_t bytes) -> std::shared_ptr<void> {
        std::shared_ptr<void> granted = budget->tryAcquire(bytes);
        if (!granted) {
            throw std::runtime_error("Polygon LOD SDK workspace CPU admission denied.");
        }
        return granted;
    };
    QString error;
    const PlanarRings simplified = Vantrel::Formats::Common::Gdal::simplifyPolygonRingsTopology(planar,
        toleranceMetres, error,
        [&workspace](quint64 bytes) { return workspace(static_cast<std::size_t>(bytes)); });
    if (!error.isEmpty() || simplified.size() != planar.size()) {
        return polygon;
    }

    VectorPolygon result;
    result.key = polygon.key;
    result.rings.reserve(polygon.rings.size());
    for (const QList<GisShapePoint>& ring : simplified) {
        QList<Vec3> mapped;
        mapped.reserve(ring.size());
        for (const GisShapePoint& point : ring) {
            const auto found = pointMap.find(std::make_pair(point.x(), point.y()));
            if (found == pointMap.end()) {
                return polygon;
            }
            mapped.append(found->second);
        }
        result.rings.push_back(std::move(mapped));
    }

    bool shared = false;
    for (std::size_t i = 0; i < result.rings.size(); ++i) {
        const QList<Vec3>& input = polygon.rings[i];
        const QList<Vec3>& output = result.rings[i];
        if (output.size() == input.size() && std::equal(output.cbegin(), output.cend(), input.cbegin(), samePoint)) {
            result.rings[i] = input;
            shared = true;
        }
    }
    if (shared) {
        result.admissions = polygon.admissions;
    }
    return result;
}

} // namespace Vantrel3D::GlobeRuntime
