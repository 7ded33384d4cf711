#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/analyses/BooleanJobState.h"
#include "viewer3d/analyses/SolidPairRelationResult.h"
#include "viewer3d/geometry/Geometry3D.h"
#include "viewer3d/geometry/Geometry3DKind.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace Vantrel3D {

// The runtime both solid-relation workers run on. Fields in this order.
struct SolidRelationRuntime {
    // Absolute path of the interpreter program.
    QString interpreter;
    // Absolute path of the solid/solid worker script.
    QString pairWorker;
    // Absolute path of the solid/point worker script.
    QString pointWorker;
    // Folders put in front of the interpreter's module search path.
    QStringList modulePaths;
    // Time allowed for the query; 1 to 300000.
    int timeoutMs = 35000;
};

// The exact relation of two 3D geometries of which at least one is a closed
// solid (Solid/Solid, Solid/Point, Point/Solid), answered by the matching
// worker and always read as a SolidPairRelationResult. One-shot; same thread
// rules as the workers. Destroying it kills a running worker and calls
// nothing.
class VANTREL_VIEWER3D_EXPORT SolidRelationQuery : public QObject {
public:
    using FinishedCallback = std::function<void(BooleanJobState, QString)>;

    explicit SolidRelationQuery(QObject* parent = nullptr);
    ~SolidRelationQuery() override;

    static bool supports(Geometry3DKind first, Geometry3DKind second);

    // Throws for reuse (std::logic_error), an unsupported pair, missing
    // callbacks, and the snapshot and point refusals (std::invalid_argument,
    // or what `cancel` throws while the inputs are prepared); all of these
    // leave the query Idle. Every later outcome reaches onFinished, perhaps
    // before start returns, with the worker's state and message.
    void start(const SolidRelationRuntime& runtime, const Geometry3D& first, const Geometry3D& second,
        std::function<bool()> isCurrent, FinishedCallback onFinished, const std::function<void()>& cancel);
    void cancel();
    BooleanJobState state() const;
    // Present only once Succeeded.
    std::optional<SolidPairRelationResult> result() const;

    class Private;

private:
    Private* d;
};

} // namespace Vantrel3D
