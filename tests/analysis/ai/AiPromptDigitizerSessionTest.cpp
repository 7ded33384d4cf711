#include "analysis/ai/AiPromptDigitizerSession.h"

#include "../support/AnalysisTestSupport.h"
#include "ai/vision/AiPromptSegmentationEngine.h"
#include "core/foundation/operations/OperationCancellationSource.h"
#include "core/foundation/serialization/GisGeoJsonWriter.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "tests/ai/vision/AiPromptTestRasters.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>
#include <type_traits>

namespace {

using Vantrel::Analysis::AiPromptDigitizerPreview;
using Vantrel::Analysis::AiPromptDigitizerSession;
using Vantrel::Analysis::AiPromptDigitizerState;
using Vantrel::Analysis::AiPromptVectorizationRequest;
using Vantrel::Core::Operations::OperationCancellationSource;
using Vantrel::Core::Operations::OperationCancellationToken;

class AiPromptDigitizerSessionTest : public ::testing::Test {
protected:
    void SetUp() override { Vantrel::AI::AiPromptSegmentationEngine::clearEmbeddingCache(); }
    void TearDown() override { Vantrel::AI::AiPromptSegmentationEngine::clearEmbeddingCache(); }

    AiPromptVectorizationRequest request()
    {
        const QString path = work.filePath(QStringLiteral("landscape.tif"));
        if (!QFile::exists(path))
            EXPECT_TRUE(Vantrel::AI::Testing::writePromptRaster(path, 20, 20, 4, Vantrel::AI::Testing::promptLandscape));
        AiPromptVectorizationRequest r;
        r.rasterPath = path;
        r.layerName = QStringLiteral("digitized");
        return r;
    }

