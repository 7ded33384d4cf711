#pragma once

#include "tests/viewer3d/geometry/Geometry3DFixtures.h"

#include <cmath>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <utility>

#include <gtest/gtest.h>

namespace Vantrel3DTest {

// Closed axis-aligned cube, 12 triangles wound outward; vertex index
// x + 2y + 4z for the corner at min + size * (x, y, z).
inline Geometry3D cubeGeometry(Vec3d min, double size)
{
    Geometry3D cube{Geometry3DKind::Surface, {}, {}};
    for (int i = 0; i < 8; ++i) {
        cube.positions.push_back(
            {min.x + size * (i & 1), min.y + size * ((i >> 1) & 1), min.z + size * ((i >> 2) & 1)});
    }
    cube.triangles = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4}, {2, 6, 7}, {2, 7, 3},
        {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
    return cube;
}

// Closed torus around the z axis: `around` quads along the tube's circle
// and `across` quads around the tube, each split into two triangles.
inline Geometry3D torusGeometry(int around, int across, double major, double minor)
{
    Geometry3D torus{Geometry3DKind::Surface, {}, {}};
    const double pi = std::acos(-1.0);
    const auto at = [&](int i, int j) {
        return static_cast<std::uint64_t>((i % around) * across + (j % across));
    };
    for (int i = 0; i < around; ++i) {
        for (int j = 0; j < across; ++j) {
            const double theta = 2 * pi * i / around;
            const double phi = 2 * pi * j / across;
            const double radius = major + minor * std::cos(phi);
            torus.positions.push_back({radius * std::cos(theta), radius * std::sin(theta), minor * std::sin(phi)});
        }
    }
    for (int i = 0; i < around; ++i) {
        for (int j = 0; j < across; ++j) {
            torus.triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            torus.triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    }
    return torus;
}

// Every triangle turned over.
inline Geometry3D reversedGeometry(Geometry3D surface)
{
    for (auto& triangle : surface.triangles) {
        std::swap(triangle[1], triangle[2]);
    }
    return surface;
}

// `part` added to `surface` with its own, fresh vertices.
inline void appendSurface(Geometry3D& surface, const Geometry3D& part)
{
    const std::uint64_t offset = surface.positions.size();
    surface.positions.insert(surface.positions.end(), part.positions.begin(), part.positions.end());
    for (const auto& triangle : part.triangles) {
        surface.triangles.push_back({triangle[0] + offset, triangle[1] + offset, triangle[2] + offset});
    }
}

// The parts side by side in one surface, none sharing a vertex.
inline Geometry3D joinedSurfaces(std::initializer_list<Geometry3D> parts)
{
    Geometry3D surface{Geometry3DKind::Surface, {}, {}};
    for (const Geometry3D& part : parts) {
        appendSurface(surface, part);
    }
    return surface;
}

// Two closed tetrahedra, mirrored through their common right-angle corner,
// which is one shared vertex index: closed, but not vertex-manifold.
inline Geometry3D pinchedTetrahedraGeometry()
{
    Geometry3D surface = tetrahedronGeometry({0, 0, 0}, 1);
    surface.positions.insert(surface.positions.end(), {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}});
    for (const auto& triangle : reversedGeometry(tetrahedronGeometry({0, 0, 0}, 1)).triangles) {
        std::array<std::uint64_t, 3> moved{};
        for (int k = 0; k < 3; ++k) {
            moved[k] = triangle[k] == 0 ? 0 : triangle[k] + 3;
        }
        surface.triangles.push_back(moved);
    }
    return surface;
}

// Runs `call` once to count its cancel polls, then once per poll with a
// callback that throws there, expecting that exception to come out as is.
// Returns the number of polls.
inline std::uint64_t expectCancelAtEveryPoll(const std::function<void(const std::function<void()>&)>& call)
{
    CancelProbe counter;
    call(counter.callback());
    for (std::uint64_t at = 1; at <= counter.calls(); ++at) {
        CancelProbe probe(at);
        try {
            call(probe.callback());
            ADD_FAILURE() << "no cancel at call " << at;
        } catch (const Cancelled& cancelled) {
            EXPECT_EQ(cancelled.call, at);
        }
    }
    return counter.calls();
}

} // namespace Vantrel3DTest
