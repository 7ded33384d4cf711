#pragma once

#include "viewer3d/tiles/TileLodSelection.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace Vantrel3DTest {

inline Vantrel3D::TileLodNode tileLodNode(Vantrel3D::Vec3d centre, double radius, double error, bool additive,
                                          bool content, std::vector<std::uint64_t> children = {})
{
    Vantrel3D::TileLodNode n;
    n.centre = centre;
    n.radius = radius;
    n.error = error;
    n.additive = additive;
    n.hasContent = content;
    n.children = std::move(children);
    return n;
}

// At the origin looking down -z; K = 1000 / (2 tan 30deg) ~ 866 pixels per
// unit of error at distance 1.
inline Vantrel3D::TileLodCamera tileLodTestCamera()
{
    Vantrel3D::TileLodCamera c;
    c.eye = {0, 0, 0};
    c.forward = {0, 0, -1};
    c.up = {0, 1, 0};
    c.verticalFovDegrees = 60.0;
    c.aspect = 1.0;
    c.nearDistance = 1.0;
    c.farDistance = 1000.0;
    c.viewportHeight = 1000;
    c.maximumScreenSpaceError = 16.0;
    return c;
}

} // namespace Vantrel3DTest
