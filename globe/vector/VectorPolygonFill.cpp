#include "globe/vector/VectorPolygonFill.h"

#include "globe/vector/SphereGeometry.h"
#include "globe/vector/Vec3Math.h"
#include "globe/vector/VectorMeshInstances.h"
#include "viewer3d/geometry/PlanarPolygonTriangulation.h"
#include "viewer3d/geometry/VectorSourceCacheBudget.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <stdexcept>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

namespace {

using FillMesh = GlobeRenderMesh<GlobeRenderVertex<GlobeVectorVertexTag>, Vec3>;
using FillVertex = GlobeRenderVertex<GlobeVectorVertexTag>;

constexpr double minCentreLength = 1e-8;
constexpr double polarAxisThreshold = 1e-6;
// cos(5.13 degrees): about 570.7 km of arc from the centre direction.
constexpr double minCentreCosine = 0.996;
constexpr double finestEdge = 100.0 / 6378137.0;
constexpr int maxSubdivisionLevel = 6;
constexpr std::uint64_t maxFillVertices = 2000000;
constexpr std::int8_t fillPrimitiveKind = 3;

void throwIfCancelled(const std::atomic<bool>* cancel)
{
    if (cancel && cancel->load()) {
        throw std::runtime_error("Operation cancelled.");
    }
}

// The tangent-plane frame of one polygon.
struct FillFrame {
    Vec3 centre;
    Vec3 east;
    Vec3 north;

    Vec3 unproject(const std::array<double, 2>& planar) const
    {
        return normalized(add(add(centre, scale(east, planar[0])), scale(north, planar[1])));
    }
};

class FillWriter {
public:
    FillWriter(FillMesh& mesh, const QColor& color, const std::atomic<bool>* cancel)
        : m_mesh(mesh)
        , m_cancel(cancel)
    {
        m_vertex.color = {unitFloatToByte(static_cast<float>(color.redF())),
            unitFloatToByte(static_cast<float>(color.greenF())), unitFloatToByte(static_cast<float>(color.blueF()))};
        m_vertex.kind = fillPrimitiveKind;
        m_vertex.offset = {0.0f, 0.0f, 0.0f};
    }

    // Depth first; every child keeps its parent's winding.
    void subdivide(const Vec3& p0, const Vec3& p1, const Vec3& p2, int level)
    {
        throwIfCancelled(m_cancel);
        if (level == 0) {
            appendCorner(p0);
            appendCorner(p1);
            appendCorner(p2);
            return;
        }
        const Vec3 m01 = normalized(add(p0, p1));
        const Vec3 m12 = normalized(add(p1, p2));
        const Vec3 m02 = normalized(add(p0, p2));
        subdivide(p0, m01, m02, level - 1);
        subdivide(m01, p1, m12, level - 1);
        subdivide(m02, m12, p2, level - 1);
        subdivide(m01, m12, m02, level - 1);
    }

private:
    void appendCorner(const Vec3& p)
    {
        const Vec3& origin = m_mesh.origin;
        m_vertex.position = {static_cast<float>(p.x - origin.x), static_cast<float>(p.y - origin.y),
            static_cast<float>(p.z - origin.z)};
        m_mesh.vertices.appendVertex(m_vertex);
    }

