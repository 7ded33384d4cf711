#include "viewer3d/geometry/SurfaceTopologyAnalysis3D.h"

#include "viewer3d/geometry/CancelPoll3D.h"
#include "viewer3d/geometry/GuardedArithmetic3D.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Vantrel3D {

namespace {

using Index = std::uint64_t;
using EdgeKey = std::pair<Index, Index>;
// Vertex -> neighbour -> third vertices of the triangles holding both.
using LinkMap = std::map<Index, std::map<Index, std::vector<Index>>>;

struct EdgeUse {
    Index firstTriangle = 0;
    Index uses = 0;
};

class TriangleSets {
public:
    explicit TriangleSets(std::size_t count)
        : m_parent(count)
        , m_size(count, 1)
    {
        for (std::size_t i = 0; i < count; ++i) {
            m_parent[i] = i;
        }
    }

    Index find(Index x)
    {
        while (m_parent[x] != x) {
            m_parent[x] = m_parent[m_parent[x]];
            x = m_parent[x];
        }
        return x;
    }

    // True when the two were apart.
    bool unite(Index a, Index b)
    {
        a = find(a);
        b = find(b);
        if (a == b) {
            return false;
        }
        if (m_size[a] < m_size[b]) {
            std::swap(a, b);
        }
        m_parent[b] = a;
        m_size[a] += m_size[b];
        return true;
    }

private:
    std::vector<Index> m_parent;
    std::vector<Index> m_size;
};

void grow(SurfaceComponent3D::Bounds& box, const Vec3d& p)
{
    box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z)};
    box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z)};
}

// One open path or one closed cycle through all neighbours.
bool linkIsFan(const std::map<Index, std::vector<Index>>& link, const std::function<void()>& cancel)
{
    bool fan = true;
    Index ends = 0;
    for (const auto& [neighbour, thirds] : link) {
        pollCancel3D(cancel);
        if (thirds.empty() || thirds.size() > 2) {
            fan = false;
        }
        if (thirds.size() == 1) {
            ++ends;
        }
    }
    if (ends != 0 && ends != 2) {
        fan = false;
    }
    std::set<Index> visited;
    std::vector<Index> stack{link.begin()->first};
    while (!stack.empty()) {
        pollCancel3D(cancel);
        const Index at = stack.back();
        stack.pop_back();
        if (!visited.insert(at).second) {
            continue;
        }
        const auto found = link.find(at);
        if (found == link.end()) {
            continue;
        }
        for (const Index next : found->second) {
            if (visited.count(next) == 0) {
                stack.push_back(next);
            }
        }
    }
    return fan && visited.size() == link.size();
}

void countBoundaryPieces(SurfaceTopology3D& report, Index componentIndex,
    const std::map<Index, std::vector<Index>>& graph, const std::function<void()>& cancel)
{
    SurfaceComponent3D& component = report.components[componentIndex];
    std::set<Index> visited;
    for (const auto& [start, unused] : graph) {
        pollCancel3D(cancel);
        if (visited.count(start) != 0) {
            continue;
        }
        bool cycle = true;
        std::vector<Index> stack{start};
        visited.insert(start);
        while (!stack.empty()) {
            pollCancel3D(cancel);
            const Index at = stack.back();
            stack.pop_back();
            const auto& neighbours = graph.at(at);
            if (neighbours.size() != 2) {
                cycle = false;
            }
            for (const Index next : neighbours) {
                if (visited.insert(next).second) {
                    stack.push_back(next);
                }
            }
        }
        if (cycle) {
            ++component.boundaryLoops;
            ++report.boundaryLoops;
        } else {
            ++component.nonCycleBoundaryComponents;
            ++report.nonCycleBoundaryComponents;
        }
    }
}

struct VolumeSum {
    double scale = 0.0;
    double sum = 0.0;
    double compensation = 0.0;
};

// Each component is scaled by its largest extent around one of its own
// vertices, so coordinates of any magnitude keep the sum in range.
void computeVolumes(SurfaceTopology3D& report, const Geometry3D& surface, const std::function<void()>& cancel)
{
    std::vector<VolumeSum> sums(report.components.size());
    for (std::size_t c = 0; c < report.components.size(); ++c) {
        pollCancel3D(cancel);
        SurfaceComponent3D& component = report.components[c];
        if (component.boundaryEdges != 0) {
            continue;
        }
        const auto& box = component.boundsEnuMetres;
        const double scale = std::max({box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z});
        if (Guarded::finite(scale) && scale > 0.0) {
            sums[c].scale = scale;
        } else {
            component.volumeNumericRangeExceeded = true;
        }
    }
    const auto& positions = surface.positions;
    for (std::size_t t = 0; t < surface.triangles.size(); ++t) {
        pollCancel3D(cancel);
        const Index c = report.triangleComponents[t];
        VolumeSum& acc = sums[c];
        if (acc.scale == 0.0) {
            continue;
        }
        const Vec3d& o = positions[surface.triangles[report.components[c].firstTriangleIndex][0]];
        const auto local = [&](Index vertex) {
            const Vec3d& p = positions[vertex];
            return Vec3d{(p.x - o.x) / acc.scale, (p.y - o.y) / acc.scale, (p.z - o.z) / acc.scale};
        };
        const auto& triangle = surface.triangles[t];
        const Vec3d u = local(triangle[0]);
        const Vec3d v = local(triangle[1]);
        const Vec3d w = local(triangle[2]);
        const double term = (u.y * (v.z * w.x - v.x * w.z) + u.x * (v.y * w.z - v.z * w.y)
                                + u.z * (v.x * w.y - v.y * w.x))
            / 6.0;
        const double y = term - acc.compensation;
        const double next = acc.sum + y;
        acc.compensation = (next - acc.sum) - y;
        acc.sum = next;
    }
    for (std::size_t c = 0; c < report.components.size(); ++c) {
        pollCancel3D(cancel);
        const VolumeSum& acc = sums[c];
        if (acc.scale == 0.0) {
            continue;
        }
        int exponent = 0;
        const double mantissa = std::frexp(acc.scale, &exponent);
        const double volume = std::ldexp(((mantissa * acc.sum) * mantissa) * mantissa, 3 * exponent);
        SurfaceComponent3D& component = report.components[c];
        if (!Guarded::finite(volume) || (acc.sum != 0.0 && volume == 0.0)) {
            component.volumeNumericRangeExceeded = true;
        } else {
            component.signedVolumeCubicMetres = volume;
        }
    }
}

} // namespace

