#include "viewer3d/models/PlacedModelGeometry.h"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace Vantrel3D {

void finishPlacedTriangles(PlacedModel& model, bool swapCorners, const char* collapseMessage)
{
    std::vector<TerrainVertex>& v = model.vertices;
    for (std::size_t k = 0; k + 2 < v.size(); k += 3) {
        if (swapCorners)
            std::swap(v[k + 1], v[k + 2]);
        double e1[3], e2[3];
        for (int a = 0; a < 3; ++a) {
            e1[a] = static_cast<float>(v[k + 1].position[a] - v[k].position[a]);
            e2[a] = static_cast<float>(v[k + 2].position[a] - v[k].position[a]);
        }
        const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        const double length = std::hypot(n[0], n[1], n[2]);
        if (!std::isfinite(length) || !(length > 0.0))
            throw std::runtime_error(collapseMessage);
        for (std::size_t c = k; c < k + 3; ++c)
            for (int a = 0; a < 3; ++a)
                v[c].normal[a] = static_cast<float>(n[a] / length);
    }
    if (v.empty())
        return;
    float lo[3], hi[3];
    for (int a = 0; a < 3; ++a)
        lo[a] = hi[a] = v[0].position[a];
    for (const TerrainVertex& x : v)
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], x.position[a]);
            hi[a] = std::max(hi[a], x.position[a]);
        }
    for (int a = 0; a < 3; ++a)
        model.boundsCentre[a] = (lo[a] + hi[a]) * 0.5f;
    model.boundsRadius = 0.5f * std::hypot(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]);
}

} // namespace Vantrel3D
