#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>

namespace Vantrel3D {

// One solid/solid relation for the external geometry worker. Fields in this
// order.
struct SolidPairRequest {
    // Absolute path of the interpreter program.
    QString interpreter;
    // Absolute path of the solid/solid worker script.
    QString worker;
    // Folders put in front of the interpreter's module search path.
    QStringList modulePaths;
    // Solid snapshots of the first and the second solid.
    std::array<QByteArray, 2> inputs;
    // Time allowed for the whole query; 1 to 300000.
    int timeoutMs = 35000;
};

} // namespace Vantrel3D
