#pragma once

#include "viewer3d/analyses/ValidatedBooleanResult.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Vantrel3D {

class SceneReference;

// One committed Boolean result. Immutable once committed and held only as a
// shared pointer to const, so renderers and project records may share it.
// Fields in this order.
struct CityBooleanAnalysisLayer {
    // Random UUID without braces at commit; a restored layer keeps its own.
    QString id;
    QString sceneId;
    // "union", "intersection" or "difference".
    QString operation;
    std::uint64_t revision = 0;
    // Operand A's scene reference.
    std::shared_ptr<const SceneReference> reference;
    QByteArray resultBytes;
    BooleanResultExpectation expectation;
    ValidatedBooleanResult result;
    // Operand A's snapshot hash, then operand B's.
    std::array<QString, 2> sourceSha256;
    // Per result triangle: (city surface index, triangle index in that surface).
    std::vector<std::pair<std::uint64_t, std::uint64_t>> faces;
};

} // namespace Vantrel3D