    template <typename Call>
    static std::string digitizerErrorOf(Call call)
    {
        try {
            call();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no error";
    }

    QTemporaryDir work;
};

constexpr const char* kDigitizerImmutable = "An accepted prompt digitizer session is immutable; reset it first.";
constexpr const char* kDigitizerNoPreview = "A preview must be generated before it can be accepted.";

TEST_F(AiPromptDigitizerSessionTest, NewSessionAndRasterPath)
{
    AiPromptDigitizerSession session(request());
    EXPECT_EQ(session.revision(), 0);
    EXPECT_EQ(session.state(), AiPromptDigitizerState::Editing);
    EXPECT_FALSE(session.canUndo());
    EXPECT_FALSE(session.undo());
    EXPECT_EQ(session.revision(), 0);
    EXPECT_EQ(session.request().layerName, QStringLiteral("digitized"));

    AiPromptVectorizationRequest blank;
    blank.rasterPath = QStringLiteral(" \t ");
    EXPECT_EQ(digitizerErrorOf([&] { AiPromptDigitizerSession s(blank); }),
              "A prompt digitizer session requires a raster path.");
    EXPECT_THROW(AiPromptDigitizerSession{AiPromptVectorizationRequest{}}, std::invalid_argument);
    static_assert(!std::is_copy_constructible_v<AiPromptDigitizerSession>);
    static_assert(std::is_nothrow_move_constructible_v<AiPromptDigitizerSession>);
}

TEST_F(AiPromptDigitizerSessionTest, PromptChangesAndUndo)
{
    AiPromptDigitizerSession session(request());
    session.addPoint(3.5, 4.5, false);
    ASSERT_EQ(session.request().points.size(), 1);
    EXPECT_EQ(session.request().points.first().label, 0);
    EXPECT_DOUBLE_EQ(session.request().points.first().x, 3.5);
    EXPECT_EQ(session.revision(), 1);
    EXPECT_TRUE(session.canUndo());
    EXPECT_TRUE(session.undo());
    EXPECT_TRUE(session.request().points.isEmpty());
    EXPECT_FALSE(session.canUndo());
    EXPECT_EQ(session.revision(), 2);

    session.addPoint(1, 2, true);
    EXPECT_EQ(session.request().points.last().label, 1);
    // Corners unchecked, in the order given.
    session.addBox(9, 8, 1, 2);
    const auto& box = session.request().boxes.first();
    EXPECT_EQ((QList<double>{box.minimumX, box.minimumY, box.maximumX, box.maximumY}), (QList<double>{9, 8, 1, 2}));

    session.setText(QStringLiteral("  water \n"));
    EXPECT_EQ(session.request().textPrompt, QStringLiteral("water"));
    session.setText(QStringLiteral("   "));
    EXPECT_TRUE(session.request().textPrompt.isEmpty());
    EXPECT_EQ(session.revision(), 6);
    // The blank text was a change of its own.
    EXPECT_TRUE(session.undo());
    EXPECT_EQ(session.request().textPrompt, QStringLiteral("water"));
    EXPECT_TRUE(session.undo());
    EXPECT_TRUE(session.request().textPrompt.isEmpty());
    EXPECT_EQ(session.request().boxes.size(), 1);
    EXPECT_EQ(session.revision(), 8);
}

TEST_F(AiPromptDigitizerSessionTest, UndoRestoresTheSegmentationButKeepsLayerSettings)
{
    AiPromptDigitizerSession session(request());
    session.addBox(0, 0, 2, 2);
    AiPromptDigitizerSession moved(std::move(session));
    moved.addPoint(5, 5, true);
    EXPECT_TRUE(moved.undo());
    EXPECT_EQ(moved.request().boxes.size(), 1);
    EXPECT_TRUE(moved.request().points.isEmpty());
    EXPECT_EQ(moved.request().layerName, QStringLiteral("digitized"));
    EXPECT_EQ(moved.request().rasterPath, request().rasterPath);
}

TEST_F(AiPromptDigitizerSessionTest, PreviewsReplaceEachOther)
{
    AiPromptDigitizerSession session(request());
    session.addBox(0, 0, 3, 3);
    session.addPoint(15, 15, true);
    Vantrel::Analysis::Testing::ProgressRecorder recorder;
    const AiPromptDigitizerPreview first = session.preview(OperationCancellationToken(), recorder.callback());
    EXPECT_EQ(first.revision, 3);
    EXPECT_EQ(session.revision(), 3);
    EXPECT_EQ(session.state(), AiPromptDigitizerState::Previewed);
    EXPECT_EQ(first.polygonCount, 2);
    EXPECT_EQ(first.promptKinds, (QStringList{QStringLiteral("box"), QStringLiteral("click")}));
    EXPECT_GE(first.confidence, 0.69);
    EXPECT_TRUE(first.warnings.isEmpty());
    EXPECT_EQ(recorder.percents().last(), 100);

    const AiPromptDigitizerPreview second = session.preview(OperationCancellationToken(), {});
    EXPECT_EQ(second.revision, 4);
    EXPECT_EQ(second.polygonCount, 2);
    EXPECT_TRUE(session.canUndo());

    // A failing preview changes nothing.
    OperationCancellationSource cancelled;
    cancelled.cancel();
    EXPECT_EQ(digitizerErrorOf([&] { session.preview(cancelled.token(), {}); }), "Prompt vectorization was cancelled.");
    EXPECT_EQ(session.revision(), 4);
    EXPECT_EQ(session.state(), AiPromptDigitizerState::Previewed);
    EXPECT_TRUE(session.accept());
}

TEST_F(AiPromptDigitizerSessionTest, EmptyPreviewCarriesTheWarning)
{
    AiPromptDigitizerSession session(request());
    session.setText(QStringLiteral("cloud"));
    session.addPoint(0, 0, false);
    const AiPromptDigitizerPreview preview = session.preview(OperationCancellationToken(), {});
    // The roofs are not near the erasing click, so only they are selected.
    EXPECT_EQ(preview.polygonCount, 1);
    session.reset();
    session.addPoint(0, 0, false);
    const AiPromptDigitizerPreview empty = session.preview(OperationCancellationToken(), {});
    EXPECT_EQ(empty.polygonCount, 0);
    EXPECT_EQ(empty.warnings, QStringList{QStringLiteral("The prompts produced an empty mask.")});
    EXPECT_EQ(empty.confidence, 0.0);
}

TEST_F(AiPromptDigitizerSessionTest, StateTableOfPreviewRejectAndUndo)
{
    AiPromptDigitizerSession session(request());
    session.addBox(0, 0, 1, 1); // 1
    session.preview({}, {});    // 2
    session.rejectPreview();    // 3
    EXPECT_EQ(session.state(), AiPromptDigitizerState::Editing);
    EXPECT_EQ(session.revision(), 3);
    EXPECT_EQ(digitizerErrorOf([&] { session.accept(); }), kDigitizerNoPreview);

    session.preview({}, {}); // 4
    session.addPoint(9, 9, true); // 5: discards the preview
    EXPECT_EQ(session.state(), AiPromptDigitizerState::Editing);
    EXPECT_EQ(digitizerErrorOf([&] { session.accept(); }), kDigitizerNoPreview);

    session.preview({}, {}); // 6
    EXPECT_TRUE(session.undo()); // 7: back to the box alone, preview gone
    EXPECT_EQ(session.state(), AiPromptDigitizerState::Editing);
    EXPECT_EQ(session.revision(), 7);
    EXPECT_EQ(digitizerErrorOf([&] { session.accept(); }), kDigitizerNoPreview);
    EXPECT_TRUE(session.request().points.isEmpty());

    // A fresh session has nothing to accept.
    AiPromptDigitizerSession fresh(request());
    EXPECT_EQ(digitizerErrorOf([&] { fresh.accept(); }), kDigitizerNoPreview);
}

TEST_F(AiPromptDigitizerSessionTest, AcceptFreezesUntilReset)
{
    AiPromptDigitizerSession session(request());
    session.setText(QStringLiteral("water"));
    session.preview({}, {});
    const int revision = session.revision();
    std::unique_ptr<Vantrel::Core::Layers::GisLayerVector> layer = session.accept();
    ASSERT_TRUE(layer);
    EXPECT_EQ(session.state(), AiPromptDigitizerState::Accepted);
    EXPECT_EQ(session.revision(), revision);
    EXPECT_TRUE(layer->isEditing());
    EXPECT_EQ(layer->name(), QStringLiteral("digitized"));
    ASSERT_EQ(layer->count(), 1);

    // The host edits at once, with undo.
    const int id = layer->items().first()->id();
    EXPECT_TRUE(layer->deleteShapeEdit(id));
    EXPECT_EQ(layer->count(), 0);
    EXPECT_TRUE(layer->undoEdit());
    EXPECT_EQ(layer->count(), 1);

    EXPECT_EQ(digitizerErrorOf([&] { session.addBox(0, 0, 1, 1); }), kDigitizerImmutable);
    EXPECT_EQ(digitizerErrorOf([&] { session.addPoint(0, 0, true); }), kDigitizerImmutable);
    EXPECT_EQ(digitizerErrorOf([&] { session.setText(QStringLiteral("x")); }), kDigitizerImmutable);
    EXPECT_EQ(digitizerErrorOf([&] { session.preview({}, {}); }), kDigitizerImmutable);
    EXPECT_EQ(digitizerErrorOf([&] { session.rejectPreview(); }), kDigitizerImmutable);
    EXPECT_EQ(digitizerErrorOf([&] { session.accept(); }), kDigitizerNoPreview);
    EXPECT_THROW(session.addBox(0, 0, 1, 1), std::logic_error);
    EXPECT_FALSE(session.canUndo());
    EXPECT_FALSE(session.undo());
    EXPECT_EQ(session.revision(), revision);

    session.reset();
    EXPECT_EQ(session.state(), AiPromptDigitizerState::Editing);
    EXPECT_EQ(session.revision(), revision + 1);
    EXPECT_TRUE(session.request().points.isEmpty());
    EXPECT_TRUE(session.request().boxes.isEmpty());
    EXPECT_TRUE(session.request().textPrompt.isEmpty());
    EXPECT_EQ(session.request().rasterPath, request().rasterPath);
    EXPECT_FALSE(session.canUndo());
    session.addBox(0, 0, 1, 1);
    EXPECT_TRUE(session.canUndo());
}

TEST_F(AiPromptDigitizerSessionTest, AcceptedLayerReadsBackThroughOgr)
{
    AiPromptDigitizerSession session(request());
    session.setText(QStringLiteral("bright roofs"));
    session.addBox(0, 0, 1, 1);
    session.preview({}, {});
    const std::unique_ptr<Vantrel::Core::Layers::GisLayerVector> layer = session.accept();
    ASSERT_TRUE(layer);

    // The layer as GeoJSON, turned into a GeoPackage by ogr2ogr and read back by ogrinfo.
    QJsonArray features;
    for (const auto* shape : layer->items()) {
        const auto* polygon = dynamic_cast<const Vantrel::Core::Shapes::GisShapePolygon*>(shape);
        ASSERT_NE(polygon, nullptr);
        features.append(QJsonObject{
            {QStringLiteral("type"), QStringLiteral("Feature")},
            {QStringLiteral("geometry"), Vantrel::Core::Serialization::GeoJson::GisGeoJsonWriter::writePolygon(*polygon)},
            {QStringLiteral("properties"),
             QJsonObject{{QStringLiteral("prompt_class"), shape->attributes().value(QStringLiteral("prompt_class")).toInt()}}}});
    }
    const QString json = work.filePath(QStringLiteral("accepted.geojson"));
    QFile file(json);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("FeatureCollection")},
                                         {QStringLiteral("features"), features}})
                   .toJson());
    file.close();
    const QString gpkg = work.filePath(QStringLiteral("accepted.gpkg"));
    Vantrel::Analysis::Testing::runTool(QStringLiteral("ogr2ogr"),
                                        {QStringLiteral("-f"), QStringLiteral("GPKG"), QStringLiteral("-a_srs"),
                                         QStringLiteral("EPSG:32632"), QStringLiteral("-nln"), QStringLiteral("accepted"),
                                         gpkg, json});
    const QString info = Vantrel::Analysis::Testing::runTool(
        QStringLiteral("ogrinfo"), {QStringLiteral("-ro"), QStringLiteral("-dialect"), QStringLiteral("SQLite"),
                                    QStringLiteral("-sql"),
                                    QStringLiteral("SELECT COUNT(*) AS n, SUM(ST_Area(geom)) AS area, "
                                                   "MIN(prompt_class) AS lo, MAX(prompt_class) AS hi FROM accepted"),
                                    gpkg});
    // Roof patch 4 x 4 and the box 2 x 2, of 100 m2 pixels.
    EXPECT_TRUE(info.contains(QStringLiteral("n (Integer) = 2"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("area (Real) = 2000"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("lo (Integer) = 1"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("hi (Integer) = 1"))) << info.toStdString();
}

} // namespace
