#pragma once

#include <QList>

namespace Vantrel::Viewer::FeatureSources {
struct GisFeatureGeometry;
}

namespace Vantrel3D::GlobeRuntime {

// The start of every part or ring of a decoded geometry (a single 0 when it
// lists none), then its point count: each consecutive pair bounds one part.
// The values are the source's, unchecked.
QList<qsizetype> vectorPartOffsets(const Vantrel::Viewer::FeatureSources::GisFeatureGeometry& geometry);

} // namespace Vantrel3D::GlobeRuntime
