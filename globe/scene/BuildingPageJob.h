#pragma once

// Extrudes one building page at a time on Qt's global thread pool. Terrain
// heights are captured first on the GUI thread, 256 directions per 10 ms tick,
// so the worker never reads the renderer's terrain. A request replaces the
// previous one; results of superseded requests are dropped. Everything but
// the worker runs on the GUI thread.

#include "globe/tiles/Vec3.h"
#include "globe/scene/GlobeSceneLayer.h"

#include "vantrel.globe_export.h"

#include <QFutureWatcher>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace Vantrel3D::GlobeRuntime {

struct VectorImportResult;
class BuildingPageTerrainCapture;

class VANTREL_GLOBE_EXPORT BuildingPageJob : public QObject {
public:
    struct Result {
        std::uint64_t generation = 0;
        GlobeSceneLayer layer;
    };

    explicit BuildingPageJob(QObject* parent = nullptr);
    // Cancels, then waits for a running worker; nothing is reported.
    ~BuildingPageJob() override;

    // Replaces any earlier request; returns its generation. Failures and the
    // extruded layer arrive through `onResult`.
    std::uint64_t request(const VectorImportResult& page, QJsonObject settings,
                          std::function<bool(Vec3, double&)> terrain, double exaggeration, QString name);
    void cancel();
    bool busy() const;
    bool working() const { return m_working; }
    std::uint64_t generation() const { return m_generation; }

    std::function<void(std::uint64_t generation, GlobeSceneLayer layer)> onResult;

private:
    struct PendingPage;

    void advance();
    void fail(QString message);
    void handleResult();

    std::uint64_t m_generation = 0;
    bool m_working = false;
    QTimer m_timer;
    QFutureWatcher<Result> m_watcher;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    std::unique_ptr<PendingPage> m_pending;
    std::unique_ptr<BuildingPageTerrainCapture> m_capture;
};

} // namespace Vantrel3D::GlobeRuntime
