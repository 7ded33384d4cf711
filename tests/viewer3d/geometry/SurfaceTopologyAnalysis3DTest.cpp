#include "viewer3d/geometry/SurfaceTopologyAnalysis3D.h"

#include "tests/viewer3d/geometry/Geometry3DFixtures.h"
#include "tests/viewer3d/geometry/SurfaceFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace Vantrel3DTest;
using Vantrel3D::inspectSurfaceTopology3D;
using Vantrel3D::SurfaceTopology3D;

namespace {

constexpr std::uint64_t topologyBudget = 10000;

SurfaceTopology3D inspectTopology(const Geometry3D& surface)
{
    return inspectSurfaceTopology3D(surface, topologyBudget, {});
}

// A band around the z axis (bottom ring 0..n-1, top ring n..2n-1) whose top
// vertex `pinched` is replaced by bottom vertex 0, so the two boundary rings
// meet in one vertex.
Geometry3D pinchedBand(int n, int pinched)
{
    Geometry3D band{Geometry3DKind::Surface, {}, {}};
    const double pi = std::acos(-1.0);
    for (int ring = 0; ring < 2; ++ring) {
        for (int i = 0; i < n; ++i) {
            band.positions.push_back({std::cos(2 * pi * i / n), std::sin(2 * pi * i / n), double(ring)});
        }
    }
    const auto top = [&](int i) { return static_cast<std::uint64_t>(i % n == pinched ? 0 : n + i % n); };
    for (int i = 0; i < n; ++i) {
        const std::uint64_t a = i;
        const std::uint64_t b = (i + 1) % n;
        band.triangles.push_back({a, b, top(i + 1)});
        band.triangles.push_back({a, top(i + 1), top(i)});
    }
    return band;
}

} // namespace

TEST(SurfaceTopologyAnalysis3D, DefaultReport)
{
    const SurfaceTopology3D report;
    EXPECT_FALSE(report.vertexManifold);
    EXPECT_FALSE(report.validation.edgeClosed);
    EXPECT_FALSE(report.surfaceContacts.has_value());
    EXPECT_EQ(report.triangles, 0u);
    EXPECT_EQ(report.usedVertices, 0u);
    EXPECT_TRUE(report.components.empty());
    EXPECT_EQ(report.nestingStatus, "not-requested");
    EXPECT_EQ(report.nestingWork, 0u);
}

TEST(SurfaceTopologyAnalysis3D, SingleTriangle)
{
    const Geometry3D surface{Geometry3DKind::Surface, {{0, 0, 0}, {4, 0, 1}, {0, 3, 2}}, {{2, 0, 1}}};
    const SurfaceTopology3D report = inspectTopology(surface);
    EXPECT_TRUE(report.vertexManifold);
    EXPECT_EQ(report.usedVertices, 3u);
    EXPECT_EQ(report.uniqueEdges, 3u);
    EXPECT_EQ(report.triangles, 1u);
    EXPECT_EQ(report.edgeConnectedComponents, 1u);
    EXPECT_EQ(report.boundaryLoops, 1u);
    EXPECT_EQ(report.validation.boundaryEdges, 3u);
    ASSERT_EQ(report.components.size(), 1u);
    const auto& component = report.components[0];
    EXPECT_EQ(component.boundaryEdges, 3u);
    EXPECT_EQ(component.boundaryLoops, 1u);
    EXPECT_EQ(component.nonCycleBoundaryComponents, 0u);
    EXPECT_EQ(component.eulerCharacteristic, 1);
    EXPECT_FALSE(component.genus.has_value());
    EXPECT_FALSE(component.signedVolumeCubicMetres.has_value());
    EXPECT_FALSE(component.volumeNumericRangeExceeded);
    EXPECT_EQ(component.boundsEnuMetres.min.z, 0.0);
    EXPECT_EQ(component.boundsEnuMetres.max.x, 4.0);
    EXPECT_EQ(component.boundsEnuMetres.max.y, 3.0);
    EXPECT_EQ(component.boundsEnuMetres.max.z, 2.0);
    EXPECT_EQ(report.triangleComponents, std::vector<std::uint64_t>{0});
    // Ascending by (lower, higher) index: 0-1, 0-2, 1-2; start at the lower.
    ASSERT_EQ(report.boundarySegments.size(), 3u);
    const double expected[3][2] = {{0, 4}, {0, 0}, {4, 0}};
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(report.boundarySegments[s].component, 0u);
        EXPECT_EQ(report.boundarySegments[s].start.x, expected[s][0]) << s;
        EXPECT_EQ(report.boundarySegments[s].end.x, expected[s][1]) << s;
    }
    EXPECT_EQ(report.boundarySegments[1].end.y, 3.0);
}

