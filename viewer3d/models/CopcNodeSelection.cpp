#include "viewer3d/models/CopcNodeSelection.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <stdexcept>
#include <tuple>

namespace Vantrel3D {
namespace {

using Key = std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t>;
constexpr std::uint64_t maxBytes = 64ull * 1024 * 1024;

struct Candidate {
    const CopcLodNode* entry;
    double w;
};

double xyzLength(const std::array<double, 4>& row)
{
    return std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
}

} // namespace

std::vector<std::uint64_t> selectCopcNodes(const CopcLodIndex& index, const QMatrix4x4& m, int width, int height,
                                           float heightScale, std::uint32_t maxNodes, std::uint64_t maxPoints)
{
    if (width < 1 || height < 1 || !std::isfinite(heightScale) || !(heightScale > 0.0f) || maxNodes > 256
        || maxPoints > 2000000)
        throw std::runtime_error("Invalid COPC camera/budget.");

    std::array<std::array<double, 4>, 4> rows;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            rows[r][c] = m(r, c);
    std::array<std::array<double, 4>, 6> planes;
    for (int k = 0; k < 4; ++k) {
        planes[0][k] = rows[3][k] + rows[0][k];
        planes[1][k] = rows[3][k] - rows[0][k];
        planes[2][k] = rows[3][k] + rows[1][k];
        planes[3][k] = rows[3][k] - rows[1][k];
        planes[4][k] = rows[2][k];
        planes[5][k] = rows[3][k] - rows[2][k];
    }

    std::int32_t minLevel = 30;
    std::set<Key> indexed;
    for (const CopcLodNode& entry : index.nodes) {
        minLevel = std::min(minLevel, entry.node.level);
        indexed.emplace(entry.node.level, entry.node.x, entry.node.y, entry.node.z);
    }
    const double s = std::max(static_cast<double>(heightScale), 1.0);
    const double rowW = xyzLength(rows[3]);
    const double pixels = std::max(xyzLength(rows[1]) * height, xyzLength(rows[0]) * width);

    std::vector<Candidate> candidates;
    for (const CopcLodNode& entry : index.nodes) {
        const double cx = entry.centerX, cy = double(entry.centerY) * heightScale, cz = entry.centerZ;
        const double r = double(entry.radius) * s;
        bool outside = false;
        for (const auto& p : planes) {
            if (p[0] * cx + p[1] * cy + p[2] * cz + p[3] < -r * xyzLength(p)) {
                outside = true;
                break;
            }
        }
        if (outside)
            continue;
        const double w = std::fabs(rows[3][0] * cx + rows[3][1] * cy + rows[3][2] * cz + rows[3][3]);
        if (entry.node.level != minLevel) {
            const double nearDistance = std::max(w - r * rowW, 1e-6);
            const double v = pixels * r / nearDistance * index.spacingRatio;
            if (!(2.0 * v > 2.0))
                continue;
        }
        candidates.push_back({&entry, w});
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.entry->node.level != b.entry->node.level)
            return a.entry->node.level < b.entry->node.level;
        if (a.w != b.w)
            return a.w < b.w;
        return a.entry->node.offset < b.entry->node.offset;
    });

    std::set<Key> selected;
    std::vector<std::uint64_t> offsets;
    std::uint64_t points = 0, bytes = 0;
    for (const Candidate& candidate : candidates) {
        if (offsets.size() >= maxNodes)
            break;
        const CopcNode& node = candidate.entry->node;
        const std::uint64_t nodePoints = static_cast<std::uint64_t>(std::max(node.pointCount, 0));
        const std::uint64_t nodeBytes = static_cast<std::uint64_t>(std::max(node.byteSize, 0));
        if (points + nodePoints > maxPoints || bytes + nodeBytes > maxBytes)
            continue;
        bool ancestorMissing = false;
        std::int32_t x = node.x, y = node.y, z = node.z;
        for (std::int32_t level = node.level - 1; level >= 0; --level) {
            x /= 2;
            y /= 2;
            z /= 2;
            const Key key{level, x, y, z};
            if (indexed.count(key) && !selected.count(key)) {
                ancestorMissing = true;
                break;
            }
        }
        if (ancestorMissing)
            continue;
        selected.emplace(node.level, node.x, node.y, node.z);
        points += nodePoints;
        bytes += nodeBytes;
        offsets.push_back(node.offset);
    }
    std::sort(offsets.begin(), offsets.end());
    return offsets;
}

} // namespace Vantrel3D
