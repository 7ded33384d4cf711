// Style commits of a layer streamed from the 200,000-polygon GeoPackage:
// cell styles prepared on Qt's pool and committed on this thread while the
// stream keeps loading; only current tokens commit, and every lease comes back.

#include "globe/cells/VectorStyleCommit.h"

#include "CellDrawTestSupport.h"
#include "PolygonCellsTestSupport.h"

#include "viewer3d/geometry/VectorSourceCacheBudget.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace Vantrel3D::GlobeRuntime {
namespace {

using namespace PolygonCellsTestSupport;
using CellDrawTestSupport::featureKeys;
using CellDrawTestSupport::packed;

const QString changed = QStringLiteral("Layer or view changed while preparing the style; result discarded.");

class VectorStyleCommitStreamTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_polygons = new Polygons;
        ASSERT_NO_FATAL_FAILURE(openPolygons(*s_polygons));
        const QList<QString> around = s_polygons->cellsAround(0.015);
        ASSERT_GE(around.size(), 6);
        s_first = new QList<QString>(around.mid(0, around.size() / 2));
        s_second = new QList<QString>(around.mid(around.size() / 2));
    }

    static void TearDownTestSuite()
    {
        GDALClose(s_polygons->dataset);
        delete s_polygons;
        delete s_first;
        delete s_second;
    }

    static std::uint64_t rootUsed() { return VectorSourceCacheBudget::sharedCpuRoot()->state->used.load(); }
    static std::uint64_t snapshotsUsed() { return VectorCellResidency::sharedSnapshotBudget()->state->used.load(); }
    // The pool deletes finished jobs, and what they hold, just after delivery.
    static bool settlesAt(std::uint64_t (*used)(), std::uint64_t before)
    {
        return waitFor([&] { return used() == before; }, 10000) || used() == before;
    }

    static inline Polygons* s_polygons = nullptr;
    static inline QList<QString>* s_first = nullptr;
    static inline QList<QString>* s_second = nullptr;
};

TEST_F(VectorStyleCommitStreamTest, AStyleIsPreparedOnThePoolAndCommittedIntoTheStreamedLayer)
{
    auto stream = std::make_shared<VectorCellStream>();
    ASSERT_TRUE(loadCells(*stream, s_polygons->path, *s_first));
    std::vector<VectorLayerState> layers;
    layers.push_back(streamedLayer(stream, *s_first));
    const QString red = colourStyleText("red");

    // A result that still waits for its cells needs them prepared.
    const VectorStyleCommitToken token = vectorStyleCommitToken(layers[0], red, 1);
    PooledRestyle job(restyleInput(layers[0]), red);
    ASSERT_TRUE(waitFor([&job] { return job.finished(); }));
    Restyle restyle = job.take();
    ASSERT_EQ(restyle.result.error, QString());
    ASSERT_EQ(restyle.prepared.error, QString());
    ASSERT_FALSE(restyle.prepared.meshes.empty());
    restyle.result.presentationPending = true;
    QString error;
    EXPECT_FALSE(commitVectorStyle(layers, token, red, 1, restyle.result, error, nullptr));
    EXPECT_EQ(error, QStringLiteral("Prepared cell style is required."));
    EXPECT_TRUE(layers[0].cellMeshes.empty());

    const auto mesh = restyle.result.mesh;
    ASSERT_TRUE(commitVectorStyle(layers, token, red, 1, std::move(restyle.result), error, &restyle.prepared))
        << error.toStdString();
    const VectorLayerState& layer = layers[0];
    EXPECT_EQ(layer.result.mesh, mesh);
    EXPECT_EQ(layer.styledMesh, mesh);
    EXPECT_EQ(layer.drawCache.cells(), static_cast<std::uint64_t>(s_first->size()));
    EXPECT_EQ(static_cast<int>(featureKeys(layer.cellMeshes).size()), layer.result.recordCount);
    for (const auto& cellMesh : layer.cellMeshes) {
        EXPECT_EQ(cellMesh->style.packedColor, packed(255, 0, 0));
    }
    EXPECT_EQ(layer.committedStyle.lineWidth, mesh->style.lineWidth);
    EXPECT_EQ(layer.committedStyle.pointSize, mesh->style.pointSize);
    EXPECT_EQ(layer.committedStyle.opacity, mesh->style.opacity);

    // Settled content wants no refresh; a running load does.
    layers[0].result.hasMore = false;
    layers[0].result.sourceOnly = false;
    layers[0].result.overview = false;
    layers[0].result.cellKeys = layers[0].cellViewKeys;
    EXPECT_FALSE(vectorStyleNeedsRefresh(layers[0]));
    stream->setView(s_polygons->path, GlobeVectorFixtures::polygonsLayer, QString(), QJsonObject{}, *s_second, nullptr);
    EXPECT_TRUE(vectorStyleNeedsRefresh(layers[0]));
    stream->cancel();
    ASSERT_TRUE(waitFor([&stream] { return !stream->busy(); }));
}

