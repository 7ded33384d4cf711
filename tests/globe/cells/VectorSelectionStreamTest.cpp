// Selection and feature camera on a layer streamed from the 200,000-polygon
// GeoPackage: record numbers of the source session, polygons that lie in
// several cells, and highlights that follow cells as they arrive.

#include "globe/cells/VectorSelection.h"

#include "globe/vector/Vec3Math.h"
#include "globe/cells/VectorFeatureCamera.h"
#include "globe/vector/VectorSourceSession.h"

#include "PolygonCellsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace Vantrel3D::GlobeRuntime {
namespace {

using namespace PolygonCellsTestSupport;

class VectorSelectionStreamTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_polygons = new Polygons;
        ASSERT_NO_FATAL_FAILURE(openPolygons(*s_polygons));
    }

    static void TearDownTestSuite()
    {
        GDALClose(s_polygons->dataset);
        delete s_polygons;
    }

    // Restyles the layer's current cells on the pool and commits the result.
    static void restyle(std::vector<VectorLayerState>& layers)
    {
        const QString style = colourStyleText("teal");
        const VectorStyleCommitToken token = vectorStyleCommitToken(layers[0], style, 1);
        PooledRestyle job(restyleInput(layers[0]), style);
        ASSERT_TRUE(waitFor([&job] { return job.finished(); }));
        Restyle out = job.take();
        QString error;
        ASSERT_TRUE(commitVectorStyle(layers, token, style, 1, std::move(out.result), error, &out.prepared))
            << error.toStdString();
    }

    static inline Polygons* s_polygons = nullptr;
};

