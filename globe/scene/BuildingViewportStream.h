#pragma once

// Extruded buildings for the part of a building source the host shows: the
// source is read 256 features a page over a view rectangle or one grid cell,
// each page is extruded by a page job and handed to the host, until the
// source has no more features there. A new view or cell cancels the previous
// stream; pages of older generations never reach the host. Lives on the GUI
// thread; only the page reads run on Qt's global pool.

#include "globe/tiles/Vec3.h"
#include "globe/vector/VectorImportResult.h"
#include "globe/scene/BuildingPageJob.h"
#include "globe/scene/GlobeSceneLayer.h"

#include "vantrel.globe_export.h"

#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace Vantrel3D::GlobeRuntime {

class VectorQueryCursor;
class VectorSourceSession;

class VANTREL_GLOBE_EXPORT BuildingViewportStream : public QObject {
public:
    struct Query {
        std::uint64_t generation = 0;
        VectorImportResult page;
    };

    explicit BuildingViewportStream(QObject* parent = nullptr);
    // Cancels, waits for a running page read, then lets the page job wait for
    // its worker.
    ~BuildingViewportStream() override;

    // Starts a stream over `view` (west, south, east, north in degrees);
    // returns its generation.
    std::uint64_t setView(QJsonObject settings, QJsonArray view, std::function<bool(Vec3, double&)> terrain,
                          double exaggeration, QString name);
    // Starts a stream over one grid cell of the vector cell scheme.
    std::uint64_t setCell(QJsonObject settings, QString cellKey, std::function<bool(Vec3, double&)> terrain,
                          double exaggeration, QString name);
    // Stops everything; nothing is reported.
    void cancel();
    bool busy() const;
    bool querying() const { return m_querying; }
    std::uint64_t generation() const { return m_generation; }
    std::shared_ptr<VectorSourceSession> sourceSession() const { return m_sourceSession; }

    // Each extruded page; false when the host cannot keep it.
    std::function<bool(std::uint64_t generation, int pageOffset, GlobeSceneLayer page)> onPage;
    // Once per stream that ends: an empty message on success, else the reason.
    std::function<void(std::uint64_t generation, QString message)> onFinished;

private:
    void startQuery();
    void handleQuery();
    void handlePage(std::uint64_t jobGeneration, GlobeSceneLayer layer);
    void advance();
    void finish(QString message);

    QTimer m_timer;
    QFutureWatcher<Query> m_watcher;
    BuildingPageJob m_pageJob;
    bool m_querying = false;
    bool m_extruding = false;
    bool m_wanted = false;
    bool m_morePages = false;
    std::uint64_t m_generation = 0;
    std::uint64_t m_jobGeneration = 0;
    int m_pageOffset = 0;
    int m_nextPageOffset = 0;
    std::optional<QString> m_cellKey;
    QString m_name;
    QJsonObject m_settings;
    QJsonArray m_view;
    std::function<bool(Vec3, double&)> m_terrain;
    double m_exaggeration = 1.0;
    std::shared_ptr<VectorQueryCursor> m_queryCursor;
    std::shared_ptr<VectorSourceSession> m_sourceSession;
    std::shared_ptr<std::atomic<bool>> m_queryCancel;
};

} // namespace Vantrel3D::GlobeRuntime
