#pragma once

#include "globe/vector/VectorPolygon.h"

#include "vantrel.globe_export.h"

#include <QSet>

#include <atomic>
#include <cstdint>
#include <vector>

namespace Vantrel::Core::CoordinateSystems {
class CoordinateTransformer;
}
namespace Vantrel::Viewer::FeatureSources {
struct GisFeatureGeometry;
}

namespace Vantrel3D::GlobeRuntime {

// Turns the records of one polygon page into polygons of unit vectors. Ring
// storage is charged to the shared CPU root before it is built, and the page
// holds at most 300,000 points. Every refusal throws; the polygons made so
// far stay in the output for the caller to drop.
class VANTREL_GLOBE_EXPORT VectorPolygonPageReader {
public:
    static constexpr std::uint64_t maxPagePoints = 300'000;

    // `pending` holds the ids still expected; each record read leaves it.
    VectorPolygonPageReader(const Vantrel::Core::CoordinateSystems::CoordinateTransformer& toWgs84,
        const std::atomic<bool>& cancel, QSet<int>& pending, std::vector<VectorPolygon>& polygons);

    // Appends the record's polygon; true to go on reading.
    bool read(int recordId, const Vantrel::Viewer::FeatureSources::GisFeatureGeometry& geometry);

private:
    void throwIfCancelled() const;

    const Vantrel::Core::CoordinateSystems::CoordinateTransformer& m_transformer;
    const std::atomic<bool>& m_cancel;
    QSet<int>& m_pending;
    std::vector<VectorPolygon>& m_polygons;
    std::uint64_t m_points = 0;
};

} // namespace Vantrel3D::GlobeRuntime
