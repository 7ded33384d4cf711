#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/analyses/BooleanWorkerRequest.h"
#include "viewer3d/analyses/CityBooleanSnapshot.h"
#include "viewer3d/analyses/ValidatedBooleanResult.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

namespace Vantrel3D {

// One Boolean operation prepared for the host's scene. Fields in this order.
struct CityBooleanSubmission {
    QString sceneId;
    // The scene revision at preparation.
    std::uint64_t revision = 0;
    // Operand A, then operand B.
    std::array<CityBooleanSnapshot, 2> snapshots;
    BooleanResultExpectation expectation;
};

// Ties two operand snapshots of one scene to an operation. Throws
// std::invalid_argument when the operands do not share the very same scene
// reference object (or the scene id is empty) and for an operation other than
// "union", "intersection" or "difference". The local origin is A's first
// position when every coordinate of both operands subtracts from it exactly,
// otherwise (0, 0, 0), the same rule the worker applies.
VANTREL_VIEWER3D_EXPORT CityBooleanSubmission prepareCityBoolean(
    QString sceneId, std::uint64_t revision, QString operation, std::array<CityBooleanSnapshot, 2> snapshots);

// The worker job's request for a submission; checks nothing (the job does).
VANTREL_VIEWER3D_EXPORT BooleanWorkerRequest cityBooleanWorkerRequest(
    const CityBooleanSubmission& submission, QString interpreter, QString worker, QStringList modulePaths);

} // namespace Vantrel3D
