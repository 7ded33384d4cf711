#include "globe/vector/VectorRoadLod.h"

#include "core/foundation/shapes/GisShapePolyline.h"
#include "globe/vector/VectorGeometryAdmissionError.h"
#include "globe/vector/VectorLocalFrame.h"

#include <cmath>
#include <cstdint>

namespace Vantrel3D::GlobeRuntime {

namespace {

using Vantrel::Core::Shapes::GisShapePoint;
using Vantrel::Core::Shapes::GisShapePolyline;

constexpr std::size_t minRoadVertices = 3;
constexpr std::size_t maxRoadVertices = 8192;

} // namespace

VectorRoadLodResult vectorRoadLod(const VectorSourcePart& part, double toleranceMetres,
    const std::shared_ptr<ResourceAdmissionBudget>& budgetRoot)
{
    const std::size_t n = part.points.size();
    if (part.polygon || part.point || !std::isfinite(toleranceMetres) || toleranceMetres <= 0.0
        || n < minRoadVertices || n > maxRoadVertices) {
        return {};
    }
    std::shared_ptr<void> lease = budgetRoot ? budgetRoot->tryAcquire(std::uint64_t{n} * 696 + 4096) : nullptr;
    if (!lease) {
        throw VectorGeometryAdmissionError("Road LOD CPU admission denied.");
    }

    const VectorLocalFrame frame(part.points.front());
    GisShapePolyline line;
    GisShapePolyline::Part& local = line.parts().emplace_back();
    local.reserve(static_cast<qsizetype>(n));
    for (const Vec3& point : part.points) {
        const auto projected = frame.project(point);
        if (!projected) {
            return {};
        }
        local.append(*projected);
    }

    const auto simplified = line.simplify(toleranceMetres);
    const auto* polyline = dynamic_cast<const GisShapePolyline*>(simplified.get());
    if (polyline == nullptr || polyline->parts().size() != 1) {
        return {};
    }
    // Kept points are copies of local points, so exact comparison finds them
    // in order.
    std::vector<Vec3> kept;
    kept.reserve(static_cast<std::size_t>(polyline->parts().front().size()));
    std::size_t index = 0;
    for (const GisShapePoint& point : polyline->parts().front()) {
        while (index < n && (local.at(static_cast<qsizetype>(index)).x() != point.x()
                                || local.at(static_cast<qsizetype>(index)).y() != point.y())) {
            ++index;
        }
        if (index >= n) {
            return {};
        }
        kept.push_back(part.points[index]);
        ++index;
    }
    if (kept.size() <= 1 || kept.size() >= n) {
        return {};
    }
    return {std::move(lease), std::move(kept)};
}

} // namespace Vantrel3D::GlobeRuntime
