#pragma once

// A 10000-node quadtree level-of-detail index over 20 km and seeded camera
// poses above it, shared by the tile selection and admission benchmarks.
#include "viewer3d/tiles/TileLodCamera.h"
#include "viewer3d/tiles/TileLodIndex.h"

#include <cmath>
#include <random>
#include <vector>

namespace TileBenchQuadtree {

inline void addQuad(Vantrel3D::TileLodIndex& index, std::size_t at, double x, double z, double half, int depth)
{
    if (depth == 7 || index.nodes.size() + 4 > 10000)
        return;
    for (int q = 0; q < 4 && index.nodes.size() < 10000; ++q) {
        const double h = half / 2;
        const double cx = x + ((q & 1) ? h : -h);
        const double cz = z + ((q & 2) ? h : -h);
        Vantrel3D::TileLodNode child;
        child.centre = {cx, 0, cz};
        child.radius = h * std::sqrt(2.0) + 1;
        child.error = h / 16;
        child.hasContent = true;
        index.nodes[at].children.push_back(index.nodes.size());
        index.nodes.push_back(child);
    }
    const std::vector<std::uint64_t> children = index.nodes[at].children;
    for (std::size_t i = 0; i < children.size(); ++i) {
        const double h = half / 2;
        addQuad(index, children[i], x + ((i & 1) ? h : -h), z + ((i & 2) ? h : -h), h, depth + 1);
    }
}

inline const Vantrel3D::TileLodIndex& quadtree()
{
    static const Vantrel3D::TileLodIndex index = [] {
        Vantrel3D::TileLodIndex built;
        Vantrel3D::TileLodNode root;
        root.centre = {0, 0, 0};
        root.radius = 10000 * std::sqrt(2.0);
        root.error = 10000 / 16.0;
        root.hasContent = true;
        built.nodes.push_back(root);
        addQuad(built, 0, 0, 0, 10000, 0);
        return built;
    }();
    return index;
}

// The first `count` poses of one seeded sequence.
inline std::vector<Vantrel3D::TileLodCamera> poses(int count)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<double> position(-9000, 9000);
    std::uniform_real_distribution<double> angle(0, 2 * M_PI);
    std::vector<Vantrel3D::TileLodCamera> cameras;
    for (int i = 0; i < count; ++i) {
        Vantrel3D::TileLodCamera c;
        c.eye = {position(random), 300 + position(random) / 10 + 900, position(random)};
        const double a = angle(random);
        c.forward = {std::cos(a), -0.4, std::sin(a)};
        c.up = {0, 1, 0};
        c.verticalFovDegrees = 45;
        c.aspect = 16.0 / 9.0;
        c.nearDistance = 1;
        c.farDistance = 30000;
        c.viewportHeight = 1080;
        c.maximumScreenSpaceError = 16;
        cameras.push_back(c);
    }
    return cameras;
}

} // namespace TileBenchQuadtree
