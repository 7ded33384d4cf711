#include "globe/vector/VectorPolygonPageReader.h"

#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "globe/vector/SphereGeometry.h"
#include "globe/vector/VectorGeometryAdmissionError.h"
#include "globe/vector/VectorBudgetExceeded.h"
#include "globe/vector/VectorPartOffsets.h"
#include "globe/vector/VectorRecordKey.h"
#include "globe/vector/VectorRingAdmission.h"
#include "viewer/data/GisFeatureGeometry.h"
#include "viewer3d/geometry/VectorSourceCacheBudget.h"

#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

VectorPolygonPageReader::VectorPolygonPageReader(
    const Vantrel::Core::CoordinateSystems::CoordinateTransformer& toWgs84, const std::atomic<bool>& cancel,
    QSet<int>& pending, std::vector<VectorPolygon>& polygons)
    : m_transformer(toWgs84)
    , m_cancel(cancel)
    , m_pending(pending)
    , m_polygons(polygons)
{
}

void VectorPolygonPageReader::throwIfCancelled() const
{
    if (m_cancel.load()) {
        throw std::runtime_error("Operation cancelled.");
    }
}

bool VectorPolygonPageReader::read(int recordId, const Vantrel::Viewer::FeatureSources::GisFeatureGeometry& geometry)
{
    throwIfCancelled();
    if (!m_pending.remove(recordId)) {
        throw std::runtime_error("Unexpected polygon record returned.");
    }
    const int type = static_cast<int>(geometry.shapeType);
    if (geometry.collapsedToPoint || (type != 5 && type != 15)) {
        throw std::runtime_error("Requested record is not an original polygon.");
    }
    const auto n = static_cast<std::uint64_t>(geometry.points.size());
    if (n > maxPagePoints - m_points) {
        throw VectorBudgetExceeded("Polygon page coordinate budget exceeded.");
    }
    m_points += n;

    const VectorPartOffsets offsets(geometry);
    const auto rings = static_cast<std::uint64_t>(offsets.count());

    auto lease = VectorSourceCacheBudget::sharedCpuRoot()->tryAcquire(64 * (rings + 3) + 24 * n);
    if (!lease) {
        throw VectorGeometryAdmissionError("Lazy polygon page CPU admission denied.");
    }
    auto admission = std::make_shared<VectorRingAdmission>();
    admission->lease = std::move(lease);
    admission->rings.reserve(static_cast<std::size_t>(rings));
    VectorPolygon polygon;
    polygon.deferred = false;
    polygon.key = vectorRecordKey(recordId);
    polygon.admissions.push_back(admission);
    polygon.rings.reserve(static_cast<std::size_t>(rings));
    for (qsizetype i = 0; i < offsets.count(); ++i) {
        const auto [start, end] = offsets.part(i);
        if (start < 0 || end > geometry.points.size() || end <= start) {
            throw std::runtime_error("Invalid polygon ring.");
        }
        QList<Vec3> ring;
        ring.reserve(end - start);
        for (qsizetype k = start; k < end; ++k) {
            throwIfCancelled();
            const auto point = m_transformer.transform(geometry.points.at(k));
            ring.append(unitVector(point.x(), point.y()));
        }
        admission->rings.push_back(std::move(ring));
        polygon.rings.push_back(admission->rings.back()); // shares the storage
    }
    m_polygons.push_back(std::move(polygon));
    return true;
}

} // namespace Vantrel3D::GlobeRuntime
