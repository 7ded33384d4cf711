#include "globe/vector/VectorFeatureSourceStage.h"

#include "SharedBudgetsRestored.h"
#include "VectorSourceSessionTestAccess.h"

#include "globe/vector/VectorImportResult.h"
#include "globe/vector/VectorBudgetExceeded.h"
#include "tests/formats/gdal/support/VectorFixtures.h"
#include "tests/support/ExceptionMessage.h"
#include "viewer/data/GdalShapefileFeatureSource.h"

#include <QTemporaryDir>

#include <cpl_error.h>
#include <gdal.h>

namespace Vantrel3D::GlobeRuntime {
namespace {

using Vantrel::Core::Spatial::SpatialIndexType;
using Vantrel::Formats::Tests::createDataset;
using Vantrel::Formats::Tests::FixtureFeature;
using Vantrel::Formats::Tests::FixtureLayer;
using Vantrel::Formats::Tests::writeTextFile;
using Vantrel::Testing::exceptionMessage;
using Access = VectorSourceSessionTestAccess;

TEST(VectorFeatureSourceStageTest, IndexTextsNameTheirIndex)
{
    EXPECT_EQ(vectorSpatialIndexType(QStringLiteral("quadtree")), SpatialIndexType::QuadTree);
    EXPECT_EQ(vectorSpatialIndexType(QStringLiteral("hilbert")), SpatialIndexType::RTreeHilbert);
    for (const char* other : {"rtree", "", "Quadtree", "linear"}) {
        EXPECT_EQ(vectorSpatialIndexType(QString::fromUtf8(other)), SpatialIndexType::RTree) << other;
    }
}

TEST(VectorFeatureSourceStageTest, OpenFailuresNameTheMissingDriver)
{
    QTemporaryDir folder;
    const QString parquet = folder.filePath(QStringLiteral("x.parquet"));
    const QString unknown = folder.filePath(QStringLiteral("x.unknown"));
    ASSERT_TRUE(writeTextFile(parquet, "not a parquet file"));
    ASSERT_TRUE(writeTextFile(unknown, "not a vector file"));
    GDALAllRegister();
    ASSERT_EQ(GDALGetDriverByName("Parquet"), nullptr) << "this GDAL reads Parquet: the case needs another suffix";

    CPLErrorReset();
    ASSERT_EQ(GDALOpenEx(parquet.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(vectorOpenFailureMessage(parquet),
        QStringLiteral("Could not open vector source: %1\nThe Parquet GDAL driver is not installed or could not be "
                       "loaded. Check the application's gdalplugins folder and SDK runtime dependencies.")
            .arg(parquet));

    CPLErrorReset();
    ASSERT_EQ(GDALOpenEx(unknown.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr), nullptr);
    const QString reason = QString::fromUtf8(CPLGetLastErrorMsg()).trimmed();
    EXPECT_EQ(vectorOpenFailureMessage(unknown),
        QStringLiteral("Could not open vector source: %1\n%2")
            .arg(unknown,
                reason.isEmpty() ? QStringLiteral("No deployed GDAL driver recognized this source, or the source is "
                                                  "invalid or inaccessible.")
                                 : reason));
    CPLErrorReset();
    EXPECT_TRUE(vectorOpenFailureMessage(unknown).endsWith(
        QStringLiteral("No deployed GDAL driver recognized this source, or the source is invalid or inaccessible.")));
}

class VectorFeatureSourceStagePrepareTest : public SharedBudgetsRestored {
protected:
    void SetUp() override
    {
        SharedBudgetsRestored::SetUp();
        // A shapefile: the source builds its record table and spatial index
        // itself, under the admissions.
        m_path = m_folder.filePath(QStringLiteral("stage.shp"));
        FixtureLayer points{QStringLiteral("points"), wkbPoint, 4326, {}, {}, {}};
        for (int i = 0; i < 50; ++i) {
            points.features.append(FixtureFeature{QStringLiteral("POINT(%1 %2)").arg(i * 0.1).arg(i * 0.05), {}});
        }
        ASSERT_TRUE(createDataset(m_path, QStringLiteral("ESRI Shapefile"), {points}));
        m_session = Access::opened(m_path);
        ASSERT_NE(m_session, nullptr);
    }

    void release() override { m_session.reset(); }

    VectorSourceSession::State& state() { return *m_session->state; }

    QTemporaryDir m_folder;
    QString m_path;
    std::shared_ptr<VectorSourceSession> m_session;
    std::atomic<bool> m_cancel{false};
};

TEST_F(VectorFeatureSourceStagePrepareTest, KeepsTheSourceUntilTheIndexChanges)
{
    QList<QPair<QString, int>> reports;
    const VectorProgressFunction progress = [&](const QString& text, int done, int total) {
        EXPECT_EQ(total, 100);
        reports.append({text, done});
    };
    VectorImportResult result;
    {
        VectorActiveCallbacks active(state(), m_cancel, progress);
        EXPECT_EQ(state().activeCancel, &m_cancel);
        prepareVectorFeatureSource(state(), m_path, 0, QStringLiteral("rtree"), result);
    }
    EXPECT_EQ(state().activeCancel, nullptr);
    EXPECT_FALSE(state().progress);
    ASSERT_NE(state().featureSource, nullptr);
    EXPECT_EQ(state().openGeneration.load(), 1u);
    EXPECT_EQ(result.featureCount, 50);
    EXPECT_EQ(result.spatialIndexReady, state().featureSource->isSpatialIndexReady());
    EXPECT_TRUE(state().featureSource->usesFeatureLocatorTable());
    EXPECT_EQ(state().denseRecordCount.load(), state().featureSource->denseRecordCount());
    for (const auto& [text, done] : reports) {
        EXPECT_EQ(text, QStringLiteral("Preparing SDK spatial index"));
        EXPECT_GE(done, 0);
        EXPECT_LE(done, 100);
    }

    const auto* first = state().featureSource.get();
    prepareVectorFeatureSource(state(), m_path, 0, QStringLiteral("rtree"), result);
    EXPECT_EQ(state().featureSource.get(), first);
    EXPECT_EQ(state().openGeneration.load(), 1u);

    // Another index: a new source, and the caches built on the old one go.
    state().sourceFeatures.cache.put(1, std::make_shared<VectorSourceFeature>(), 100);
    state().cellRecordIds.cache.put(QStringLiteral("cell"), std::make_shared<std::vector<int>>(3, 1), 100);
    prepareVectorFeatureSource(state(), m_path, 0, QStringLiteral("quadtree"), result);
    EXPECT_EQ(state().indexKind, QStringLiteral("quadtree"));
    EXPECT_EQ(state().openGeneration.load(), 2u);
    EXPECT_EQ(state().sourceFeatures.cache.counters().entries, 0u);
    EXPECT_EQ(state().cellRecordIds.cache.counters().entries, 0u);
    EXPECT_TRUE(state().featureSource->isOpen());
}

TEST_F(VectorFeatureSourceStagePrepareTest, FailedOpensKeepTheSourceAndOpenItNextTime)
{
    VectorImportResult result;
    {
        m_cancel = true;
        VectorActiveCallbacks active(state(), m_cancel, {});
        EXPECT_EQ(exceptionMessage<std::runtime_error>(
                      [&] { prepareVectorFeatureSource(state(), m_path, 0, QStringLiteral("rtree"), result); }),
            "Operation cancelled.");
    }
    ASSERT_NE(state().featureSource, nullptr);
    EXPECT_EQ(state().openGeneration.load(), 0u);

    m_cancel = false;
    VectorActiveCallbacks active(state(), m_cancel, {});
    prepareVectorFeatureSource(state(), m_path, 0, QStringLiteral("rtree"), result);
    EXPECT_TRUE(state().featureSource->isOpen());
    EXPECT_EQ(state().openGeneration.load(), 1u);
    EXPECT_EQ(result.featureCount, 50);

    VectorImportResult missing;
    const auto other = Access::opened(m_path);
    EXPECT_EQ(exceptionMessage<std::runtime_error>([&] {
        prepareVectorFeatureSource(*other->state, m_path, 7, QStringLiteral("rtree"), missing);
    }),
        "Vantrel could not open the vector file.");
}

TEST_F(VectorFeatureSourceStagePrepareTest, RefusedStructuresDropTheSource)
{
    const auto root = VectorSourceCacheBudget::sharedCpuRoot();
    auto hold = root->tryAcquire(root->state->limit - root->state->used.load());
    ASSERT_NE(hold, nullptr);
    VectorImportResult result;
    const std::string message = exceptionMessage<VectorBudgetExceeded>(
        [&] { prepareVectorFeatureSource(state(), m_path, 0, QStringLiteral("rtree"), result); });
    EXPECT_EQ(message.rfind("Shared CPU admission denied SDK ", 0), 0u) << message;
    EXPECT_EQ(state().featureSource, nullptr);
    EXPECT_EQ(state().openGeneration.load(), 0u);
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
