// The draw cache over cells a stream loaded from the million-point
// GeoPackage: every feature drawn once as OGR finds it, leases that come back
// when the last holder goes, label budgets shared along the cells, and a copy
// updated on a pool thread while the GUI thread reads the old one.

#include "globe/vector/GeographicQueryCell.h"
#include "globe/cells/PoolJobHandOver.h"
#include "globe/vector/VectorCellKeys.h"
#include "globe/cells/VectorCellStream.h"

#include "CellDrawTestSupport.h"
#include "CellStreamTestSupport.h"
#include "LargePointsTestSupport.h"

#include "GlobeVectorFixtures.h"

#include <QJsonArray>
#include <QThreadPool>

#include <gdal.h>
#include <ogr_api.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <set>

namespace Vantrel3D::GlobeRuntime {
namespace {

using namespace CellDrawTestSupport;
using CellStreamTestSupport::ogrCellIds;
using CellStreamTestSupport::waitFor;
using Membership = VectorCellDrawCache::Membership;

class VectorCellDrawCacheStreamTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        CellStreamTestSupport::LargePoints points;
        ASSERT_NO_FATAL_FAILURE(CellStreamTestSupport::openLargePoints(points));
        s_dataset = points.dataset;
        const QString& path = points.path;
        s_cells = new QList<QString>(points.cellsAround());
        ASSERT_GT(s_cells->size(), 4);

        s_stream = new VectorCellStream;
        std::optional<QString> finished;
        s_stream->loadFinished = [&finished](std::uint64_t, const QString& message) { finished = message; };
        s_stream->setView(path, GlobeVectorFixtures::pointsLayer, QString(), QJsonObject{}, *s_cells, nullptr);
        ASSERT_TRUE(waitFor([&finished] { return finished.has_value(); }));
        s_stream->loadFinished = nullptr;
        ASSERT_EQ(*finished, QString());
        s_ogrIds = new std::set<QString>(ogrIds(*s_cells));
        ASSERT_GT(s_ogrIds->size(), 1000u);
    }

    static void TearDownTestSuite()
    {
        delete s_stream;
        delete s_cells;
        delete s_ogrIds;
        GDALClose(s_dataset);
        s_stream = nullptr;
    }

    // FIDs OGR's rectangle filter finds in the cells.
    static std::set<QString> ogrIds(const QList<QString>& cells)
    {
        return ogrCellIds(s_dataset, GlobeVectorFixtures::pointsLayer, cells);
    }

    static const VectorCellResidency& residency() { return s_stream->residency(); }
    static const QList<QString>& cells() { return *s_cells; }

    static VectorImportResult view(const char* colour, float lineWidth = 2.0f)
    {
        return drawView(static_cast<int>(s_ogrIds->size()), colourStyle(colour), lineWidth);
    }

    static MeshList update(VectorCellDrawCache& cache, const VectorImportResult& published)
    {
        MeshList meshes;
        QString error;
        EXPECT_TRUE(cache.update(residency(), cells(), published, QStringLiteral("points"), meshes, error))
            << error.toStdString();
        return meshes;
    }

    static inline GDALDatasetH s_dataset = nullptr;
    static inline VectorCellStream* s_stream = nullptr;
    static inline QList<QString>* s_cells = nullptr;
    static inline std::set<QString>* s_ogrIds = nullptr;
};

