#pragma once

#include <QtGlobal>

#include <utility>

namespace Vantrel::Viewer::FeatureSources {
struct GisFeatureGeometry;
}

namespace Vantrel3D::GlobeRuntime {

// The parts or rings of a decoded geometry as bounds into its point list:
// each listed start up to the next (or to the point count), a single part of
// every point when none is listed. The bounds are the source's, unchecked.
// Reads the geometry in place, so that a record costs no list of its own.
class VectorPartOffsets {
public:
    explicit VectorPartOffsets(const Vantrel::Viewer::FeatureSources::GisFeatureGeometry& geometry);

    qsizetype count() const { return m_count; }
    // [start, end) of part `index`.
    std::pair<qsizetype, qsizetype> part(qsizetype index) const;

private:
    const Vantrel::Viewer::FeatureSources::GisFeatureGeometry& m_geometry;
    qsizetype m_count;
};

} // namespace Vantrel3D::GlobeRuntime
