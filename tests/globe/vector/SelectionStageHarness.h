#pragma once

// Runs record selection on a prepared source session the way an import does:
// under the session lock, with the import's cancel flag active.

#include "globe/vector/VectorRecordSelection.h"

#include "GlobeVectorFixtures.h"
#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "globe/vector/VectorImportResult.h"
#include "globe/vector/VectorFeatureSourceStage.h"
#include "globe/vector/VectorQueryCursor.h"
#include "globe/vector/VectorSourceSession.h"

#include <QJsonObject>
#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

class SelectionStageHarness {
public:
    struct Outcome {
        VectorImportResult result;
        std::vector<int> ids;
        QString error;
        bool read = false;
    };

    SelectionStageHarness(const QString& path, int layerIndex, int sourceEpsg, std::function<void()> onCancelQuery = {})
        : session(GlobeVectorFixtures::preparedSession(path, layerIndex, sourceEpsg, std::move(onCancelQuery)))
        , epsg(sourceEpsg)
    {
        using Vantrel::Core::CoordinateSystems::CoordinateSystemFactory;
        crs = CoordinateSystemFactory::fromEpsg(epsg);
        wgs84 = CoordinateSystemFactory::fromEpsg(4326);
        toWgs84 = std::make_unique<Vantrel::Core::CoordinateSystems::CoordinateTransformer>(*crs, *wgs84);
    }

    Outcome run(const QJsonObject& settings, std::shared_ptr<VectorQueryCursor> cursor = {})
    {
        Outcome out;
        out.result.epsgCode = epsg;
        VectorSourceSession::State& state = *session->state;
        std::lock_guard<std::mutex> lock(state.mutex);
        const VectorProgressFunction progress;
        const VectorActiveCallbacks active(state, cancel, progress);
        VectorSelectionContext context{settings, session, *crs, *wgs84, *toWgs84, out.result, std::move(cursor), cancel,
            progress, {}, {}};
        try {
            out.read = selectVectorRecords(context, out.ids);
        } catch (const std::exception& error) {
            out.error = QString::fromUtf8(error.what());
        }
        return out;
    }

    // Every page of a paged settings object, from offset 0 to the end; the
    // ids in delivery order, or empty with `error` set.
    std::vector<int> pageAll(QJsonObject settings, int pageSize, QString* error = nullptr, int* pages = nullptr)
    {
        settings.insert(QStringLiteral("pageSize"), pageSize);
        std::vector<int> ids;
        std::shared_ptr<VectorQueryCursor> cursor;
        int offset = 0;
        for (int page = 0;; ++page) {
            settings.insert(QStringLiteral("pageOffset"), offset);
            Outcome out = run(settings, cursor);
            if (!out.error.isEmpty()) {
                if (error != nullptr) {
                    *error = out.error;
                }
                return {};
            }
            ids.insert(ids.end(), out.ids.begin(), out.ids.end());
            cursor = out.result.cursor;
            offset = out.result.nextOffset;
            if (!out.result.hasMore) {
                if (pages != nullptr) {
                    *pages = page + 1;
                }
                return ids;
            }
        }
    }

    std::shared_ptr<VectorSourceSession> session;
    int epsg = 4326;
    std::shared_ptr<Vantrel::Core::CoordinateSystems::CoordinateSystem> crs;
    std::shared_ptr<Vantrel::Core::CoordinateSystems::CoordinateSystem> wgs84;
    std::unique_ptr<Vantrel::Core::CoordinateSystems::CoordinateTransformer> toWgs84;
    std::atomic<bool> cancel{false};
};

} // namespace Vantrel3D::GlobeRuntime
