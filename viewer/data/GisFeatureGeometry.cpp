#include "viewer/data/GisFeatureGeometry.h"

#include <algorithm>

namespace Vantrel::Viewer::FeatureSources {

using Core::Shapes::GisShapePoint;

QList<GisShapePoint> featureGeometryPart(const GisFeatureGeometry& geometry, int partIndex)
{
    const QList<GisShapePoint>& points = geometry.points;
    const QList<int>& starts = geometry.partStarts;
    if (starts.isEmpty())
        return points;
    const qsizetype count = points.size();
    const bool known = partIndex >= 0 && partIndex < starts.size();
    qsizetype begin = known ? starts[partIndex] : 0;
    qsizetype end = known && partIndex + 1 < starts.size() ? starts[partIndex + 1] : count;
    begin = std::clamp<qsizetype>(begin, 0, count);
    end = std::clamp<qsizetype>(end, begin, count);
    return points.mid(begin, end - begin);
}

} // namespace Vantrel::Viewer::FeatureSources
