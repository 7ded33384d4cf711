#pragma once

// The reading state of one import over every record of a prepared session,
// and a suite base that shares one GeoPackage between its tests.

#include "SharedBudgetsRestored.h"
#include "VectorSourceSessionTestAccess.h"

#include "globe/vector/VectorImportResult.h"
#include "globe/vector/SourceRecordReadContext.h"
#include "tests/formats/gdal/support/VectorFixtures.h"
#include "viewer/data/GdalShapefileFeatureSource.h"
#include "viewer/data/GisFeatureRequest.h"

#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

struct SourceRecordHarness {
    // A cell import when `cellKey` is set.
    SourceRecordHarness(std::shared_ptr<VectorSourceSession> opened, bool allAttributes, const QString& cellKey = {})
        : session(std::move(opened))
    {
        if (!cellKey.isEmpty()) {
            result.cellKeys.append(cellKey);
        }
        VectorSourceSession::State& state = *session->state;
        for (const int id : state.featureSource->query(Vantrel::Viewer::FeatureSources::GisFeatureRequest{})) {
            ids.push_back(id);
        }
        std::sort(ids.begin(), ids.end());
        context = std::make_unique<SourceRecordReadContext>(SourceRecordReadContext{.progress = progress,
            .recordIds = ids,
            .cancel = cancel,
            .result = result,
            .state = state,
            .allAttributes = allAttributes,
            .featureSource = *state.featureSource,
            .request = request,
            .transformer = *state.transformer});
    }

    std::shared_ptr<VectorSourceSession> session;
    VectorProgressFunction progress;
    std::vector<int> ids;
    std::atomic<bool> cancel{false};
    VectorImportResult result;
    Vantrel::Viewer::FeatureSources::GisFeatureRequest request;
    std::unique_ptr<SourceRecordReadContext> context;
};

// Suites whose tests open sessions on the layers of one GeoPackage, written
// by the suite's SetUpTestSuite through writeLayers.
class SourceLayersTest : public SharedBudgetsRestored {
protected:
    static void writeLayers(const QList<Vantrel::Formats::Tests::FixtureLayer>& layers)
    {
        s_folder = new QTemporaryDir;
        s_path = s_folder->filePath(QStringLiteral("layers.gpkg"));
        ASSERT_TRUE(Vantrel::Formats::Tests::createDataset(s_path, QStringLiteral("GPKG"), layers));
    }

    static void TearDownTestSuite()
    {
        delete s_folder;
        s_folder = nullptr;
    }

    std::shared_ptr<VectorSourceSession> session(int layer, int epsg = 4326)
    {
        auto opened = VectorSourceSessionTestAccess::prepared(s_path, layer, epsg);
        EXPECT_NE(opened, nullptr);
        m_sessions.push_back(opened);
        return opened;
    }

    void release() override { m_sessions.clear(); }

    static inline QTemporaryDir* s_folder = nullptr;
    static inline QString s_path;
    std::vector<std::shared_ptr<VectorSourceSession>> m_sessions;
};

} // namespace Vantrel3D::GlobeRuntime