TEST(SurfaceTopologyAnalysis3D, ClosedShellsHaveGenusAndVolume)
{
    struct Case {
        const char* name;
        Geometry3D surface;
        std::int64_t euler;
        std::uint64_t genus;
        double volume;
    };
    const Case cases[] = {
        {"tetrahedron", tetrahedronGeometry({0, 0, 0}, 1), 2, 0, 1.0 / 6},
        {"reversed tetrahedron", reversedGeometry(tetrahedronGeometry({0, 0, 0}, 1)), 2, 0, -1.0 / 6},
        {"cube", cubeGeometry({-1, -1, -1}, 2), 2, 0, 8},
        {"far cube", cubeGeometry({6.4e6, -3.1e6, 2.0e5}, 0.5), 2, 0, 0.125},
        {"huge cube", cubeGeometry({0, 0, 0}, 1e120), 2, 0, 0},
        {"torus", torusGeometry(8, 6, 3, 1), 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SurfaceTopology3D report = inspectTopology(c.surface);
        EXPECT_TRUE(report.vertexManifold);
        EXPECT_TRUE(report.validation.edgeClosed);
        EXPECT_EQ(report.boundaryLoops, 0u);
        EXPECT_TRUE(report.boundarySegments.empty());
        ASSERT_EQ(report.components.size(), 1u);
        const auto& component = report.components[0];
        EXPECT_EQ(component.eulerCharacteristic, c.euler);
        EXPECT_EQ(component.genus, c.genus);
        if (std::string(c.name) == "huge cube") {
            // 1e360 does not fit a double: flagged, not thrown.
            EXPECT_TRUE(component.volumeNumericRangeExceeded);
            EXPECT_FALSE(component.signedVolumeCubicMetres.has_value());
        } else if (std::string(c.name) == "torus") {
            ASSERT_TRUE(component.signedVolumeCubicMetres.has_value());
        } else {
            ASSERT_TRUE(component.signedVolumeCubicMetres.has_value());
            EXPECT_NEAR(*component.signedVolumeCubicMetres, c.volume, 1e-12 * std::fabs(c.volume));
        }
    }
}

TEST(SurfaceTopologyAnalysis3D, TorusVolumeFollowsWinding)
{
    const auto forward = inspectTopology(torusGeometry(8, 6, 3, 1)).components.at(0).signedVolumeCubicMetres;
    const auto backward
        = inspectTopology(reversedGeometry(torusGeometry(8, 6, 3, 1))).components.at(0).signedVolumeCubicMetres;
    ASSERT_TRUE(forward && backward);
    EXPECT_NE(*forward, 0.0);
    EXPECT_NEAR(*forward, -*backward, 1e-12 * std::fabs(*forward));
}

TEST(SurfaceTopologyAnalysis3D, BowTieVertexIsNotManifold)
{
    const Geometry3D surface{Geometry3DKind::Surface, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}},
        {{0, 1, 2}, {0, 3, 4}}};
    const SurfaceTopology3D report = inspectTopology(surface);
    EXPECT_FALSE(report.vertexManifold);
    EXPECT_EQ(report.usedVertices, 5u);
    EXPECT_EQ(report.edgeConnectedComponents, 2u);
    EXPECT_EQ(report.boundaryLoops, 2u);
    ASSERT_EQ(report.components.size(), 2u);
    EXPECT_EQ(report.components[1].firstTriangleIndex, 1u);
    for (const auto& component : report.components) {
        EXPECT_EQ(component.usedVertices, 3u);
        EXPECT_EQ(component.boundaryLoops, 1u);
        EXPECT_FALSE(component.genus.has_value());
        EXPECT_FALSE(component.signedVolumeCubicMetres.has_value());
        EXPECT_FALSE(component.volumeNumericRangeExceeded);
    }
}

TEST(SurfaceTopologyAnalysis3D, ClosedShellWithPinchedVertexGetsNoVolume)
{
    const Geometry3D surface = pinchedTetrahedraGeometry();
    const SurfaceTopology3D report = inspectTopology(surface);
    EXPECT_TRUE(report.validation.edgeClosed);
    EXPECT_FALSE(report.vertexManifold);
    ASSERT_EQ(report.components.size(), 2u);
    for (const auto& component : report.components) {
        EXPECT_EQ(component.usedVertices, 4u);
        EXPECT_EQ(component.eulerCharacteristic, 2);
        EXPECT_FALSE(component.genus.has_value());
        EXPECT_FALSE(component.signedVolumeCubicMetres.has_value());
        EXPECT_FALSE(component.volumeNumericRangeExceeded);
    }
}