    FillMesh& m_mesh;
    const std::atomic<bool>* m_cancel;
    FillVertex m_vertex;
};

// Halvings of the longest edge until it is within 100 m, at most six; the
// vertex count it implies is checked on the way.
int subdivisionLevel(double longestEdge, std::uint64_t& count)
{
    const double target = std::max(longestEdge / 64.0, finestEdge);
    int level = 0;
    double edge = longestEdge;
    while (edge > target && level < maxSubdivisionLevel) {
        edge *= 0.5;
        ++level;
        count *= 4;
        if (count > maxFillVertices) {
            throw std::runtime_error("Polygon fill detail limit exceeded.");
        }
    }
    return level;
}

// Fills into `mesh`; without one, runs every check of the fill and writes
// nothing. A set's vertex count follows from its indices and its level, so
// the limits see the same totals either way.
void fillPolygon(FillMesh* mesh, const VectorPolygon& polygon, const QColor& color, const std::atomic<bool>* cancel)
{
    std::uint64_t pointCount = 0;
    for (const QList<Vec3>& ring : polygon.rings) {
        pointCount += static_cast<std::uint64_t>(ring.size());
        if (pointCount > std::numeric_limits<std::uint32_t>::max()) {
            throw std::runtime_error("Polygon projection capacity exceeded.");
        }
    }

    const std::shared_ptr<ResourceAdmissionBudget> cpuRoot = VectorSourceCacheBudget::sharedCpuRoot();
    const std::uint64_t leaseBytes = (pointCount + 256) * 16 + static_cast<std::uint64_t>(polygon.rings.size()) * 24;
    const std::shared_ptr<void> lease = cpuRoot ? cpuRoot->tryAcquire(leaseBytes) : nullptr;
    if (!lease) {
        throw std::runtime_error("Polygon projection CPU admission denied.");
    }

    Vec3 sum;
    for (const QList<Vec3>& ring : polygon.rings) {
        for (const Vec3& p : ring) {
            sum = add(sum, p);
        }
    }
    const double sumLength = norm(sum);
    if (sumLength < minCentreLength) {
        throw std::runtime_error("Polygon is too large for local fill.");
    }
    FillFrame frame;
    frame.centre = scale(sum, 1.0 / sumLength);
    const Vec3& c = frame.centre;
    Vec3 east{-c.y, c.x, 0.0};
    if (norm(east) < polarAxisThreshold) {
        east = Vec3{0.0, -c.z, c.y};
    }
    frame.east = normalized(east);
    frame.north = cross(c, frame.east);

    std::vector<PlanarRing> planar;
    planar.reserve(polygon.rings.size());
    for (const QList<Vec3>& ring : polygon.rings) {
        throwIfCancelled(cancel);
        PlanarRing planarRing;
        planarRing.reserve(static_cast<std::size_t>(ring.size()));
        for (const Vec3& p : ring) {
            const double d = dot(p, c);
            if (d < minCentreCosine) {
                throw std::runtime_error(
                    "Polygon fill supports extents within approximately 570 km of the feature center.");
            }
            planarRing.push_back({dot(p, frame.east) / d, dot(p, frame.north) / d});
        }
        planar.push_back(std::move(planarRing));
    }

    std::vector<PlanarPolygonTriangles> sets = triangulatePlanarPolygonRings(
        planar, [cancel]() { throwIfCancelled(cancel); },
        [&cpuRoot](std::uint64_t bytes) -> std::shared_ptr<void> { return cpuRoot->tryAcquire(bytes); });

    const std::uint64_t first = mesh ? mesh->vertices.vertexCount : 0;
    std::uint64_t vertexCount = first;
    for (const PlanarPolygonTriangles& set : sets) {
        throwIfCancelled(cancel);
        double longestEdge = 0.0;
        const std::size_t indexCount = set.indices.size() - set.indices.size() % 3;
        for (std::size_t i = 0; i < indexCount; i += 3) {
            const Vec3 a = frame.unproject(set.vertices.at(set.indices[i]));
            const Vec3 b = frame.unproject(set.vertices.at(set.indices[i + 1]));
            const Vec3 d = frame.unproject(set.vertices.at(set.indices[i + 2]));
            longestEdge = std::max({longestEdge, norm(sub(a, b)), norm(sub(b, d)), norm(sub(d, a))});
        }
        std::uint64_t count = set.indices.size();
        const int level = subdivisionLevel(longestEdge, count);
        if (vertexCount + count > maxFillVertices) {
            throw std::runtime_error(
                "Layer fill exceeds the 2,000,000 vertex limit. Split the dataset into smaller layers.");
        }
        if (!mesh) {
            vertexCount += static_cast<std::uint64_t>(indexCount) << (2 * level);
            continue;
        }
        FillWriter writer(*mesh, color, cancel);
        for (std::size_t i = 0; i < indexCount; i += 3) {
            writer.subdivide(frame.unproject(set.vertices.at(set.indices[i])),
                frame.unproject(set.vertices.at(set.indices[i + 1])),
                frame.unproject(set.vertices.at(set.indices[i + 2])), level);
        }
        vertexCount = mesh->vertices.vertexCount;
    }
    if (!mesh) {
        return;
    }

    const std::uint64_t appended = vertexCount - first;
    mesh->features.append(FillMesh::FeatureRecord{static_cast<std::uint32_t>(first),
        static_cast<std::uint32_t>(appended), QString(), polygon.key, true, QString()});
    mesh->primaryVertexCount = static_cast<std::uint32_t>(vertexCount);
}

bool runFill(FillMesh* mesh, const VectorPolygon& polygon, const QColor& color, QString& error,
    const std::atomic<bool>* cancel)
{
    try {
        fillPolygon(mesh, polygon, color, cancel);
        return true;
    } catch (const std::exception& failure) {
        error = QStringLiteral("Feature %1: %2").arg(polygon.key, QString::fromUtf8(failure.what()));
        return false;
    }
}

} // namespace

bool appendVectorPolygonFill(GlobeRenderMesh<GlobeRenderVertex<GlobeVectorVertexTag>, Vec3>& mesh,
    const VectorPolygon& polygon, QColor color, QString& error, const std::atomic<bool>* cancel)
{
    return runFill(&mesh, polygon, color, error, cancel);
}

bool vectorPolygonFillable(const VectorPolygon& polygon, QString& error, const std::atomic<bool>* cancel)
{
    return runFill(nullptr, polygon, QColor(), error, cancel);
}

} // namespace Vantrel3D::GlobeRuntime
