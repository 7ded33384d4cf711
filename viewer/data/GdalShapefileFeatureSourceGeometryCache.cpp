// The geometry cache shared by all reading threads: an LRU costed in points,
// memory admission for what it holds, and the in-flight set that lets one
// thread decode a record while the others wait for its result.
#include "viewer/data/GdalShapefileFeatureSource.h"

#include "viewer/data/GeometryCollapse.h"

#include <algorithm>
#include <exception>
#include <limits>

namespace Vantrel::Viewer::FeatureSources {

namespace {

qsizetype geometryCost(const GisFeatureGeometry& geometry)
{
    return std::clamp<qsizetype>(geometry.points.size(), 1, std::numeric_limits<std::int32_t>::max());
}

} // namespace

GdalGeometryDecodeState GdalShapefileFeatureSource::prepareGeometryDecode(int recordId,
                                                                          const GisFeatureRequest& request,
                                                                          GisFeatureGeometry& out) const
{
    std::unique_lock<std::mutex> lock(m_geometryCacheMutex);
    for (;;) {
        if (const GisFeatureGeometry* cached = m_geometryCache.object(recordId)) {
            ++m_geometryCacheHits;
            out = Collapse::forRequest(request, *cached);
            return GdalGeometryDecodeState::FromCache;
        }
        if (m_geometryDecodesInFlight.insert(recordId).second) {
            ++m_geometryCacheMisses;
            return GdalGeometryDecodeState::DecodeRequired;
        }
        m_geometryDecodeFinished.wait(lock);
    }
}

void GdalShapefileFeatureSource::finishGeometryDecode(int recordId, GisFeatureGeometry* decoded) const
{
    std::exception_ptr held;
    if (decoded != nullptr) {
        try {
            cacheGeometryForRecord(recordId, *decoded);
        } catch (...) {
            held = std::current_exception();
        }
    }
    {
        std::lock_guard<std::mutex> guard(m_geometryCacheMutex);
        m_geometryDecodesInFlight.erase(recordId);
    }
    m_geometryDecodeFinished.notify_all();
    if (held)
        std::rethrow_exception(held);
}

void GdalShapefileFeatureSource::cacheGeometryForRecord(int recordId, GisFeatureGeometry& geometry) const
{
    if (recordId < 0 || geometry.points.isEmpty())
        return;
    const qsizetype cost = geometryCost(geometry);
    {
        std::lock_guard<std::mutex> guard(m_geometryCacheMutex);
        if (m_geometryCache.maxCost() < cost || m_geometryCache.object(recordId) != nullptr)
            return;
    }
    // The admission function may be slow or block; it runs unlocked.
    if (!admitGeometryCache(geometry))
        return;
    auto copy = std::make_unique<GisFeatureGeometry>(geometry);
    std::lock_guard<std::mutex> guard(m_geometryCacheMutex);
    if (m_geometryCache.maxCost() < cost || m_geometryCache.contains(recordId))
        return;
    m_geometryCache.insert(recordId, copy.release(), cost);
    ++m_geometryCacheStores;
}

quint64 GdalShapefileFeatureSource::geometryCacheBytes(quint64 parts, quint64 points)
{
    return 112 + 40 * points + 4 * parts;
}

bool GdalShapefileFeatureSource::admitGeometryCache(GisFeatureGeometry& geometry) const
{
    if (!m_geometryCacheAdmission || geometry.memoryLease)
        return true;
    std::shared_ptr<void> lease = m_geometryCacheAdmission(
        geometryCacheBytes(quint64(geometry.partStarts.size()), quint64(geometry.points.size())));
    if (!lease)
        return false;
    geometry.memoryLease = std::move(lease);
    return true;
}

bool GdalShapefileFeatureSource::tryCreateSimplifiedGeometry(const GisFeatureRecord& record,
                                                             const GisFeatureRequest& request,
                                                             GisFeatureGeometry& out) const
{
    if (!Collapse::applies(request, record.shapeType, record.extent))
        return false;
    out = Collapse::collapsedGeometry(record.shapeType, record.extent);
    return true;
}

} // namespace Vantrel::Viewer::FeatureSources
