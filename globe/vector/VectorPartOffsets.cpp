#include "globe/vector/VectorPartOffsets.h"

#include "viewer/data/GisFeatureGeometry.h"

namespace Vantrel3D::GlobeRuntime {

QList<qsizetype> vectorPartOffsets(const Vantrel::Viewer::FeatureSources::GisFeatureGeometry& geometry)
{
    QList<qsizetype> offsets;
    offsets.reserve(geometry.partStarts.size() + 2);
    if (geometry.partStarts.isEmpty()) {
        offsets.append(0);
    }
    for (const int start : geometry.partStarts) {
        offsets.append(start);
    }
    offsets.append(geometry.points.size());
    return offsets;
}

} // namespace Vantrel3D::GlobeRuntime