SurfaceTopology3D inspectSurfaceTopology3D(
    const Geometry3D& surface, std::uint64_t triangleBudget, const std::function<void()>& cancel)
{
    if (surface.kind != Geometry3DKind::Surface) {
        throw std::invalid_argument("Surface topology requires a triangle surface");
    }
    if (surface.triangles.size() > triangleBudget) {
        throw std::runtime_error("Surface topology triangle budget exceeded");
    }
    SurfaceTopology3D report;
    report.validation = validateGeometry3D(surface, cancel);
    const auto& triangles = surface.triangles;
    const auto& positions = surface.positions;

    LinkMap links;
    for (const auto& t : triangles) {
        pollCancel3D(cancel);
        links[t[0]][t[1]].push_back(t[2]);
        links[t[0]][t[2]].push_back(t[1]);
        links[t[1]][t[2]].push_back(t[0]);
        links[t[1]][t[0]].push_back(t[2]);
        links[t[2]][t[0]].push_back(t[1]);
        links[t[2]][t[1]].push_back(t[0]);
    }
    report.usedVertices = links.size();

    // No early exit: every vertex is looked at whatever came before.
    report.vertexManifold = true;
    for (const auto& [vertex, link] : links) {
        pollCancel3D(cancel);
        if (!linkIsFan(link, cancel)) {
            report.vertexManifold = false;
        }
    }

    report.triangles = triangles.size();
    report.edgeConnectedComponents = triangles.size();
    TriangleSets sets(triangles.size());
    std::map<EdgeKey, EdgeUse> edges;
    for (Index t = 0; t < triangles.size(); ++t) {
        for (int k = 0; k < 3; ++k) {
            pollCancel3D(cancel);
            const Index a = triangles[t][k];
            const Index b = triangles[t][(k + 1) % 3];
            const auto [it, inserted] = edges.try_emplace({std::min(a, b), std::max(a, b)}, EdgeUse{t, 1});
            if (!inserted) {
                ++it->second.uses;
                if (sets.unite(t, it->second.firstTriangle)) {
                    --report.edgeConnectedComponents;
                }
            }
        }
    }
    report.uniqueEdges = edges.size();

    std::map<Index, Index> componentOfRoot;
    report.triangleComponents.reserve(triangles.size());
    for (Index t = 0; t < triangles.size(); ++t) {
        pollCancel3D(cancel);
        const auto [it, inserted] = componentOfRoot.try_emplace(sets.find(t), report.components.size());
        const auto& triangle = triangles[t];
        if (inserted) {
            SurfaceComponent3D component;
            component.firstTriangleIndex = t;
            component.boundsEnuMetres = {positions[triangle[0]], positions[triangle[0]]};
            report.components.push_back(component);
        }
        report.triangleComponents.push_back(it->second);
        SurfaceComponent3D& component = report.components[it->second];
        ++component.triangles;
        for (const Index vertex : triangle) {
            grow(component.boundsEnuMetres, positions[vertex]);
        }
    }

    const auto componentOfEdge = [&](Index a, Index b) {
        return report.triangleComponents[edges.at({std::min(a, b), std::max(a, b)}).firstTriangle];
    };
    for (const auto& [vertex, link] : links) {
        pollCancel3D(cancel);
        std::set<Index> touching;
        for (const auto& [neighbour, thirds] : link) {
            pollCancel3D(cancel);
            touching.insert(componentOfEdge(vertex, neighbour));
        }
        for (const Index c : touching) {
            ++report.components[c].usedVertices;
        }
    }

    std::vector<std::map<Index, std::vector<Index>>> boundaryGraphs(report.components.size());
    for (const auto& [key, use] : edges) {
        pollCancel3D(cancel);
        const Index c = report.triangleComponents[use.firstTriangle];
        SurfaceComponent3D& component = report.components[c];
        ++component.uniqueEdges;
        if (use.uses == 1) {
            ++component.boundaryEdges;
            report.boundarySegments.push_back({c, positions[key.first], positions[key.second]});
            boundaryGraphs[c][key.first].push_back(key.second);
            boundaryGraphs[c][key.second].push_back(key.first);
        }
    }

    for (std::size_t c = 0; c < report.components.size(); ++c) {
        pollCancel3D(cancel);
        countBoundaryPieces(report, c, boundaryGraphs[c], cancel);
    }

    for (SurfaceComponent3D& component : report.components) {
        pollCancel3D(cancel);
        component.eulerCharacteristic = static_cast<std::int64_t>(component.usedVertices)
            - static_cast<std::int64_t>(component.uniqueEdges) + static_cast<std::int64_t>(component.triangles);
        if (report.vertexManifold && component.boundaryEdges == 0) {
            const std::int64_t d = 2 - component.eulerCharacteristic;
            if (d >= 0 && d % 2 == 0) {
                component.genus = static_cast<std::uint64_t>(d / 2);
            }
        }
    }

    if (report.vertexManifold) {
        computeVolumes(report, surface, cancel);
    }
    return report;
}

} // namespace Vantrel3D
