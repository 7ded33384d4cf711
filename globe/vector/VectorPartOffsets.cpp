#include "globe/vector/VectorPartOffsets.h"

#include "viewer/data/GisFeatureGeometry.h"

namespace Vantrel3D::GlobeRuntime {

VectorPartOffsets::VectorPartOffsets(const Vantrel::Viewer::FeatureSources::GisFeatureGeometry& geometry)
    : m_geometry(geometry)
    , m_count(geometry.partStarts.isEmpty() ? 1 : geometry.partStarts.size())
{
}

std::pair<qsizetype, qsizetype> VectorPartOffsets::part(qsizetype index) const
{
    const QList<int>& starts = m_geometry.partStarts;
    if (starts.isEmpty()) {
        return {0, m_geometry.points.size()};
    }
    const qsizetype end = index + 1 < starts.size() ? starts.at(index + 1) : m_geometry.points.size();
    return {starts.at(index), end};
}

} // namespace Vantrel3D::GlobeRuntime