TEST_F(VectorSelectionStreamTest, RecordNumbersOfTheSessionSelectBelowTheDenseCount)
{
    const auto session = GlobeVectorFixtures::openedSession(s_polygons->path);
    ASSERT_TRUE(session);
    std::vector<VectorLayerState> layers;
    layers.push_back(VectorLayerState{});
    VectorLayerState& layer = layers[0];
    layer.layerId = QStringLiteral("polygons");
    layer.viewportStreaming = true;
    layer.result.sourceKey = QStringLiteral("source");
    layer.result.mesh = std::make_shared<VectorRenderMesh>();
    layer.result.session = session;

    const struct {
        std::int64_t dense;
        const char* key;
        int index;
    } cases[] = {
        {13, "12", 0}, {12, "12", -1}, {13, "0", 0}, {13, "7", 0}, {13, "007", -1}, {13, "+7", -1},
        {13, "-0", -1}, {13, "-1", -1}, {13, " 7", -1}, {13, "7.0", -1}, {13, "99999999999999999999", -1},
        {-1, "0", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        session->state->denseRecordCount = c.dense;
        VectorSelection selection;
        EXPECT_EQ(selection.select(layers, layer.result.mesh, QString::fromLatin1(c.key)), c.index);
        EXPECT_EQ(selection.featureId, c.index == 0 ? QString::fromLatin1(c.key) : QString());
        // Nothing of the record is drawn, so there is nothing to highlight.
        EXPECT_FALSE(selection.mesh);
    }

    // Not for a layer that does not stream.
    session->state->denseRecordCount = 13;
    layer.viewportStreaming = false;
    VectorSelection selection;
    EXPECT_EQ(selection.select(layers, layer.result.mesh, QStringLiteral("12")), -1);
}

TEST_F(VectorSelectionStreamTest, APolygonInSeveralCellsIsHighlightedWholeAndFollowsNewCells)
{
    const QList<QString> around = s_polygons->cellsAround(0.015);
    ASSERT_GE(around.size(), 6);
    const QList<QString> first = around.mid(0, around.size() / 2);
    auto stream = std::make_shared<VectorCellStream>();
    ASSERT_TRUE(loadCells(*stream, s_polygons->path, first));
    std::vector<VectorLayerState> layers;
    layers.push_back(streamedLayer(stream, first));
    ASSERT_NO_FATAL_FAILURE(restyle(layers));
    const VectorLayerState& layer = layers[0];

    // A polygon whose pages sit in more than one resident cell.
    std::map<QString, int> residentIn;
    for (const QString& cell : first) {
        const auto snapshot = stream->residency().currentSnapshot(cell);
        ASSERT_TRUE(snapshot && snapshot->mesh);
        QSet<QString> keys;
        for (const auto& record : snapshot->mesh->features) {
            keys.insert(record.featureKey);
        }
        for (const QString& key : keys) {
            ++residentIn[key];
        }
    }
    QString shared;
    for (const auto& [key, cells] : residentIn) {
        if (cells > 1) {
            shared = key;
            break;
        }
    }
    ASSERT_FALSE(shared.isEmpty());
    ASSERT_TRUE(layer.drawCache.contains(shared));

    // Picked in one chunk, highlighted over every part it is drawn with.
    std::shared_ptr<const VectorRenderMesh> picked;
    std::uint64_t drawnVertices = 0;
    for (const auto& mesh : layer.cellMeshes) {
        for (const auto& record : mesh->features) {
            if (record.featureKey == shared) {
                picked = mesh;
                drawnVertices += record.vertexCount;
            }
        }
    }
    ASSERT_TRUE(picked);
    VectorSelection selection;
    ASSERT_EQ(selection.select(layers, picked, shared), 0);
    ASSERT_TRUE(selection.mesh);
    EXPECT_EQ(selection.mesh->vertices.vertexCount, drawnVertices);
    EXPECT_EQ(selection.mesh->primaryVertexCount, drawnVertices);
    for (std::uint64_t i = 0; i < selection.mesh->vertices.vertexCount; ++i) {
        EXPECT_EQ(selection.mesh->vertices.vertexAt(i).color, (std::array<std::uint8_t, 3>{255, 204, 13}));
    }
    EXPECT_EQ(selection.mesh->style.lineWidth, picked->style.lineWidth + 3.0f);
    EXPECT_EQ(selection.mesh->style.pointSize, picked->style.pointSize + 4.0f);

    // The camera frames every vertex of it.
    const std::optional<SurfaceCamera> camera = vectorFeatureCamera(layer, shared);
    ASSERT_TRUE(camera);
    const VectorRenderMesh& geometry = *selection.mesh;
    for (std::uint64_t i = 0; i < geometry.vertices.vertexCount; ++i) {
        const auto position = geometry.vertices.vertexAt(i).position;
        const Vec3 p = add(geometry.origin, Vec3{position[0], position[1], position[2]});
        const double angle = std::acos(std::clamp(dot(camera->target, p) / norm(p), -1.0, 1.0));
        EXPECT_LE(angle * 3.5, camera->distance + 1e-12) << i;
    }
    EXPECT_GE(camera->distance, 7.83927971443699e-05);

    // A polygon of cells not loaded yet: selected by record number, not drawn.
    const QList<QString> more = around.mid(around.size() / 2);
    std::set<QString> later = CellStreamTestSupport::ogrCellIds(s_polygons->dataset, GlobeVectorFixtures::polygonsLayer, more);
    for (const auto& [key, cells] : residentIn) {
        later.erase(key);
    }
    ASSERT_FALSE(later.empty());
    const QString waiting = *later.begin();
    ASSERT_FALSE(layer.drawCache.contains(waiting));
    stream->sourceSession()->state->denseRecordCount = GlobeVectorFixtures::largePolygons + 1;
    ASSERT_EQ(selection.select(layers, picked, waiting), 0);
    EXPECT_FALSE(selection.mesh);
    EXPECT_FALSE(vectorFeatureCamera(layer, waiting));

    // Its cells arrive and are committed: the rebuilt highlight shows it.
    ASSERT_TRUE(loadCells(*stream, s_polygons->path, around));
    layers[0].cellViewKeys = around;
    ASSERT_NO_FATAL_FAILURE(restyle(layers));
    ASSERT_TRUE(layers[0].drawCache.contains(waiting));
    selection.rebuild(layers[0]);
    ASSERT_TRUE(selection.mesh);
    EXPECT_GT(selection.mesh->vertices.vertexCount, 0u);
    EXPECT_EQ(selection.retain(layers), 0);
    EXPECT_TRUE(selection.mesh);
    EXPECT_TRUE(vectorFeatureCamera(layers[0], waiting));
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
