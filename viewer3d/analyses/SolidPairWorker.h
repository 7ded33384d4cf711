#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/analyses/SolidPairRelationResult.h"
#include "viewer3d/analyses/SolidPairRequest.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>

namespace Vantrel3D {

// Answers one solid/solid relation through the external geometry worker.
// The verification of the worker's answer is usable on its own.
class VANTREL_VIEWER3D_EXPORT SolidPairWorker : public QObject {
public:
    // The worker's "result.json" for the request's two inputs, verified and
    // returned unchanged; std::runtime_error "Invalid or mismatched solid
    // relation result." on any violation.
    static QJsonObject readResult(const QByteArray& bytes, const SolidPairRequest& request);
    // readResult followed by its typed reading.
    static SolidPairRelationResult readTypedResult(const QByteArray& bytes, const SolidPairRequest& request);
};

} // namespace Vantrel3D
