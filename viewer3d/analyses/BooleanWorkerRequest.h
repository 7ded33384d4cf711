#pragma once

#include "viewer3d/analyses/ValidatedBooleanResult.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

namespace Vantrel3D {

// One Boolean operation for the external geometry worker. Fields in this order.
struct BooleanWorkerRequest {
    // Absolute path of the interpreter program.
    QString interpreter;
    // Absolute path of the Boolean worker script.
    QString worker;
    // Folders put in front of the interpreter's module search path.
    QStringList modulePaths;
    // The snapshot bytes of operand A, then operand B.
    std::array<QByteArray, 2> inputs;
    BooleanResultExpectation expectation;
    // The scene revision the operation was prepared for.
    std::uint64_t revision = 0;
    // Time allowed for the whole job; 1 to 300000.
    int timeoutMs = 60000;
};

} // namespace Vantrel3D
