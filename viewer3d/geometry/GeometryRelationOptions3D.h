#pragma once

#include <cstdint>
#include <functional>

namespace Vantrel3D {

// Settings of the 3D relations. Callers fill all three; the zeros only keep a
// forgotten member from being read uninitialised (a budget of 0 refuses all).
struct GeometryRelationOptions3D {
    // Touching distance; finite and not below zero.
    double tolerance = 0.0;
    // Most primitive pairs a distance may compare.
    std::uint64_t primitivePairBudget = 0;
    // May be empty; stops the work by throwing.
    std::function<void()> cancel;
};

} // namespace Vantrel3D
