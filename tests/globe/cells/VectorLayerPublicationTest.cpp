// Installing presentation results into a layer, the frame resume decision and
// the meshes published for the renderer, over layers made in code.

#include "globe/cells/VectorBatchPublication.h"
#include "globe/cells/VectorCellStream.h"
#include "globe/cells/VectorLayerPresentation.h"
#include "globe/cells/VectorLayerPublication.h"
#include "globe/cells/VectorLayerState.h"

#include "globe/cells/FrameIntervalStats.h"

#include "CellDrawTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Vantrel3D::GlobeRuntime {
namespace {

using CellDrawTestSupport::drawablePage;
using MeshList = std::vector<std::shared_ptr<const VectorRenderMesh>>;

// A streamed layer showing view "v1" over two cells, with a stream.
VectorLayerState publishingLayer(const QString& id = QStringLiteral("roads"))
{
    VectorLayerState layer;
    layer.viewportStreaming = true;
    layer.layerId = id;
    layer.cellViewKey = QStringLiteral("v1");
    layer.cellViewKeys = {QStringLiteral("a"), QStringLiteral("b")};
    layer.cellStream = std::make_shared<VectorCellStream>();
    layer.result.settings = QJsonObject{{QStringLiteral("autoViewport"), true}};
    return layer;
}

// A layer drawn from one plain mesh of `features` triangles, not yet published.
VectorLayerState meshLayer(const QString& id, int features = 4)
{
    VectorLayerState layer;
    layer.viewportStreaming = true;
    layer.layerId = id;
    VectorImportResult page = drawablePage(QStringLiteral("cell"), {"1", "2", "3", "4"}, 3);
    while (page.mesh->features.size() > features) {
        page.mesh->features.removeLast();
    }
    layer.result.mesh = page.mesh;
    layer.result.featureCount = features;
    return layer;
}

VectorCellPresentationJob::Result presentedResult(const VectorLayerState& layer, const QString& viewKey)
{
    VectorCellPresentationJob::Result result;
    result.layerId = layer.layerId;
    result.viewKey = viewKey;
    result.view.mesh = std::make_shared<VectorRenderMesh>();
    result.view.mesh->style = {3.0f, 5.0f, 0.5f, 0};
    result.meshes = {result.view.mesh};
    return result;
}

TEST(VectorLayerPresentationTest, InputOnlyForTheStreamedCurrentView)
{
    VectorLayerState layer = publishingLayer();
    layer.overviewSize = 6.0f;
    const auto input = vectorLayerPresentationInput(layer, QStringLiteral("v1"), false, true);
    ASSERT_TRUE(input);
    EXPECT_EQ(input->cells, layer.cellViewKeys);
    EXPECT_EQ(input->layerId, QStringLiteral("roads"));
    EXPECT_EQ(input->viewKey, QStringLiteral("v1"));
    EXPECT_EQ(input->overviewSize, 6.0f);
    EXPECT_FALSE(input->transitions);
    EXPECT_TRUE(input->profile);
    layer.cellViewTransition = true;
    EXPECT_TRUE(vectorLayerPresentationInput(layer, QStringLiteral("v1"), false, false)->transitions);

    EXPECT_FALSE(vectorLayerPresentationInput(layer, QStringLiteral("v1"), true, false));
    EXPECT_FALSE(vectorLayerPresentationInput(layer, QStringLiteral("v2"), false, false));
    VectorLayerState manual = publishingLayer();
    manual.result.settings = QJsonObject{{QStringLiteral("autoViewport"), false}};
    EXPECT_FALSE(vectorLayerPresentationInput(manual, QStringLiteral("v1"), false, false));
    VectorLayerState noStream = publishingLayer();
    noStream.cellStream.reset();
    EXPECT_FALSE(vectorLayerPresentationInput(noStream, QStringLiteral("v1"), false, false));
}

TEST(VectorLayerPresentationTest, StaleResultsChangeNothing)
{
    VectorLayerState layer = publishingLayer();
    layer.status = QStringLiteral("before");
    layer.cellStream->setSchedulingPaused(true);
    struct StaleCase {
        const char* layerId;
        const char* resultView;
        const char* callerView;
    };
    for (const StaleCase& c : {StaleCase{"roads", "v2", "v2"}, StaleCase{"roads", "v1", "v2"},
             StaleCase{"rivers", "v1", "v1"}}) {
        VectorCellPresentationJob::Result result = presentedResult(layer, QString::fromLatin1(c.resultView));
        result.layerId = QString::fromLatin1(c.layerId);
        EXPECT_EQ(applyVectorLayerPresentation(layer, std::move(result), QString::fromLatin1(c.callerView)),
            VectorLayerCompletion::Stale);
    }
    EXPECT_EQ(layer.status, QStringLiteral("before"));
    EXPECT_EQ(layer.styledMesh, nullptr);
    EXPECT_TRUE(layer.cellMeshes.empty());
    EXPECT_TRUE(layer.cellStream->schedulingPaused());
}

TEST(VectorLayerPresentationTest, WaitingResultOnlyResumesTheStream)
{
    VectorLayerState layer = publishingLayer();
    layer.status = QStringLiteral("before");
    layer.cellStream->setSchedulingPaused(true);
    VectorCellPresentationJob::Result result = presentedResult(layer, QStringLiteral("v1"));
    result.waiting = true;
    EXPECT_EQ(applyVectorLayerPresentation(layer, std::move(result), QStringLiteral("v1")),
        VectorLayerCompletion::Waiting);
    EXPECT_FALSE(layer.cellStream->schedulingPaused());
    EXPECT_EQ(layer.status, QStringLiteral("before"));
    EXPECT_EQ(layer.styledMesh, nullptr);
    EXPECT_TRUE(layer.loadedViewKey.isEmpty());
}

TEST(VectorLayerPresentationTest, FailuresKeepTheCoverage)
{
    for (const bool explicitCells : {false, true}) {
        VectorLayerState layer = publishingLayer();
        layer.cellViewActive = explicitCells;
        layer.plannedViewKey = QStringLiteral("v1");
        const auto shown = std::make_shared<const VectorRenderMesh>();
        layer.cellMeshes = {shown};
        VectorCellPresentationJob::Result result = presentedResult(layer, QStringLiteral("v1"));
        result.view.mesh.reset();
        EXPECT_EQ(applyVectorLayerPresentation(layer, std::move(result), QStringLiteral("v1")),
            VectorLayerCompletion::Failed);
        EXPECT_EQ(layer.status, QStringLiteral("Prepared vector mesh is missing. Previous coverage retained."));
        EXPECT_EQ(layer.cellMeshes, MeshList{shown});
        EXPECT_EQ(layer.cellViewActive, false);
        EXPECT_EQ(layer.failedCellViewKey, explicitCells ? QStringLiteral("v1") : QString());
        EXPECT_EQ(layer.failedCellViewError, explicitCells ? QStringLiteral("Prepared vector mesh is missing.") : QString());
        EXPECT_EQ(layer.plannedViewKey, explicitCells ? QString() : QStringLiteral("v1"));
    }
    VectorLayerState layer = publishingLayer();
    VectorCellPresentationJob::Result result = presentedResult(layer, QStringLiteral("v1"));
    result.error = QStringLiteral("Cell budget exceeded.");
    EXPECT_EQ(applyVectorLayerPresentation(layer, std::move(result), QStringLiteral("v1")),
        VectorLayerCompletion::Failed);
    EXPECT_EQ(layer.status, QStringLiteral("Cell budget exceeded. Previous coverage retained."));
    EXPECT_EQ(layer.styledMesh, nullptr);
}

TEST(VectorLayerPresentationTest, AppliedResultIsInstalledWithItsStatus)
{
    VectorLayerState layer = publishingLayer();
    VectorCellPresentationJob::Result result = presentedResult(layer, QStringLiteral("v1"));
    result.view.hasMore = true;
    result.view.completedCellKeys = {QStringLiteral("a")};
    const auto mesh = result.view.mesh;
    EXPECT_EQ(applyVectorLayerPresentation(layer, std::move(result), QStringLiteral("v1")),
        VectorLayerCompletion::Applied);
    EXPECT_EQ(layer.status, QStringLiteral("Loading cells: 1 / 2 complete"));
    EXPECT_EQ(layer.styledMesh, mesh);
    EXPECT_EQ(layer.result.mesh, mesh);
    EXPECT_EQ(layer.cellMeshes, MeshList{mesh});
    EXPECT_EQ(layer.committedStyle.lineWidth, 3.0f);
    EXPECT_EQ(layer.committedStyle.pointSize, 5.0f);
    EXPECT_EQ(layer.committedStyle.opacity, 0.5f);
    EXPECT_EQ(layer.loadedViewKey, QStringLiteral("v1"));

    result = presentedResult(layer, QStringLiteral("v1"));
    result.view.recordCount = 1234;
    EXPECT_EQ(applyVectorLayerPresentation(layer, std::move(result), QStringLiteral("v1")),
        VectorLayerCompletion::Applied);
    EXPECT_EQ(layer.status, QStringLiteral("Viewport: 1234 records loaded"));
}

TEST(VectorFrameResumeDecisionTest, WaitsForANewerFrameOfTheSameBatch)
{
    VectorLayerState layer = publishingLayer();
    layer.batchEpoch = 7;
    layer.cellStream->setSchedulingPaused(true);
    const VectorFrameResumeToken token{QStringLiteral("roads"), layer.cellStream->generation(), 40, 7};
    using D = VectorFrameResumeDecision;
    EXPECT_EQ(vectorFrameResumeDecision(&layer, token, {QStringLiteral("v1"), 40, false}), D::Wait);
    EXPECT_EQ(vectorFrameResumeDecision(&layer, token, {QStringLiteral("v1"), 39, false}), D::Wait);
    EXPECT_EQ(vectorFrameResumeDecision(&layer, token, {QStringLiteral("v1"), 41, true}), D::Wait);
    EXPECT_EQ(vectorFrameResumeDecision(&layer, token, {QStringLiteral("v1"), 41, false}), D::Resume);
    EXPECT_EQ(vectorFrameResumeDecision(&layer, token, {QStringLiteral("v2"), 41, false}), D::Drop);
    EXPECT_EQ(vectorFrameResumeDecision(nullptr, token, {QStringLiteral("v1"), 41, false}), D::Drop);

    auto stale = token;
    stale.batchEpoch = 6;
    EXPECT_EQ(vectorFrameResumeDecision(&layer, stale, {QStringLiteral("v1"), 41, false}), D::Drop);
    stale = token;
    stale.streamGeneration += 1;
    EXPECT_EQ(vectorFrameResumeDecision(&layer, stale, {QStringLiteral("v1"), 41, false}), D::Drop);
    stale = token;
    stale.layerId = QStringLiteral("rivers");
    EXPECT_EQ(vectorFrameResumeDecision(&layer, stale, {QStringLiteral("v1"), 41, false}), D::Drop);

    layer.cellStream->setSchedulingPaused(false);
    EXPECT_EQ(vectorFrameResumeDecision(&layer, token, {QStringLiteral("v1"), 41, false}), D::Drop);
    layer.cellStream->setSchedulingPaused(true);
    layer.viewportStreaming = false;
    EXPECT_EQ(vectorFrameResumeDecision(&layer, token, {QStringLiteral("v1"), 41, false}), D::Drop);
}

TEST(VectorLayerPublicationTest, UnchangedLayersPublishTheSameMeshes)
{
    std::vector<VectorLayerState> layers;
    layers.push_back(meshLayer(QStringLiteral("first"), 2));
    layers.push_back(meshLayer(QStringLiteral("second"), 4));
    layers.push_back(meshLayer(QStringLiteral("off")));
    layers.back().viewportStreaming = false;
    FrameIntervalStats stats;
    const MeshList once = prepareVectorLayerPublication(layers, &stats);
    EXPECT_EQ(stats.count, 2u);
    ASSERT_FALSE(once.empty());
    // Last layer first.
    EXPECT_EQ(once.front()->features.size(), 4);
    for (const auto& mesh : once) {
        EXPECT_NE(mesh->features.size(), 0);
    }
    EXPECT_EQ(layers[0].styledMesh, layers[0].result.mesh);
    EXPECT_EQ(layers[0].committedStyle.pointSize, layers[0].result.mesh->style.pointSize);

    const MeshList twice = prepareVectorLayerPublication(layers, &stats);
    EXPECT_EQ(stats.count, 2u);
    EXPECT_EQ(twice, once);

    layers[1].result.mesh->style.lineWidth = 5.0f;
    const MeshList restyled = prepareVectorLayerPublication(layers, &stats);
    EXPECT_EQ(stats.count, 3u);
    EXPECT_EQ(layers[1].committedStyle.lineWidth, 5.0f);
    EXPECT_EQ(prepareVectorLayerPublication(layers, &stats), restyled);
    EXPECT_EQ(stats.count, 3u);
}

TEST(VectorLayerPublicationTest, NanStyleRebuildsOnEveryCall)
{
    for (const int index : {0, 1, 2}) {
        std::vector<VectorLayerState> layers;
        layers.push_back(meshLayer(QStringLiteral("nan")));
        auto& style = layers[0].result.mesh->style;
        (index == 0 ? style.lineWidth : index == 1 ? style.pointSize : style.opacity)
            = std::numeric_limits<float>::quiet_NaN();
        FrameIntervalStats stats;
        for (int call = 1; call <= 3; ++call) {
            EXPECT_FALSE(prepareVectorLayerPublication(layers, &stats).empty());
            EXPECT_EQ(stats.count, std::uint64_t(call));
        }
    }
}

TEST(VectorLayerPublicationTest, FailedRebuildKeepsThePreviousMeshesAndRetries)
{
    std::vector<VectorLayerState> layers;
    layers.push_back(meshLayer(QStringLiteral("bad")));
    const MeshList before = prepareVectorLayerPublication(layers);
    const auto styled = layers[0].styledMesh;

    // A new mesh whose style cannot be applied.
    layers[0].result.mesh = std::make_shared<VectorRenderMesh>(*layers[0].result.mesh);
    layers[0].result.presentationPending = true;
    layers[0].result.style = QJsonObject{{QStringLiteral("baseColor"), QStringLiteral("not a colour")}};
    FrameIntervalStats stats;
    for (int call = 1; call <= 2; ++call) {
        EXPECT_EQ(prepareVectorLayerPublication(layers, &stats), before);
        EXPECT_EQ(layers[0].status, QStringLiteral("Invalid vector color. Previous drawing retained."));
        EXPECT_EQ(layers[0].styledMesh, styled);
        EXPECT_EQ(stats.count, std::uint64_t(call));
    }
}

TEST(VectorLayerPublicationTest, CellLabelsReplaceTheLayerLabelMesh)
{
    std::vector<VectorLayerState> layers;
    layers.push_back(meshLayer(QStringLiteral("labelled")));
    auto labels = std::make_shared<VectorRenderMesh>();
    layers[0].result.labelMesh = labels;
    MeshList published = prepareVectorLayerPublication(layers);
    // No vertices: nothing to publish.
    EXPECT_EQ(std::count(published.begin(), published.end(), labels), 0);

    VectorImportResult withVertices = drawablePage(QStringLiteral("cell"), {"9"}, 3);
    labels->vertices = withVertices.mesh->vertices;
    published = prepareVectorLayerPublication(layers);
    ASSERT_FALSE(published.empty());
    EXPECT_EQ(published.back(), labels);

    // The cells' labels, once the draw cache holds cells.
    auto cellLabels = std::make_shared<const VectorRenderMesh>(*labels);
    VectorCellDrawCache::Entry entry;
    entry.labelMesh = cellLabels;
    VectorCellDrawCacheAccess::entries(layers[0].drawCache).insert(QStringLiteral("c"), entry);
    published = prepareVectorLayerPublication(layers);
    EXPECT_EQ(published.back(), cellLabels);
    EXPECT_EQ(std::count(published.begin(), published.end(), labels), 0);
    EXPECT_EQ(layers[0].result.labelMesh, nullptr);
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
