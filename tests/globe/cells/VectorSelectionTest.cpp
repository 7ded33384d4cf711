// Selection and feature camera over layer states made in code: which picks
// select, the highlight copied from a layer mesh or taken from the draw cache,
// retention across layer changes, and cameras that frame their feature.

#include "globe/cells/VectorSelection.h"

#include "globe/vector/SphereGeometry.h"
#include "globe/vector/Vec3Math.h"
#include "globe/cells/VectorFeatureCamera.h"
#include "globe/cells/VectorLayerState.h"

#include "CellDrawTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace Vantrel3D::GlobeRuntime {
namespace {

using namespace CellDrawTestSupport;

constexpr std::array<std::uint8_t, 3> highlightColour{255, 204, 13};
constexpr double minimumDistance = 7.83927971443699e-05;

// A mesh of features whose vertices are the given directions, relative to `origin`.
struct Part {
    const char* key;
    std::vector<Vec3> directions;
};

std::shared_ptr<VectorRenderMesh> directionMesh(const std::vector<Part>& parts, const Vec3& origin = {})
{
    auto mesh = std::make_shared<VectorRenderMesh>();
    mesh->origin = origin;
    mesh->style.lineWidth = 2.5f;
    mesh->style.pointSize = 6.0f;
    mesh->style.opacity = 0.4f;
    for (const Part& part : parts) {
        const auto first = static_cast<std::uint32_t>(mesh->vertices.vertexCount);
        for (const Vec3& d : part.directions) {
            Vertex vertex;
            const Vec3 relative = sub(d, origin);
            vertex.position = {float(relative.x), float(relative.y), float(relative.z)};
            mesh->vertices.appendVertex(vertex);
        }
        mesh->features.append({first, static_cast<std::uint32_t>(part.directions.size()), QStringLiteral("l"),
            QString::fromLatin1(part.key), false, QString()});
    }
    mesh->primaryVertexCount = static_cast<std::uint32_t>(mesh->vertices.vertexCount);
    return mesh;
}

VectorLayerState meshLayer(const char* id, std::shared_ptr<VectorRenderMesh> mesh, bool streaming = true)
{
    VectorLayerState layer;
    layer.layerId = QString::fromLatin1(id);
    layer.viewportStreaming = streaming;
    layer.result.sourceKey = testSourceKey();
    layer.result.mesh = std::move(mesh);
    return layer;
}

// Two parts of "a" (the second running past the mesh), one of "b".
std::shared_ptr<VectorRenderMesh> twoFeatureMesh()
{
    auto mesh = featureMesh(features({"a", "b", "a"}, 3), Vec3{1.0, 0.0, 0.0}, 0.5f);
    mesh->style.lineWidth = 2.5f;
    mesh->style.pointSize = 6.0f;
    mesh->style.opacity = 0.4f;
    mesh->features[2].vertexCount = 50;
    // A record past the vertices adds nothing.
    mesh->features.append({400, 3, QStringLiteral("l"), QStringLiteral("a"), false, QString()});
    return mesh;
}

void expectHighlighted(const VectorRenderMesh& mesh)
{
    ASSERT_GT(mesh.vertices.vertexCount, 0u);
    EXPECT_EQ(mesh.primaryVertexCount, mesh.vertices.vertexCount);
    for (std::uint64_t i = 0; i < mesh.vertices.vertexCount; ++i) {
        EXPECT_EQ(mesh.vertices.vertexAt(i).color, highlightColour) << i;
    }
}

std::vector<VectorLayerState> layersOf(VectorLayerState layer)
{
    std::vector<VectorLayerState> layers;
    layers.push_back(std::move(layer));
    return layers;
}

TEST(VectorSelectionTest, PicksThatSelectNothingLeaveTheSelectionEmpty)
{
    const auto mesh = twoFeatureMesh();
    std::vector<VectorLayerState> layers;
    layers.push_back(meshLayer("still", mesh, false));
    layers.push_back(meshLayer("streamed", twoFeatureMesh()));
    auto chunk = std::make_shared<VectorRenderMesh>(*mesh);
    chunk->spatialChunk = true;
    chunk->groupKey = QStringLiteral("streamed");
    chunk->parentKey = QStringLiteral("another source");

    const struct {
        const char* name;
        std::shared_ptr<const VectorRenderMesh> picked;
        QString key;
    } cases[] = {
        {"no mesh", nullptr, QStringLiteral("a")},
        {"no key", layers[1].result.mesh, QString()},
        {"a layer without streaming", mesh, QStringLiteral("a")},
        {"a mesh no layer owns", twoFeatureMesh(), QStringLiteral("a")},
        {"a chunk of another source", chunk, QStringLiteral("a")},
        {"an unknown key", layers[1].result.mesh, QStringLiteral("c")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VectorSelection selection;
        ASSERT_EQ(selection.select(layers, layers[1].result.mesh, QStringLiteral("b")), 1);
        EXPECT_EQ(selection.select(layers, c.picked, c.key), -1);
        EXPECT_FALSE(selection.mesh);
        EXPECT_TRUE(selection.layerId.isEmpty());
        EXPECT_TRUE(selection.sourceKey.isEmpty());
        EXPECT_TRUE(selection.featureId.isEmpty());
    }
}

TEST(VectorSelectionTest, AHighlightCopiesEveryPartOfTheFeature)
{
    const auto source = twoFeatureMesh();
    const std::vector<VectorLayerState> layers = layersOf(meshLayer("roads", source));
    VectorSelection selection;
    ASSERT_EQ(selection.select(layers, source, QStringLiteral("a")), 0);
    EXPECT_EQ(selection.layerId, QStringLiteral("roads"));
    EXPECT_EQ(selection.sourceKey, testSourceKey());
    EXPECT_EQ(selection.featureId, QStringLiteral("a"));
    ASSERT_TRUE(selection.mesh);
    const VectorRenderMesh& highlight = *selection.mesh;
    // Vertices 0-2 and 6-8; the long record is cut at the end of the mesh.
    ASSERT_EQ(highlight.vertices.vertexCount, 6u);
    expectHighlighted(highlight);
    const std::uint64_t sourceIndex[] = {0, 1, 2, 6, 7, 8};
    for (std::uint64_t i = 0; i < 6; ++i) {
        EXPECT_EQ(highlight.vertices.vertexAt(i).position, source->vertices.vertexAt(sourceIndex[i]).position);
        // Copies: the source keeps its colour.
        EXPECT_NE(source->vertices.vertexAt(sourceIndex[i]).color, highlightColour);
    }
    EXPECT_EQ(highlight.origin.x, source->origin.x);
    EXPECT_EQ(highlight.style.lineWidth, 5.5f);
    EXPECT_EQ(highlight.style.pointSize, 10.0f);
    EXPECT_EQ(highlight.style.opacity, 1.0f);
    EXPECT_TRUE(highlight.features.isEmpty());
    EXPECT_TRUE(std::all_of(highlight.vertices.chunks.cbegin(), highlight.vertices.chunks.cend(),
        [&](const auto& chunk) {
            return std::none_of(source->vertices.chunks.cbegin(), source->vertices.chunks.cend(),
                [&](const auto& own) { return own.block == chunk.block; });
        }));

    // Member-wise copies and moves.
    VectorSelection copy = selection;
    EXPECT_EQ(copy.mesh, selection.mesh);
    EXPECT_EQ(copy.featureId, selection.featureId);
    VectorSelection moved = std::move(copy);
    EXPECT_EQ(moved.mesh, selection.mesh);
    EXPECT_EQ(moved.layerId, QStringLiteral("roads"));
    copy = moved;
    EXPECT_EQ(copy.sourceKey, testSourceKey());
}

TEST(VectorSelectionTest, AChunkOfTheLayerSelectsWhatItHolds)
{
    const std::vector<VectorLayerState> layers = layersOf(meshLayer("roads", twoFeatureMesh()));
    auto chunk = featureMesh(features({"z"}, 3), Vec3{1.0, 0.0, 0.0}, 0.0f);
    chunk->spatialChunk = true;
    chunk->groupKey = QStringLiteral("roads");
    chunk->parentKey = testSourceKey();
    VectorSelection selection;
    EXPECT_EQ(selection.select(layers, chunk, QStringLiteral("z")), 0);
    EXPECT_EQ(selection.featureId, QStringLiteral("z"));
    // The layer's own content has no vertex of it yet.
    EXPECT_FALSE(selection.mesh);
    EXPECT_EQ(selection.select(layers, chunk, QStringLiteral("b")), 0);
    ASSERT_TRUE(selection.mesh);
    EXPECT_EQ(selection.mesh->vertices.vertexCount, 3u);

    // A chunk without group key is not one of the layer's.
    chunk->groupKey.clear();
    EXPECT_EQ(selection.select(layers, chunk, QStringLiteral("z")), -1);
}

TEST(VectorSelectionTest, RetainFollowsTheLayerAndDropsAReloadedSource)
{
    std::vector<VectorLayerState> layers = layersOf(meshLayer("roads", twoFeatureMesh()));
    VectorSelection selection;
    ASSERT_EQ(selection.select(layers, layers[0].result.mesh, QStringLiteral("b")), 0);
    const auto first = selection.mesh;

    // Another layer in front: same selection, new index, a new highlight.
    std::vector<VectorLayerState> reordered = layersOf(meshLayer("rivers", twoFeatureMesh()));
    reordered.push_back(std::move(layers[0]));
    layers = std::move(reordered);
    EXPECT_EQ(selection.retain(layers), 1);
    ASSERT_TRUE(selection.mesh);
    EXPECT_NE(selection.mesh, first);
    EXPECT_EQ(selection.featureId, QStringLiteral("b"));

    // An overview of the layer keeps the selection without highlight.
    layers[1].result.overview = true;
    EXPECT_EQ(selection.retain(layers), 1);
    EXPECT_FALSE(selection.mesh);
    layers[1].result.overview = false;

    layers[1].result.sourceKey = QStringLiteral("reloaded");
    EXPECT_EQ(selection.retain(layers), -1);
    EXPECT_TRUE(selection.featureId.isEmpty());
    EXPECT_TRUE(selection.layerId.isEmpty());
    EXPECT_TRUE(selection.sourceKey.isEmpty());
    EXPECT_FALSE(selection.mesh);

    // Nothing selected: nothing retained.
    EXPECT_EQ(selection.retain(layers), -1);
}

TEST(VectorSelectionTest, TheDrawCacheHighlightsAFeatureOverAllItsChunksAndFollowsNewCells)
{
    DrawFixture f;
    const QString left = cellKey(10, 20);
    const QString right = cellKey(11, 20);
    // "a" has two parts in two spatial groups of the left cell, so it is
    // drawn in two chunks.
    VectorImportResult page = drawablePage(left, {"a", "b", "a"});
    page.mesh->features[2].spatialKey = QStringLiteral("spatial/other");
    f.admit(left, page);

    VectorLayerState state = meshLayer("layer", std::make_shared<VectorRenderMesh>());
    state.drawCache = VectorCellDrawCache(drawTestLimit, VectorLabelBudget{}, f.budget);
    state.cellMeshes = f.update(state.drawCache, {left}, drawView(2, colourStyle("red")));
    std::vector<VectorLayerState> layers = layersOf(std::move(state));

    std::shared_ptr<const VectorRenderMesh> picked;
    std::uint64_t partVertices = 0;
    int chunksWithA = 0;
    for (const auto& mesh : layers[0].cellMeshes) {
        for (const auto& record : mesh->features) {
            if (record.featureKey == QStringLiteral("a")) {
                picked = mesh;
                partVertices += record.vertexCount;
                ++chunksWithA;
            }
        }
    }
    ASSERT_EQ(chunksWithA, 2);
    VectorSelection selection;
    ASSERT_EQ(selection.select(layers, picked, QStringLiteral("a")), 0);
    ASSERT_TRUE(selection.mesh);
    EXPECT_EQ(selection.mesh->vertices.vertexCount, partVertices);
    expectHighlighted(*selection.mesh);
    EXPECT_EQ(selection.mesh->style.lineWidth, 5.0f);

    // A feature of a cell that is not resident yet: chosen through the
    // layer mesh, but nothing of it is drawn.
    layers[0].result.mesh->features.append({0, 0, QStringLiteral("l"), QStringLiteral("c"), false, QString()});
    ASSERT_EQ(selection.select(layers, layers[0].result.mesh, QStringLiteral("c")), -1);
    layers[0].drawCache.clear();
    ASSERT_EQ(selection.select(layers, layers[0].result.mesh, QStringLiteral("c")), 0);
    EXPECT_FALSE(selection.mesh);

    // The cell arrives; the rebuilt highlight shows it.
    f.admit(right, drawablePage(right, {"c"}));
    layers[0].cellMeshes = f.update(layers[0].drawCache, {left, right}, drawView(3, colourStyle("red")));
    selection.rebuild(layers[0]);
    ASSERT_TRUE(selection.mesh);
    EXPECT_EQ(selection.mesh->vertices.vertexCount, 3u);
    expectHighlighted(*selection.mesh);

    // The camera reads the same geometry.
    EXPECT_TRUE(vectorFeatureCamera(layers[0], QStringLiteral("c")));
    EXPECT_FALSE(vectorFeatureCamera(layers[0], QStringLiteral("z")));
}

Vec3 at(double lon, double lat)
{
    return unitVector(lon, lat);
}

double angle(const Vec3& a, const Vec3& b)
{
    return std::acos(std::clamp(dot(a, b) / (norm(a) * norm(b)), -1.0, 1.0));
}

TEST(VectorFeatureCameraTest, TheCameraFramesTheFeature)
{
    const struct {
        const char* name;
        std::vector<Vec3> vertices;
        Vec3 origin;
        Vec3 target;
        double distance; // negative: 3.5 times the widest angle
    } cases[] = {
        {"one vertex", {at(10, 45)}, {}, at(10, 45), minimumDistance},
        {"around the north pole", {at(0, 85), at(90, 85), at(180, 85), at(-90, 85)}, {},
            {std::sqrt(1 - 0.9962 * 0.9962), 0, 0.9962}, 3.5 * 5 * M_PI / 180},
        {"around the south pole", {at(0, -85), at(90, -85), at(180, -85), at(-90, -85)}, {},
            {std::sqrt(1 - 0.9962 * 0.9962), 0, -0.9962}, 3.5 * 5 * M_PI / 180},
        {"spread over half the globe", {at(-150, 0), at(150, 0), at(0, 0), at(0, 0)}, {}, at(0, 0), 9.0},
        {"directions that cancel fall back to the origin", {{0, 1, 0}, {0, -1, 0}}, {1, 0, 0}, {1, 0, 0},
            3.5 * M_PI / 2},
        {"a hexagon", {at(10, 45), at(10.02, 45.01), at(10.02, 45.03), at(10, 45.04), at(9.98, 45.03), at(9.98, 45.01)},
            at(10, 45), {}, -1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<VectorLayerState> layers
            = layersOf(meshLayer("l", directionMesh({{"x", {at(50, 0)}}, {"f", c.vertices}}, c.origin)));
        const std::optional<SurfaceCamera> camera = vectorFeatureCamera(layers[0], QStringLiteral("f"));
        ASSERT_TRUE(camera);
        EXPECT_EQ(camera->pitch, 0.0);
        EXPECT_EQ(camera->heading, 0.0);
        EXPECT_EQ(camera->clearance, 0.0);
        EXPECT_EQ(camera->targetHeight, 0.0);
        EXPECT_NEAR(norm(camera->target), 1.0, 1e-12);
        double widest = 0.0;
        for (const Vec3& v : c.vertices) {
            widest = std::max(widest, angle(camera->target, v));
        }
        if (c.distance < 0.0) {
            // Every vertex lies within the framed radius.
            EXPECT_NEAR(camera->distance, 3.5 * widest, 1e-6);
            EXPECT_GT(camera->distance, minimumDistance);
            continue;
        }
        EXPECT_NEAR(camera->target.x, c.target.x, 1e-6);
        EXPECT_NEAR(camera->target.y, c.target.y, 1e-6);
        EXPECT_NEAR(camera->target.z, c.target.z, 1e-6);
        if (std::abs(c.target.z) == 0.9962) {
            EXPECT_EQ(std::abs(camera->target.z), 0.9962);
        }
        EXPECT_NEAR(camera->distance, c.distance, 1e-6);
    }
}

TEST(VectorFeatureCameraTest, NoVertexGivesNoCamera)
{
    auto mesh = directionMesh({{"f", {at(0, 0)}}});
    mesh->features.append({5, 3, QStringLiteral("l"), QStringLiteral("past"), false, QString()});
    const std::vector<VectorLayerState> layers = layersOf(meshLayer("l", mesh));
    EXPECT_FALSE(vectorFeatureCamera(layers[0], QStringLiteral("missing")));
    EXPECT_FALSE(vectorFeatureCamera(layers[0], QStringLiteral("past")));
    EXPECT_FALSE(vectorFeatureCamera(meshLayer("l", nullptr), QStringLiteral("f")));
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
