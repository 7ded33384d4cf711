// Classifying imports of small GeoPackages and shapefiles, and the layer
// states prepared from the usable ones.

#include "globe/cells/VectorSourceLayerPreparation.h"

#include "globe/cells/VectorCellStream.h"
#include "globe/vector/VectorImport.h"

#include "tests/globe/vector/VectorImportFixtures.h"

#include <QColor>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <vector>

namespace Vantrel3D::GlobeRuntime {
namespace {

using Colour = std::array<std::uint8_t, 3>;

class VectorSourceLayerPreparationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = new QTemporaryDir;
        ASSERT_TRUE(VectorImportFixtures::writeSmallSources(s_folder->path()));
    }

    static void TearDownTestSuite()
    {
        delete s_folder;
        s_folder = nullptr;
    }

    static QString file(const char* name) { return s_folder->filePath(QString::fromUtf8(name)); }

    static VectorImportResult import(const QString& path, int layer, bool cancelled = false,
        const QJsonObject& settings = {})
    {
        const std::atomic<bool> cancel{cancelled};
        return importVector(path, layer, QString(), cancel, settings, nullptr, nullptr, nullptr, nullptr);
    }

    static std::vector<Colour> colours(const VectorRenderMesh& mesh)
    {
        std::vector<Colour> out;
        for (std::uint64_t i = 0; i < mesh.vertices.vertexCount; ++i) {
            out.push_back(mesh.vertices.vertexAt(i).color);
        }
        return out;
    }

    static inline QTemporaryDir* s_folder = nullptr;
};

TEST_F(VectorSourceLayerPreparationTest, OutcomesOfImportsFollowTheirFlagsInOrder)
{
    const struct {
        const char* name;
        VectorImportResult result;
        bool cancelled;
        VectorSourceOutcome expected;
    } cases[] = {
        {"cancelled import", import(file("points.gpkg"), 0, true), true, VectorSourceOutcome::Cancelled},
        {"cancelled import seen as a failure", import(file("points.gpkg"), 0, true), false,
            VectorSourceOutcome::Failed},
        {"missing file", import(file("absent.gpkg"), 0), false, VectorSourceOutcome::Failed},
        {"several layers, none chosen", import(file("two.gpkg"), -1), false,
            VectorSourceOutcome::LayerChoiceRequired},
        {"no coordinate system", import(file("bare.shp"), 0), false, VectorSourceOutcome::CoordinateSystemRequired},
        {"whole layer", import(file("two.gpkg"), 1), false, VectorSourceOutcome::Ready},
        {"registered source", import(file("points.gpkg"), 0, false, {{QStringLiteral("autoViewport"), true}}),
            false, VectorSourceOutcome::Ready},
        {"ready but cancelled", import(file("points.gpkg"), 0), true, VectorSourceOutcome::Cancelled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vectorSourceOutcome(c.result, c.cancelled), c.expected);
        // Preparation knows nothing of the host's cancel flag: it takes what
        // the result itself says.
        const bool ready = vectorSourceOutcome(c.result, false) == VectorSourceOutcome::Ready;
        EXPECT_EQ(prepareVectorSourceLayer(c.result, 0, QString(), QColor(Qt::red)).has_value(), ready);
    }
}

TEST_F(VectorSourceLayerPreparationTest, EarlierFlagsWinOverLaterOnes)
{
    const auto withMesh = [] {
        VectorImportResult result;
        result.mesh = std::make_shared<VectorRenderMesh>();
        return result;
    };
    VectorImportResult budget = withMesh();
    budget.budgetExceeded = true;
    budget.error = QStringLiteral("The selected area exceeds 250,000 records.");
    budget.layerNames = {QStringLiteral("a"), QStringLiteral("b")};
    VectorImportResult failed = withMesh();
    failed.error = QStringLiteral("File not found.");
    failed.layerNames = {QStringLiteral("a")};
    VectorImportResult listing = withMesh();
    listing.layerNames = {QStringLiteral("a"), QStringLiteral("b")};
    listing.coordinateSystemRequired = true;
    VectorImportResult crs = withMesh();
    crs.coordinateSystemRequired = true;
    VectorImportResult empty;

    EXPECT_EQ(vectorSourceOutcome(budget, true), VectorSourceOutcome::Cancelled);
    EXPECT_EQ(vectorSourceOutcome(budget, false), VectorSourceOutcome::BudgetExceeded);
    EXPECT_EQ(vectorSourceOutcome(failed, false), VectorSourceOutcome::Failed);
    EXPECT_EQ(vectorSourceOutcome(listing, false), VectorSourceOutcome::LayerChoiceRequired);
    EXPECT_EQ(vectorSourceOutcome(crs, false), VectorSourceOutcome::CoordinateSystemRequired);
    EXPECT_EQ(vectorSourceOutcome(empty, false), VectorSourceOutcome::NoGeometry);
    EXPECT_EQ(vectorSourceOutcome(withMesh(), false), VectorSourceOutcome::Ready);
    EXPECT_FALSE(prepareVectorSourceLayer(std::move(empty), 0, QString(), QColor(Qt::red)));
    EXPECT_FALSE(prepareVectorSourceLayer(withMesh(), 0, QString(), QColor()));
    EXPECT_FALSE(prepareVectorSourceLayer(withMesh(), 0, QString(), QColor(QStringLiteral("not a colour"))));
}

