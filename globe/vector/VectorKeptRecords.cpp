#include "globe/vector/VectorKeptRecords.h"

#include <iterator>
#include <utility>

namespace Vantrel3D::GlobeRuntime {

using Vantrel::Viewer::FeatureSources::GdalShapefileFeatureSource;
using Vantrel::Viewer::FeatureSources::GisFeatureGeometry;
using Vantrel::Viewer::FeatureSources::GisFeatureRequest;

VectorKeptRecords::VectorKeptRecords(std::size_t maxRecords, std::uint64_t maxPoints)
    : m_maxRecords(maxRecords)
    , m_maxPoints(maxPoints)
{
}

GdalShapefileFeatureSource::QueryReads VectorKeptRecords::queryReads(
    const GisFeatureRequest& request, bool withAttributes)
{
    GdalShapefileFeatureSource::QueryReads reads;
    reads.request = request;
    reads.withAttributes = withAttributes;
    reads.wanted = [this](int recordId) { return wanted(recordId); };
    reads.keep = [this](int recordId, GisFeatureGeometry&& geometry, QMap<QString, QVariant>&& row) {
        keep(recordId, std::move(geometry), std::move(row));
    };
    return reads;
}

const VectorKeptRecords::Record* VectorKeptRecords::find(int recordId) const
{
    const auto found = m_records.find(recordId);
    return found != m_records.end() ? &found->second : nullptr;
}

bool VectorKeptRecords::wanted(int recordId) const
{
    if (m_maxRecords == 0 || m_points >= m_maxPoints || m_records.contains(recordId)) {
        return false;
    }
    return m_records.size() < m_maxRecords || recordId < m_records.rbegin()->first;
}

void VectorKeptRecords::keep(int recordId, GisFeatureGeometry&& geometry, QMap<QString, QVariant>&& row)
{
    m_points += static_cast<std::uint64_t>(geometry.points.size());
    m_records.emplace(recordId, Record{std::move(geometry), std::move(row)});
    if (m_records.size() > m_maxRecords) {
        const auto last = std::prev(m_records.end());
        m_points -= static_cast<std::uint64_t>(last->second.geometry.points.size());
        m_records.erase(last);
    }
}

} // namespace Vantrel3D::GlobeRuntime