TEST(SurfaceTopologyAnalysis3D, BoundaryLoopsAndPinchedBoundary)
{
    const Geometry3D band = pinchedBand(6, 99);
    const SurfaceTopology3D open = inspectTopology(band);
    EXPECT_TRUE(open.vertexManifold);
    EXPECT_EQ(open.boundaryLoops, 2u);
    EXPECT_EQ(open.nonCycleBoundaryComponents, 0u);
    EXPECT_EQ(open.components.at(0).eulerCharacteristic, 0);
    EXPECT_EQ(open.boundarySegments.size(), 12u);

    const SurfaceTopology3D pinched = inspectTopology(pinchedBand(6, 3));
    EXPECT_FALSE(pinched.vertexManifold);
    EXPECT_EQ(pinched.boundaryLoops, 0u);
    EXPECT_EQ(pinched.nonCycleBoundaryComponents, 1u);
    EXPECT_EQ(pinched.components.at(0).nonCycleBoundaryComponents, 1u);
    EXPECT_EQ(pinched.boundarySegments.size(), pinched.validation.boundaryEdges);
}

TEST(SurfaceTopologyAnalysis3D, TwoShellsAreSeparateComponents)
{
    Geometry3D surface = cubeGeometry({0, 0, 0}, 1);
    appendSurface(surface, torusGeometry(8, 6, 3, 1));
    const SurfaceTopology3D report = inspectTopology(surface);
    EXPECT_EQ(report.edgeConnectedComponents, 2u);
    EXPECT_EQ(report.usedVertices, 8u + 48u);
    EXPECT_EQ(report.uniqueEdges, 18u + 144u);
    ASSERT_EQ(report.components.size(), 2u);
    EXPECT_EQ(report.components[0].genus, 0u);
    EXPECT_EQ(report.components[1].genus, 1u);
    EXPECT_EQ(report.components[1].firstTriangleIndex, 12u);
    EXPECT_EQ(report.components[1].triangles, 96u);
    EXPECT_NEAR(report.components[0].signedVolumeCubicMetres.value(), 1.0, 1e-12);
    EXPECT_TRUE(report.components[1].signedVolumeCubicMetres.has_value());
    ASSERT_EQ(report.triangleComponents.size(), 108u);
    EXPECT_EQ(report.triangleComponents[11], 0u);
    EXPECT_EQ(report.triangleComponents[12], 1u);
}

TEST(SurfaceTopologyAnalysis3D, RefusesBeforeWork)
{
    struct Case {
        const char* name;
        Geometry3D geometry;
        std::uint64_t triangleBudget;
        std::string expected;
    };
    const Case cases[] = {
        {"budget met", tetrahedronGeometry({0, 0, 0}, 1), 4, "ok"},
        {"budget one short", tetrahedronGeometry({0, 0, 0}, 1), 3,
            "runtime_error: Surface topology triangle budget exceeded"},
        {"point", pointGeometry({0, 0, 0}), topologyBudget, "invalid_argument: Surface topology requires a triangle surface"},
        {"polyline", polylineGeometry({{0, 0, 0}, {1, 0, 0}}), topologyBudget,
            "invalid_argument: Surface topology requires a triangle surface"},
        {"invalid surface", Geometry3D{Geometry3DKind::Surface, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 5}}}, topologyBudget,
            "invalid_argument: Triangle index outside positions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CancelProbe probe;
        EXPECT_EQ(outcome([&] { inspectSurfaceTopology3D(c.geometry, c.triangleBudget, probe.callback()); }),
            c.expected);
        if (c.expected.rfind("runtime_error", 0) == 0 || c.name == std::string("point")) {
            EXPECT_EQ(probe.calls(), 0u);
        }
    }
}

TEST(SurfaceTopologyAnalysis3D, CancelAtAnyCallPropagates)
{
    const Geometry3D surface = pinchedBand(6, 3);
    // Every loop polls, so the calls outnumber the triangles' edges.
    EXPECT_GT(expectCancelAtEveryPoll(
                  [&](const std::function<void()>& cancel) { inspectSurfaceTopology3D(surface, topologyBudget, cancel); }),
        3 * surface.triangles.size());
}
