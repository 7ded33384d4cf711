#include "viewer3d/models/FeatureRegionSplit.h"

#include <cstring>

namespace Vantrel3D {

namespace {

using Bary = std::array<double, 3>;

// f(P) = |cj − ck|² − 2 (P − ck) · (cj − ck): non-negative where P is at
// least as close to ck as to cj.
double halfPlane(const Bary& b, const std::array<std::array<double, 3>, 3>& c, int k, int j)
{
    double f = 0.0;
    double d2 = 0.0;
    for (int a = 0; a < 3; ++a) {
        const double p = b[0] * c[0][a] + b[1] * c[1][a] + b[2] * c[2][a];
        const double d = c[j][a] - c[k][a];
        d2 += d * d;
        f += (p - c[k][a]) * d;
    }
    return d2 - 2.0 * f;
}

std::vector<Bary> clip(const std::vector<Bary>& polygon, const std::array<std::array<double, 3>, 3>& c, int k, int j)
{
    std::vector<Bary> out;
    if (polygon.empty())
        return out;
    Bary previous = polygon.back();
    double fPrevious = halfPlane(previous, c, k, j);
    for (const Bary& current : polygon) {
        const double fCurrent = halfPlane(current, c, k, j);
        if ((fPrevious >= 0.0) != (fCurrent >= 0.0)) {
            const double t = fPrevious / (fPrevious - fCurrent);
            Bary crossing;
            for (int a = 0; a < 3; ++a)
                crossing[a] = previous[a] + (current[a] - previous[a]) * t;
            out.push_back(crossing);
        }
        if (fCurrent >= 0.0)
            out.push_back(current);
        previous = current;
        fPrevious = fCurrent;
    }
    return out;
}

TerrainVertex mix(const std::array<TerrainVertex, 3>& corners, const Bary& b)
{
    float x[3][18];
    for (int i = 0; i < 3; ++i)
        std::memcpy(x[i], &corners[i], sizeof x[i]);
    float out[18];
    for (int f = 0; f < 18; ++f)
        out[f] = static_cast<float>(b[0] * x[0][f] + b[1] * x[1][f] + b[2] * x[2][f]);
    TerrainVertex v;
    std::memcpy(&v, out, sizeof out);
    return v;
}

} // namespace

std::vector<FeatureRegionPiece> splitFeatureRegions(const std::array<TerrainVertex, 3>& corners,
                                                    const std::array<std::array<double, 3>, 3>& source,
                                                    const std::array<std::uint32_t, 3>& ids)
{
    static_assert(sizeof(TerrainVertex) == 18 * sizeof(float));
    std::vector<FeatureRegionPiece> pieces;
    for (int k = 0; k < 3; ++k) {
        std::vector<Bary> polygon = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        for (int j = 0; j < 3 && !polygon.empty(); ++j)
            if (j != k)
                polygon = clip(polygon, source, k, j);
        for (std::size_t i = 1; i + 1 < polygon.size(); ++i) {
            const Bary& q0 = polygon[0];
            const Bary& qi = polygon[i];
            const Bary& qn = polygon[i + 1];
            // Slivers and reversed pieces have no positive barycentric area.
            if ((qi[1] - q0[1]) * (qn[2] - q0[2]) - (qi[2] - q0[2]) * (qn[1] - q0[1]) <= 0.0)
                continue;
            pieces.push_back({{mix(corners, q0), mix(corners, qi), mix(corners, qn)}, ids[k]});
        }
    }
    return pieces;
}

} // namespace Vantrel3D