TEST_F(VectorCellDrawCacheStreamTest, EveryFeatureIsDrawnOnceAsOgrFindsIt)
{
    VectorCellDrawCache cache;
    Membership membership;
    QString error;
    ASSERT_TRUE(cache.prepareMembership(residency(), cells(), membership, error)) << error.toStdString();
    MeshList meshes;
    ASSERT_TRUE(cache.update(residency(), cells(), view("#336699"), QStringLiteral("points"), meshes, error, nullptr,
        nullptr, {}, &membership))
        << error.toStdString();

    // The ownership lists split the OGR ids between the cells.
    std::set<QString> owned;
    std::size_t listed = 0;
    std::map<QString, std::uint64_t> expectedVertices;
    for (auto it = membership.ownership.cbegin(); it != membership.ownership.cend(); ++it) {
        owned.insert(it->cbegin(), it->cend());
        listed += static_cast<std::size_t>(it->size());
        for (const auto& record : residency().currentSnapshot(it.key())->mesh->features) {
            if (std::binary_search(it->cbegin(), it->cend(), record.featureKey)) {
                expectedVertices[record.featureKey] += record.vertexCount;
            }
        }
    }
    EXPECT_EQ(listed, owned.size());
    EXPECT_EQ(owned, *s_ogrIds);

    // The chunks draw exactly those features, each with its owner's vertices.
    std::map<QString, std::uint64_t> drawnVertices;
    for (const auto& mesh : meshes) {
        EXPECT_TRUE(mesh->spatialChunk);
        EXPECT_EQ(mesh->groupKey, QStringLiteral("points"));
        EXPECT_EQ(mesh->style.packedColor, packed(0x33, 0x66, 0x99));
        EXPECT_LE(mesh->vertices.vertexCount, 32766u);
        for (const auto& record : mesh->features) {
            drawnVertices[record.featureKey] += record.vertexCount;
        }
    }
    EXPECT_EQ(drawnVertices, expectedVertices);
    EXPECT_EQ(cache.cells(), static_cast<std::uint64_t>(membership.ownership.size()));
    EXPECT_GT(cache.retainedBytes(), 0u);

    const QString some = *s_ogrIds->begin();
    EXPECT_TRUE(cache.contains(some));
    const auto geometry = cache.featureGeometry(some);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->vertices.vertexCount, expectedVertices[some]);
}

TEST_F(VectorCellDrawCacheStreamTest, LeasesComeBackWithTheLastHolder)
{
    const auto root = VectorSourceCacheBudget::sharedCpuRoot();
    const auto& leasing = residency().budget;
    const std::uint64_t rootBefore = root->state->used.load();
    const std::uint64_t leasingBefore = leasing->state->used.load();
    MeshList drawn;
    {
        VectorCellDrawCache cache;
        update(cache, view("red"));
        update(cache, view("blue")); // restyle
        VectorImportResult wrong = view("blue");
        wrong.featureCount += 1;
        MeshList unused;
        QString error;
        EXPECT_FALSE(cache.update(residency(), cells(), wrong, QStringLiteral("points"), unused, error));
        const std::atomic<bool> cancelled{true};
        EXPECT_FALSE(cache.update(residency(), cells(), view("green"), QStringLiteral("points"), unused, error,
            &cancelled));
        VectorCellDrawCache tight(4096, VectorLabelBudget{}, {});
        EXPECT_FALSE(tight.update(residency(), cells(), view("green"), QStringLiteral("points"), unused, error));
        EXPECT_TRUE(error.startsWith(QStringLiteral("Cell draw retained-payload budget exceeded:")));
        drawn = update(cache, view("green", 3.0f)); // rebuild
        EXPECT_GT(leasing->state->used.load(), leasingBefore);
    }
    // A renderer still holds the chunks: their bytes stay charged.
    EXPECT_GT(leasing->state->used.load(), leasingBefore);
    EXPECT_GT(root->state->used.load(), rootBefore);
    drawn.clear();
    EXPECT_EQ(leasing->state->used.load(), leasingBefore);
    EXPECT_EQ(root->state->used.load(), rootBefore);
}

