#include "viewer3d/geometry/Geometry3DValidation.h"

#include "tests/support/TestNumbers.h"

#include "tests/viewer3d/geometry/Geometry3DFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using Vantrel3D::Geometry3D;
using Vantrel3D::Geometry3DKind;
using Vantrel3D::Vec3d;
using namespace Vantrel3DTest;

namespace {

using Vantrel::Testing::NaN;
using Vantrel::Testing::Inf;

std::string validate(const Geometry3D& geometry)
{
    std::string report;
    const std::string result = outcome([&] {
        const auto v = Vantrel3D::validateGeometry3D(geometry, {});
        report = "boundary " + std::to_string(v.boundaryEdges) + (v.edgeClosed ? " closed" : " open");
    });
    return result == "ok" ? report : result;
}

Geometry3D surface(std::vector<Vec3d> positions, std::vector<std::array<std::uint64_t, 3>> triangles)
{
    return {Geometry3DKind::Surface, std::move(positions), std::move(triangles)};
}

// A square of two triangles in z = 0; index 4 is never used.
const std::vector<Vec3d> square{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {9, 9, 9}};

Geometry3D withKind(Geometry3DKind kind, Geometry3D geometry)
{
    geometry.kind = kind;
    return geometry;
}

} // namespace

TEST(Geometry3DValidation, ReportsOrRefuses)
{
    const Vec3d a{0, 0, 0};
    const Vec3d b{1, 2, 3};
    const std::string bad = "invalid_argument: ";
    Geometry3D reversedFace = tetrahedronGeometry({0, 0, 0}, 1);
    std::swap(reversedFace.triangles[3][0], reversedFace.triangles[3][1]);
    Geometry3D threeOnOneEdge = surface({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}},
        {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}});

    struct Case {
        const char* name;
        Geometry3D geometry;
        std::string expected;
    };
    const Case cases[] = {
        {"point", pointGeometry(b), "boundary 0 open"},
        {"two-position point", {Geometry3DKind::Point, {a, b}, {}},
            bad + "Point requires exactly one coordinate and no triangles"},
        {"point with triangles", {Geometry3DKind::Point, {a}, {{0, 0, 0}}},
            bad + "Point requires exactly one coordinate and no triangles"},
        {"empty point", {Geometry3DKind::Point, {}, {}}, bad + "Empty 3D geometry"},
        {"solid", tetrahedronGeometry(a, 1), "boundary 0 closed"},
        {"solid kind", withKind(Geometry3DKind::Solid, tetrahedronGeometry(a, 1)),
            bad + "Solid geometry is not supported; closed surfaces are not implicitly solids"},
        {"empty solid", {Geometry3DKind::Solid, {}, {}},
            bad + "Solid geometry is not supported; closed surfaces are not implicitly solids"},
        {"NaN coordinate", pointGeometry({0, NaN, 0}), bad + "Non-finite 3D coordinate"},
        {"infinite coordinate in a surface", surface({a, b, {0, 0, Inf}}, {{0, 1, 2}}),
            bad + "Non-finite 3D coordinate"},
        {"polyline A B A", polylineGeometry({a, b, a}), "boundary 0 open"},
        {"polyline A A B", polylineGeometry({a, a, b}), bad + "Zero-length polyline segment"},
        {"one-position polyline", polylineGeometry({a}),
            bad + "Polyline requires at least two coordinates and no triangles"},
        {"polyline with triangles", {Geometry3DKind::Polyline, {a, b, {0, 1, 0}}, {{0, 1, 2}}},
            bad + "Polyline requires at least two coordinates and no triangles"},
        {"unknown kind", withKind(static_cast<Geometry3DKind>(7), pointGeometry(a)),
            bad + "Unknown 3D geometry kind"},
        {"surface without triangles", surface(square, {}), bad + "Surface requires triangles"},
        {"one triangle", surface(square, {{0, 1, 2}}), "boundary 3 open"},
        {"square with an unused position", surface(square, {{0, 1, 2}, {0, 2, 3}}), "boundary 4 open"},
        {"index outside", surface({a, b, {0, 1, 0}}, {{0, 1, 3}}), bad + "Triangle index outside positions"},
        {"repeated index", surface(square, {{0, 1, 1}}), bad + "Repeated triangle index"},
        {"duplicate face reversed", surface(square, {{0, 1, 2}, {2, 1, 0}}), bad + "Duplicate triangle face"},
        {"numeric range", surface({{1e308, 0, 0}, {-1e308, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}),
            bad + "Triangle exceeds numeric range"},
        {"coincident positions", surface({a, a, a}, {{0, 1, 2}}), bad + "Zero-area triangle"},
        {"collinear positions", surface({a, {1, 1, 1}, {2, 2, 2}}, {{0, 1, 2}}),
            bad + "Zero-area triangle at computation precision"},
        {"huge but sound", surface({{1e300, 1e300, 0}, {-1e300, 1e300, 0}, {0, -1e300, 1e300}}, {{0, 1, 2}}),
            "boundary 3 open"},
        {"tiny but sound", surface({a, {1e-300, 0, 0}, {0, 1e-300, 0}}, {{0, 1, 2}}), "boundary 3 open"},
        {"three faces on an edge", threeOnOneEdge, bad + "Non-manifold edge shared by more than two faces"},
        {"reversed face", reversedFace, bad + "Inconsistent triangle winding on shared edge"},
        {"same winding on a shared edge", surface(square, {{0, 1, 2}, {0, 3, 2}}),
            bad + "Inconsistent triangle winding on shared edge"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(validate(c.geometry), c.expected) << c.name;
    }
}

TEST(Geometry3DValidation, NonManifoldIsReportedBeforeLaterWindingFaults)
{
    // The third face on edge 0-1 is read before the wrongly wound face that
    // follows it, and the winding is only judged after all faces.
    const Geometry3D geometry = surface({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {1, 1, 1}},
        {{0, 1, 2}, {0, 1, 3}, {0, 1, 4}, {1, 2, 5}});
    EXPECT_EQ(validate(geometry), "invalid_argument: Non-manifold edge shared by more than two faces");
}

TEST(Geometry3DValidation, CancelCadence)
{
    // Steps: one per position, then one per segment, triangle and edge.
    std::vector<Vec3d> line;
    for (int i = 0; i < 300; ++i) {
        line.push_back({double(i), 0, 0});
    }
    const Geometry3D polyline{Geometry3DKind::Polyline, line, {}};
    // A 16 x 16 grid: 289 positions, 512 triangles, 800 edges.
    Geometry3D grid{Geometry3DKind::Surface, {}, {}};
    for (int y = 0; y <= 16; ++y) {
        for (int x = 0; x <= 16; ++x) {
            grid.positions.push_back({double(x), double(y), 0});
        }
    }
    for (std::uint64_t y = 0; y < 16; ++y) {
        for (std::uint64_t x = 0; x < 16; ++x) {
            const std::uint64_t v = y * 17 + x;
            grid.triangles.push_back({v, v + 1, v + 18});
            grid.triangles.push_back({v, v + 18, v + 17});
        }
    }
    struct Case {
        const char* name;
        const Geometry3D& geometry;
        std::uint64_t steps;
    };
    const Case cases[] = {
        {"polyline", polyline, 300 + 299},
        {"grid", grid, 289 + 512 + 800},
    };
    for (const Case& c : cases) {
        CancelProbe probe;
        Vantrel3D::validateGeometry3D(c.geometry, probe.callback());
        EXPECT_EQ(probe.calls(), 1 + c.steps / 256) << c.name;
    }
    EXPECT_EQ(validate(grid), "boundary 64 open");
}

TEST(Geometry3DValidation, CancelStopsTheWork)
{
    // The first call comes before anything is looked at, even the kind.
    const Geometry3D solid{Geometry3DKind::Solid, {}, {}};
    EXPECT_THROW(Vantrel3D::validateGeometry3D(solid, CancelProbe(1).callback()), Cancelled);

    // The call before step 256 comes before position 255 is examined.
    std::vector<Vec3d> line;
    for (int i = 0; i < 256; ++i) {
        line.push_back({double(i), 0, 0});
    }
    Geometry3D polyline{Geometry3DKind::Polyline, line, {}};
    polyline.positions.back().z = NaN;
    EXPECT_THROW(Vantrel3D::validateGeometry3D(polyline, CancelProbe(2).callback()), Cancelled);
    polyline.positions[254].z = NaN;
    EXPECT_EQ(outcome([&] { Vantrel3D::validateGeometry3D(polyline, CancelProbe(2).callback()); }),
        "invalid_argument: Non-finite 3D coordinate");

    // An empty callback is never invoked.
    EXPECT_EQ(validate(polylineGeometry({{0, 0, 0}, {1, 0, 0}})), "boundary 0 open");
}
