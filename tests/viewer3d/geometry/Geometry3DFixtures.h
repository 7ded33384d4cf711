#pragma once

#include "viewer3d/geometry/Geometry3D.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>

namespace Vantrel3DTest {

using Vantrel3D::Geometry3D;
using Vantrel3D::Geometry3DKind;
using Vantrel3D::Vec3d;

inline Geometry3D pointGeometry(Vec3d p)
{
    return {Geometry3DKind::Point, {p}, {}};
}

inline Geometry3D polylineGeometry(std::initializer_list<Vec3d> positions)
{
    return {Geometry3DKind::Polyline, positions, {}};
}

inline Geometry3D triangleGeometry(Vec3d a, Vec3d b, Vec3d c)
{
    return {Geometry3DKind::Surface, {a, b, c}, {{0, 1, 2}}};
}

// Closed, consistently wound tetrahedron with its right-angle corner at
// `corner` and legs of length `size` along the axes.
inline Geometry3D tetrahedronGeometry(Vec3d corner, double size)
{
    const Vec3d& c = corner;
    return {Geometry3DKind::Surface,
        {c, {c.x + size, c.y, c.z}, {c.x, c.y + size, c.z}, {c.x, c.y, c.z + size}},
        {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}}};
}

// "invalid_argument: ...", "overflow_error: ...", "runtime_error: ..." or "ok".
template <typename F>
std::string outcome(F&& call)
{
    try {
        call();
    } catch (const std::invalid_argument& error) {
        return std::string("invalid_argument: ") + error.what();
    } catch (const std::overflow_error& error) {
        return std::string("overflow_error: ") + error.what();
    } catch (const std::runtime_error& error) {
        return std::string("runtime_error: ") + error.what();
    }
    return "ok";
}

// Thrown by CancelProbe; no kernel code knows this type, so seeing it proves
// the exception passed through unchanged.
struct Cancelled {
    std::uint64_t call = 0;
};

// A cancel callback that counts its calls and throws Cancelled on call
// number `throwAt` (1-based; 0 never throws).
class CancelProbe {
public:
    explicit CancelProbe(std::uint64_t throwAt = 0)
        : m_state(std::make_shared<State>(State{0, throwAt}))
    {
    }

    std::function<void()> callback() const
    {
        return [state = m_state] {
            ++state->calls;
            if (state->calls == state->throwAt) {
                throw Cancelled{state->calls};
            }
        };
    }

    std::uint64_t calls() const { return m_state->calls; }

private:
    struct State {
        std::uint64_t calls;
        std::uint64_t throwAt;
    };
    std::shared_ptr<State> m_state;
};

} // namespace Vantrel3DTest