TEST_F(VectorCellDrawCacheStreamTest, ACopyUpdatesOnAPoolThreadWhileTheOldOneIsRead)
{
    VectorCellDrawCache cache;
    const MeshList old = update(cache, view("red"));
    const QList<QString> probes{*s_ogrIds->begin(), *s_ogrIds->rbegin(), QStringLiteral("-1")};
    std::uint64_t sum = 0;
    for (int round = 0; round < 3; ++round) {
        VectorCellDrawCache worker = cache;
        std::atomic<bool> done{false};
        bool ok = false;
        MeshList fresh;
        // Qt's pool hands the job over under locks ThreadSanitizer cannot see;
        // the token is a static so that taking it reads none of the captures.
        static const int handOver = 0;
        std::function<void()> job = [&] {
            poolJobAcquired(&handOver);
            QString error;
            // Restyle, then rebuild with wider lines.
            ok = worker.update(residency(), cells(), view("blue"), QStringLiteral("points"), fresh, error)
                && worker.update(residency(), cells(), view("blue", 4.0f), QStringLiteral("points"), fresh, error);
            done = true;
        };
        poolJobReleased(&handOver);
        QThreadPool::globalInstance()->start(std::move(job));
        while (!done.load()) {
            for (const QString& key : probes) {
                sum += cache.contains(key) ? 1 : 0;
                if (const auto geometry = cache.featureGeometry(key)) {
                    sum += geometry->vertices.vertexCount;
                }
            }
            for (const auto& mesh : old) {
                sum += mesh->vertices.vertexAt(mesh->vertices.vertexCount - 1).color[0];
            }
        }
        QThreadPool::globalInstance()->waitForDone();
        EXPECT_TRUE(ok);
        EXPECT_EQ(featureKeys(fresh).size(), s_ogrIds->size());
        for (const auto& mesh : fresh) {
            EXPECT_EQ(mesh->style.lineWidth, 4.0f);
        }
        cache = worker; // adopted on the GUI thread
        EXPECT_TRUE(cache.contains(*s_ogrIds->begin()));
        cache = VectorCellDrawCache();
        update(cache, view("red"));
    }
    EXPECT_GT(sum, 0u);
}

TEST(VectorCellDrawCacheLabelTest, AnEarlierCellsLabelCountRebuildsTheLaterCells)
{
    DrawFixture f;
    const QString first = cellKey(1, 1);
    const QString second = cellKey(2, 1);
    f.admit(first, drawablePage(first, {"1", "2"}));
    f.admit(second, drawablePage(second, {"3", "4"}));
    QJsonObject style = colourStyle("red");
    style.insert(QStringLiteral("labels"), true);
    style.insert(QStringLiteral("labelField"), QStringLiteral("name"));
    VectorCellDrawCache cache;
    f.update(cache, {first, second}, drawView(4, style));
    EXPECT_EQ(cache.builds(), 2u);
    const auto labels = cache.labels();
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0]->labelRecords.size(), 2u);
    // The second cell's key carries what the first one left of the budget.
    const auto& entries = VectorCellDrawCacheAccess::entries(cache);
    EXPECT_TRUE(entries[second].styleKey.endsWith(
        "/labels/998/" + QByteArray::number(1000000 - labels[0]->vertices.vertexCount)));

    // The first cell read again with as many labels: only it is rebuilt.
    f.admit(first, drawablePage(first, {"1", "2"}));
    f.update(cache, {first, second}, drawView(4, style));
    EXPECT_EQ(cache.builds(), 3u);

    // One more label in the first cell: the second one is rebuilt too.
    f.admit(first, drawablePage(first, {"1", "2", "5"}));
    f.update(cache, {first, second}, drawView(5, style));
    EXPECT_EQ(cache.builds(), 5u);
    EXPECT_TRUE(VectorCellDrawCacheAccess::entries(cache)[second].styleKey.contains("/labels/997/"));

    // A base colour change with labels on recolours the chunks, labels kept.
    const auto labelMesh = VectorCellDrawCacheAccess::entries(cache)[second].labelMesh;
    f.update(cache, {first, second}, drawView(5, [&] {
        QJsonObject blue = style;
        blue.insert(QStringLiteral("baseColor"), QStringLiteral("blue"));
        return blue;
    }()));
    EXPECT_EQ(cache.builds(), 5u);
    EXPECT_EQ(VectorCellDrawCacheAccess::entries(cache)[second].labelMesh, labelMesh);
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