TEST_F(VectorStyleCommitStreamTest, OnlyCurrentTokensCommitWhileTheStreamMovesOn)
{
    const std::uint64_t rootBefore = rootUsed();
    const std::uint64_t snapshotsBefore = snapshotsUsed();
    {
        auto stream = std::make_shared<VectorCellStream>();
        ASSERT_TRUE(loadCells(*stream, s_polygons->path, *s_first));
        std::vector<VectorLayerState> layers;
        layers.push_back(streamedLayer(stream, *s_first));
        const char* colours[] = {"red", "lime", "blue"};
        const std::uint32_t packedColours[] = {packed(255, 0, 0), packed(0, 255, 0), packed(0, 0, 255)};
        std::uint64_t generation = 1;
        int commits = 0;

        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE(round);
            struct Pending {
                VectorStyleCommitToken token;
                QString style;
                std::uint32_t colour;
                std::unique_ptr<PooledRestyle> job;
            };
            std::vector<Pending> pending;
            for (int i = 0; i < 3; ++i) {
                const int pick = (round + i) % 3;
                const QString style = colourStyleText(colours[pick]);
                pending.push_back({vectorStyleCommitToken(layers[0], style, generation), style, packedColours[pick],
                    std::make_unique<PooledRestyle>(restyleInput(layers[0]), style)});
            }
            // Odd rounds move the view while the styles are prepared: the
            // host's generation moves with it.
            if (round % 2 == 1) {
                const QList<QString>& cells = round % 4 == 1 ? *s_second : *s_first;
                stream->setView(
                    s_polygons->path, GlobeVectorFixtures::polygonsLayer, QString(), QJsonObject{}, cells, nullptr);
                layers[0].cellViewKeys = cells;
                ++generation;
            }
            ASSERT_TRUE(waitFor(
                [&pending] {
                    return std::all_of(pending.cbegin(), pending.cend(), [](const Pending& p) { return p.job->finished(); });
                }));

            int committed = 0;
            for (Pending& p : pending) {
                Restyle restyle = p.job->take();
                ASSERT_EQ(restyle.result.error, QString());
                ASSERT_EQ(restyle.prepared.error, QString());
                const bool current = p.token.generation == generation && p.token.mesh == layers[0].result.mesh;
                const auto meshBefore = layers[0].result.mesh;
                const auto cellMeshesBefore = layers[0].cellMeshes;
                const std::uint64_t cellsBefore = layers[0].drawCache.cells();
                const std::size_t preparedMeshes = restyle.prepared.meshes.size();
                QString error;
                const bool ok = commitVectorStyle(
                    layers, p.token, p.style, generation, std::move(restyle.result), error, &restyle.prepared);
                EXPECT_EQ(ok, current) << error.toStdString();
                if (ok) {
                    ++committed;
                    for (const auto& mesh : layers[0].cellMeshes) {
                        EXPECT_EQ(mesh->style.packedColor, p.colour);
                    }
                    continue;
                }
                EXPECT_EQ(error, changed);
                EXPECT_EQ(layers[0].result.mesh, meshBefore);
                EXPECT_EQ(layers[0].cellMeshes, cellMeshesBefore);
                EXPECT_EQ(layers[0].drawCache.cells(), cellsBefore);
                EXPECT_EQ(restyle.prepared.meshes.size(), preparedMeshes);
            }
            // The first commit of a steady round wins and makes the others stale.
            EXPECT_EQ(committed, round % 2 == 0 ? 1 : 0);
            commits += committed;
            ASSERT_TRUE(waitFor([&stream] { return !stream->busy(); }));
        }
        EXPECT_EQ(commits, 3);
    }
    EXPECT_TRUE(settlesAt(rootUsed, rootBefore)) << rootUsed() << " != " << rootBefore;
    EXPECT_TRUE(settlesAt(snapshotsUsed, snapshotsBefore)) << snapshotsUsed() << " != " << snapshotsBefore;
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