TEST_F(VectorSourceLayerPreparationTest, TheLayerRecoloursItsOwnCopyOfTheMesh)
{
    VectorImportResult imported = import(file("two.gpkg"), 1);
    ASSERT_EQ(vectorSourceOutcome(imported, false), VectorSourceOutcome::Ready) << imported.error.toStdString();
    const std::shared_ptr<VectorRenderMesh> drawn = imported.mesh; // a renderer still drawing the import
    ASSERT_EQ(imported.baseMesh, drawn);
    ASSERT_GT(drawn->vertices.vertexCount, 0u);
    const std::vector<Colour> before = colours(*drawn);

    std::optional<VectorLayerState> layer
        = prepareVectorSourceLayer(std::move(imported), 1, QStringLiteral("EPSG:4326"), QColor(0x33, 0x66, 0x99));
    ASSERT_TRUE(layer);
    const VectorRenderMesh& own = *layer->result.mesh;
    EXPECT_NE(layer->result.mesh, drawn);
    EXPECT_EQ(layer->result.baseMesh, layer->result.mesh);
    EXPECT_EQ(colours(*drawn), before);
    EXPECT_EQ(colours(own), std::vector<Colour>(drawn->vertices.vertexCount, Colour{0x33, 0x66, 0x99}));
    EXPECT_EQ(own.features.size(), drawn->features.size());
    // A whole import keeps its style: the colour is in the vertices.
    EXPECT_FALSE(layer->result.style.contains(QStringLiteral("baseColor")));

    // The prepared layer's fields.
    EXPECT_TRUE(layer->viewportStreaming);
    EXPECT_EQ(layer->sourceLayerIndex, 1);
    EXPECT_EQ(layer->sourceCrs, QStringLiteral("EPSG:4326"));
    EXPECT_EQ(layer->result.name, QStringLiteral("two \u00B7 second"));
    EXPECT_EQ(layer->overviewSize, 8.0f);
    EXPECT_TRUE(layer->layerId.startsWith(QLatin1Char('{')));
    EXPECT_FALSE(QUuid::fromString(layer->layerId).isNull());
    EXPECT_TRUE(layer->status.isEmpty());
    EXPECT_FALSE(layer->cellStream);
    EXPECT_FALSE(layer->styledMesh);
    EXPECT_TRUE(layer->cellMeshes.empty());
    EXPECT_EQ(layer->committedStyle.lineWidth, 0.0f);
    EXPECT_EQ(layer->committedStyle.pointSize, 0.0f);
    EXPECT_EQ(layer->committedStyle.opacity, 0.0f);
    EXPECT_EQ(layer->drawCache.cells(), 0u);
    EXPECT_TRUE(layer->reservedText.isEmpty());
    EXPECT_TRUE(layer->reservedObject.isEmpty());
    EXPECT_EQ(layer->batchPageCount + layer->batchBytes + layer->batchEpoch, 0u);

    // Moving the state into another optional keeps the mesh and identity.
    const QString id = layer->layerId;
    const VectorRenderMesh* mesh = layer->result.mesh.get();
    std::optional<VectorLayerState> moved(std::move(*layer));
    EXPECT_EQ(moved->layerId, id);
    EXPECT_EQ(moved->result.mesh.get(), mesh);
}

TEST_F(VectorSourceLayerPreparationTest, SourceOnlyLayersCarryTheColourInTheirStyle)
{
    VectorImportResult registered = import(file("points.gpkg"), 0, false, {{QStringLiteral("autoViewport"), true}});
    ASSERT_TRUE(registered.sourceOnly) << registered.error.toStdString();
    std::optional<VectorLayerState> layer
        = prepareVectorSourceLayer(std::move(registered), 0, QString(), QColor(QStringLiteral("#A0b1C2")));
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->result.style.value(QStringLiteral("baseColor")).toString(), QStringLiteral("#a0b1c2"));
    EXPECT_TRUE(layer->result.session);
}

TEST_F(VectorSourceLayerPreparationTest, OnlyTheSameBaseMeshFollowsTheCopy)
{
    VectorImportResult result = import(file("points.gpkg"), 0);
    ASSERT_TRUE(result.mesh) << result.error.toStdString();
    const auto base = std::make_shared<VectorRenderMesh>(*result.mesh);
    result.baseMesh = base;
    std::optional<VectorLayerState> layer = prepareVectorSourceLayer(result, 0, QString(), QColor(Qt::white));
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->result.baseMesh, base);
    EXPECT_NE(layer->result.mesh, result.mesh);
    EXPECT_NE(colours(*base)[0], (Colour{255, 255, 255}));

    // Equal results give distinct layers.
    std::optional<VectorLayerState> again = prepareVectorSourceLayer(result, 0, QString(), QColor(Qt::white));
    ASSERT_TRUE(again);
    EXPECT_NE(again->layerId, layer->layerId);
    EXPECT_NE(again->result.mesh, layer->result.mesh);
}

TEST(VectorLayerStateTest, ANewStateHoldsNoLayerYet)
{
    const VectorLayerState state;
    EXPECT_FALSE(state.viewportStreaming);
    EXPECT_EQ(state.sourceLayerIndex, -1);
    EXPECT_EQ(state.overviewSize, 8.0f);
    EXPECT_TRUE(state.layerId.isEmpty());
    EXPECT_FALSE(state.cellViewActive);
    EXPECT_FALSE(state.cellViewTransition);
    EXPECT_TRUE(state.loadedOverviewBounds.isEmpty());
    EXPECT_FALSE(state.result.mesh);
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
