// Style commits against layer states made in code: which changes reject a
// prepared result, what a commit installs, what a rejection leaves alone,
// cell styles prepared from a residency, and the refresh test.

#include "globe/cells/VectorStyleCommit.h"

#include "globe/cells/VectorLayerState.h"

#include "CellDrawTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace Vantrel3D::GlobeRuntime {
namespace {

using namespace CellDrawTestSupport;

const QString changed = QStringLiteral("Layer or view changed while preparing the style; result discarded.");
const QString styleText = QStringLiteral("{\"baseColor\":\"red\"}");

VectorLayerState streamedLayer(const char* id)
{
    VectorLayerState layer;
    layer.layerId = QString::fromLatin1(id);
    layer.viewportStreaming = true;
    layer.result.sourceKey = testSourceKey();
    layer.result.mesh = std::make_shared<VectorRenderMesh>();
    return layer;
}

// A presented result whose mesh carries distinct style values.
VectorImportResult presented()
{
    VectorImportResult result;
    result.mesh = std::make_shared<VectorRenderMesh>();
    result.mesh->style.lineWidth = 3.5f;
    result.mesh->style.pointSize = 9.0f;
    result.mesh->style.opacity = 0.5f;
    result.name = QStringLiteral("restyled");
    return result;
}

// A prepared style holding one mesh and a draw cache with one entry.
VectorPreparedStyle preparedWithMesh()
{
    VectorPreparedStyle prepared;
    VectorCellDrawCacheAccess::entries(prepared.drawCache).insert(cellKey(1, 1), VectorCellDrawCache::Entry{});
    prepared.meshes.push_back(std::make_shared<const VectorRenderMesh>());
    return prepared;
}

std::vector<VectorLayerState> oneLayer()
{
    std::vector<VectorLayerState> layers;
    layers.push_back(streamedLayer("roads"));
    return layers;
}

TEST(VectorStyleCommitTest, TokenSnapshotsTheLayer)
{
    VectorLayerState layer = streamedLayer("roads");
    const VectorStyleCommitToken token = vectorStyleCommitToken(layer, styleText, 41);
    EXPECT_EQ(token.layerId, QStringLiteral("roads"));
    EXPECT_EQ(token.style, styleText);
    EXPECT_EQ(token.mesh, layer.result.mesh);
    EXPECT_EQ(token.generation, 41u);
    EXPECT_TRUE(token.viewportStreaming);
}

TEST(VectorStyleCommitTest, AnyChangeSinceTheTokenDiscardsTheResult)
{
    const struct {
        const char* name;
        std::function<void(std::vector<VectorLayerState>&)> change;
        QString style = styleText;
        std::uint64_t generation = 5;
    } cases[] = {
        {"reloaded with equal id, generation and style",
            [](auto& layers) { layers[0].result.mesh = std::make_shared<VectorRenderMesh>(*layers[0].result.mesh); }},
        {"removed", [](auto& layers) { layers.clear(); }},
        {"renamed", [](auto& layers) { layers[0].layerId = QStringLiteral("rivers"); }},
        {"streaming switched off", [](auto& layers) { layers[0].viewportStreaming = false; }},
        {"another generation", [](auto&) {}, styleText, 6},
        {"another style text", [](auto&) {}, QStringLiteral("{\"baseColor\":\"blue\"}")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<VectorLayerState> layers = oneLayer();
        const VectorStyleCommitToken token = vectorStyleCommitToken(layers[0], styleText, 5);
        c.change(layers);
        const auto before = layers.empty() ? nullptr : layers[0].result.mesh;
        QString error = QStringLiteral("stale");
        EXPECT_FALSE(commitVectorStyle(layers, token, c.style, c.generation, presented(), error, nullptr));
        EXPECT_EQ(error, changed);
        if (!layers.empty()) {
            EXPECT_EQ(layers[0].result.mesh, before);
            EXPECT_TRUE(layers[0].result.name.isEmpty());
        }
    }
}

TEST(VectorStyleCommitTest, OnlyTheFirstLayerWithTheIdCounts)
{
    std::vector<VectorLayerState> layers;
    layers.push_back(streamedLayer("twin"));
    layers.push_back(streamedLayer("twin"));
    QString error;
    // A token of the second twin never reaches it.
    const VectorStyleCommitToken second = vectorStyleCommitToken(layers[1], styleText, 1);
    EXPECT_FALSE(commitVectorStyle(layers, second, styleText, 1, presented(), error, nullptr));
    EXPECT_EQ(error, changed);

    const auto secondMesh = layers[1].result.mesh;
    const VectorStyleCommitToken first = vectorStyleCommitToken(layers[0], styleText, 1);
    ASSERT_TRUE(commitVectorStyle(layers, first, styleText, 1, presented(), error, nullptr)) << error.toStdString();
    EXPECT_EQ(error, QString());
    EXPECT_EQ(layers[0].result.name, QStringLiteral("restyled"));
    EXPECT_EQ(layers[1].result.mesh, secondMesh);
    EXPECT_TRUE(layers[1].result.name.isEmpty());
}

TEST(VectorStyleCommitTest, FailuresBeforeTheLayerIsLookedAtKeepThePreparedStyle)
{
    const struct {
        const char* name;
        std::function<void(VectorPreparedStyle&, VectorImportResult&)> change;
        QString error;
    } cases[] = {
        {"cancelled preparation", [](auto& p, auto&) { p.cancelled = true; }, QString()},
        {"cancelled preparation hides the result's error",
            [](auto& p, auto& r) {
                p.cancelled = true;
                r.error = QStringLiteral("late");
            },
            QString()},
        {"preparation error", [](auto& p, auto&) { p.error = QStringLiteral("Cells failed."); },
            QStringLiteral("Cells failed.")},
        {"the result's error wins over a valid preparation", [](auto&, auto& r) { r.error = QStringLiteral("Bad style."); },
            QStringLiteral("Bad style.")},
        {"no mesh", [](auto&, auto& r) { r.mesh.reset(); }, QStringLiteral("Prepared style mesh is missing.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<VectorLayerState> layers = oneLayer();
        const VectorStyleCommitToken token = vectorStyleCommitToken(layers[0], styleText, 2);
        VectorPreparedStyle prepared = preparedWithMesh();
        VectorImportResult result = presented();
        c.change(prepared, result);
        const auto mesh = result.mesh;
        const long before = mesh.use_count();
        QString error = QStringLiteral("stale");
        EXPECT_FALSE(commitVectorStyle(layers, token, styleText, 2, std::move(result), error, &prepared));
        EXPECT_EQ(error, c.error);
        // The consumed result is gone, the prepared style untouched.
        if (mesh) {
            EXPECT_EQ(mesh.use_count(), before - 1);
        }
        EXPECT_EQ(prepared.meshes.size(), 1u);
        EXPECT_EQ(prepared.drawCache.cells(), 1u);
        EXPECT_EQ(layers[0].result.mesh, token.mesh);
        EXPECT_TRUE(layers[0].cellMeshes.empty());
        EXPECT_EQ(layers[0].drawCache.cells(), 0u);
    }
}

TEST(VectorStyleCommitTest, APreparedStyleIsInstalledWithTheResult)
{
    std::vector<VectorLayerState> layers = oneLayer();
    const VectorStyleCommitToken token = vectorStyleCommitToken(layers[0], styleText, 9);
    VectorPreparedStyle prepared = preparedWithMesh();
    const auto preparedMesh = prepared.meshes.front();
    VectorImportResult result = presented();
    const auto mesh = result.mesh;
    QString error;
    ASSERT_TRUE(commitVectorStyle(layers, token, styleText, 9, std::move(result), error, &prepared))
        << error.toStdString();
    const VectorLayerState& layer = layers[0];
    EXPECT_EQ(layer.result.mesh, mesh);
    EXPECT_EQ(layer.styledMesh, mesh);
    EXPECT_EQ(layer.result.name, QStringLiteral("restyled"));
    ASSERT_EQ(layer.cellMeshes.size(), 1u);
    EXPECT_EQ(layer.cellMeshes.front(), preparedMesh);
    EXPECT_EQ(layer.drawCache.cells(), 1u);
    EXPECT_TRUE(prepared.meshes.empty());
    EXPECT_EQ(layer.committedStyle.lineWidth, 3.5f);
    EXPECT_EQ(layer.committedStyle.pointSize, 9.0f);
    EXPECT_EQ(layer.committedStyle.opacity, 0.5f);

    // The commit replaced the mesh: the old token is stale now.
    EXPECT_FALSE(commitVectorStyle(layers, token, styleText, 9, presented(), error, nullptr));
    EXPECT_EQ(error, changed);
    EXPECT_EQ(layers[0].result.mesh, mesh);
}

TEST(VectorStyleCommitTest, ALayerWithoutStreamCommitsWithoutPreparedStyle)
{
    std::vector<VectorLayerState> layers = oneLayer();
    layers[0].styledMesh = std::make_shared<VectorRenderMesh>();
    layers[0].committedStyle.lineWidth = 7.0f;
    const VectorStyleCommitToken token = vectorStyleCommitToken(layers[0], styleText, 3);
    VectorImportResult result = presented();
    result.presentationPending = true;
    const auto mesh = result.mesh;
    QString error;
    ASSERT_TRUE(commitVectorStyle(layers, token, styleText, 3, std::move(result), error, nullptr))
        << error.toStdString();
    EXPECT_FALSE(layers[0].styledMesh);
    EXPECT_EQ(layers[0].result.mesh, mesh);
    EXPECT_TRUE(layers[0].result.presentationPending);
    EXPECT_EQ(layers[0].committedStyle.lineWidth, 7.0f);
}

TEST(VectorStyleCommitTest, CellStylesArePreparedFromTheResidency)
{
    DrawFixture f;
    const QString left = cellKey(10, 20);
    const QString right = cellKey(11, 20);
    f.admit(left, drawablePage(left, {"1", "2"}));
    f.admit(right, drawablePage(right, {"3"}));
    auto input = [&] {
        VectorCellPresentationJob::Input in;
        in.residency = f.residency;
        in.drawCache = VectorCellDrawCache(drawTestLimit, VectorLabelBudget{}, f.budget);
        in.source = drawView(3, colourStyle("red"));
        in.cells = {left, right};
        in.layerId = QStringLiteral("layer");
        return in;
    };

    const std::atomic<bool> go{false};
    VectorPreparedStyle prepared = prepareVectorCellStyle(input(), go);
    EXPECT_EQ(prepared.error, QString());
    EXPECT_FALSE(prepared.cancelled);
    EXPECT_EQ(prepared.drawCache.cells(), 2u);
    EXPECT_EQ(featureKeys(prepared.meshes), keySet({"1", "2", "3"}));
    for (const auto& mesh : prepared.meshes) {
        EXPECT_EQ(mesh->style.packedColor, packed(255, 0, 0));
    }

    // A cancelled preparation carries the input's cache but builds nothing.
    const std::atomic<bool> stop{true};
    VectorCellPresentationJob::Input seeded = input();
    VectorCellDrawCacheAccess::entries(seeded.drawCache).insert(left, VectorCellDrawCache::Entry{});
    prepared = prepareVectorCellStyle(std::move(seeded), stop);
    EXPECT_TRUE(prepared.cancelled);
    EXPECT_EQ(prepared.error, QString());
    EXPECT_TRUE(prepared.meshes.empty());
    EXPECT_EQ(prepared.drawCache.cells(), 1u);

    // A resident cell without mesh fails the membership.
    VectorImportResult bare = cellPage(cellKey(12, 20), features({"4"}));
    bare.mesh.reset();
    bare.baseMesh.reset();
    f.admit(cellKey(12, 20), bare);
    VectorCellPresentationJob::Input broken = input();
    broken.cells.append(cellKey(12, 20));
    prepared = prepareVectorCellStyle(std::move(broken), go);
    EXPECT_EQ(prepared.error, QStringLiteral("Missing source mesh."));
    EXPECT_FALSE(prepared.cancelled);
    EXPECT_TRUE(prepared.meshes.empty());
}

TEST(VectorStyleCommitTest, RefreshIsNeededWhileContentIsPartialOrDiffers)
{
    const struct {
        const char* name;
        std::function<void(VectorLayerState&)> change;
        bool refresh;
    } cases[] = {
        {"settled", [](auto&) {}, false},
        {"more pages", [](auto& l) { l.result.hasMore = true; }, true},
        {"source only", [](auto& l) { l.result.sourceOnly = true; }, true},
        {"overview", [](auto& l) { l.result.overview = true; }, true},
        {"fewer cells", [](auto& l) { l.result.cellKeys.removeLast(); }, true},
        {"other order", [](auto& l) { l.result.cellKeys = {l.cellViewKeys[1], l.cellViewKeys[0]}; }, true},
        {"no view, no cells",
            [](auto& l) {
                l.result.cellKeys.clear();
                l.cellViewKeys.clear();
            },
            false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VectorLayerState layer = streamedLayer("roads");
        layer.cellViewKeys = {cellKey(1, 1), cellKey(2, 1)};
        layer.result.cellKeys = layer.cellViewKeys;
        c.change(layer);
        EXPECT_EQ(vectorStyleNeedsRefresh(layer), c.refresh);
    }
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
