#include "ai/vision/AiDetectionGeoreferencer.h"

#include <cmath>
#include <stdexcept>

namespace Vantrel::AI {

QList<AiGeoreferencedDetection> AiDetectionGeoreferencer::transform(const QList<AiDetection>& detections,
                                                                    const QList<double>& geoTransform)
{
    if (geoTransform.size() != 6)
        throw std::invalid_argument("A six-value GDAL geotransform is required.");
    for (const double value : geoTransform) {
        if (!std::isfinite(value))
            throw std::invalid_argument("The geotransform contains a non-finite value.");
    }
    const double* gt = geoTransform.constData();
    const auto mapped = [gt](double px, double py) {
        AiGeoPoint point;
        point.x = gt[0] + px * gt[1] + py * gt[2];
        point.y = gt[3] + px * gt[4] + py * gt[5];
        return point;
    };

    QList<AiGeoreferencedDetection> result;
    result.reserve(detections.size());
    for (const AiDetection& d : detections) {
        if (!std::isfinite(d.minimumX) || !std::isfinite(d.minimumY) || !std::isfinite(d.maximumX)
            || !std::isfinite(d.maximumY) || !(d.minimumX < d.maximumX) || !(d.minimumY < d.maximumY))
            continue;
        AiGeoreferencedDetection g;
        static_cast<AiDetection&>(g) = d;
        // An open ring: the first corner is not repeated.
        g.footprint = {mapped(d.minimumX, d.minimumY), mapped(d.maximumX, d.minimumY),
                       mapped(d.maximumX, d.maximumY), mapped(d.minimumX, d.maximumY)};
        result.append(std::move(g));
    }
    return result;
}

} // namespace Vantrel::AI
