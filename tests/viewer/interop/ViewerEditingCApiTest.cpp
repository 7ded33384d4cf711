// The editing and routing C functions where the set-up needs the widget
// itself: a selection, an in-memory layer, a raster layer, a broken save.
#include "viewer/interop/VantrelViewer.h"

#include "../widget/WidgetTestSupport.h"
#include "../widget/edit/EditTestSupport.h"
#include "../widget/interaction/InteractionTestSupport.h"
#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/layers/layers/GisLayerVector.h"
#include "viewer/widget/GisViewer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Vantrel::Viewer::Tests {
namespace {

using Core::Shapes::GisShapePoint;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::wstring wide(const QString& text)
{
    return text.toStdWString();
}

class ViewerEditingCApiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QString shp;
        ASSERT_TRUE(makeParcels(m_dir.path(), m_gpkg, shp));
        m_viewer = static_cast<GisViewer*>(VantrelViewer_Create(400, 300));
        ASSERT_NE(m_viewer, nullptr);
    }

    void TearDown() override { VantrelViewer_Destroy(m_viewer); }

    void loadParcels()
    {
        ASSERT_TRUE(VantrelViewer_AddLayerFile(m_viewer, wide(m_gpkg).c_str()));
        ASSERT_TRUE(VantrelViewer_BeginEditLayer(m_viewer, 0));
    }

    void select(double x, double y)
    {
        const auto hits = m_viewer->hitTestFeatures(GisShapePoint(x, y), 0.5);
        ASSERT_EQ(hits.size(), 1);
        m_viewer->setSelectedFeature(hits.first());
    }

    QString wktOf(const QString& name) const
    {
        for (const StoredFeature& feature : readFeatures(m_gpkg)) {
            if (feature.fields.value(QStringLiteral("name")).toString() == name)
                return feature.wkt;
        }
        return QString();
    }

    QTemporaryDir m_dir;
    QString m_gpkg;
    GisViewer* m_viewer = nullptr;
};

TEST_F(ViewerEditingCApiTest, VertexFunctionsWorkOnTheFirstSelectedFeature)
{
    loadParcels();
    EXPECT_FALSE(VantrelViewer_CanEditSelectedFeatures(m_viewer));
    EXPECT_FALSE(VantrelViewer_InsertSelectedFeatureVertexInEditLayer(m_viewer, 0, 1, 5, 0));
    select(5, 5);
    EXPECT_TRUE(VantrelViewer_CanEditSelectedFeatures(m_viewer));
    EXPECT_EQ(VantrelViewer_CanMoveSelectedFeatures(m_viewer), VantrelViewer_CanEditSelectedFeatures(m_viewer));
    EXPECT_EQ(VantrelViewer_CanEditSelectedVertices(m_viewer), m_viewer->canEditSelectedVertices());

    const struct {
        double x;
        double y;
    } bad[] = {{kNaN, 0}, {5, kNaN}, {kInf, 0}, {5, -kInf}};
    for (const auto& point : bad)
        EXPECT_FALSE(VantrelViewer_InsertSelectedFeatureVertexInEditLayer(m_viewer, 0, 1, point.x, point.y));
    EXPECT_FALSE(VantrelViewer_IsLayerDirty(m_viewer, 0));

    EXPECT_TRUE(VantrelViewer_InsertSelectedFeatureVertexInEditLayer(m_viewer, 0, 1, 5, 0));
    EXPECT_TRUE(VantrelViewer_IsLayerDirty(m_viewer, 0));
    EXPECT_FALSE(VantrelViewer_DeleteSelectedFeatureVertexInEditLayer(m_viewer, 3, 0));
    EXPECT_TRUE(VantrelViewer_DeleteSelectedFeatureVertexInEditLayer(m_viewer, 0, 3));
    ASSERT_TRUE(VantrelViewer_CommitEditLayer(m_viewer, 0));
    EXPECT_EQ(wktOf(QStringLiteral("a")), QStringLiteral("MULTIPOLYGON (((0 0,5 0,10 0,0 10,0 0)))"));
}

TEST_F(ViewerEditingCApiTest, MovingRefusesNonFiniteOffsetsAndKeepsTheFileFinite)
{
    loadParcels();
    select(25, 5);
    const struct {
        double dx;
        double dy;
    } bad[] = {{kNaN, 1}, {1, kNaN}, {kInf, 1}, {1, -kInf}, {kNaN, kNaN}};
    for (const auto& offset : bad)
        EXPECT_FALSE(VantrelViewer_MoveSelectedFeaturesInEditLayer(m_viewer, offset.dx, offset.dy));
    EXPECT_FALSE(VantrelViewer_CanUndoEditLayer(m_viewer, 0));
    EXPECT_TRUE(VantrelViewer_MoveSelectedFeaturesInEditLayer(m_viewer, 1, 2));
    ASSERT_TRUE(VantrelViewer_CommitEditLayer(m_viewer, 0));
    EXPECT_EQ(wktOf(QStringLiteral("b")), QStringLiteral("MULTIPOLYGON (((21 2,31 2,31 12,21 12,21 2)))"));
}

TEST_F(ViewerEditingCApiTest, DeletesTheSelectedFeatures)
{
    loadParcels();
    EXPECT_FALSE(VantrelViewer_DeleteSelectedFeaturesFromEditLayer(m_viewer));
    select(5, 5);
    EXPECT_TRUE(VantrelViewer_DeleteSelectedFeaturesFromEditLayer(m_viewer));
    EXPECT_TRUE(VantrelViewer_UndoEditLayer(m_viewer, 0));
    EXPECT_TRUE(VantrelViewer_RedoEditLayer(m_viewer, 0));
    ASSERT_TRUE(VantrelViewer_CommitEditLayer(m_viewer, 0));
    const QList<StoredFeature> features = readFeatures(m_gpkg);
    ASSERT_EQ(features.size(), 1);
    EXPECT_EQ(features.first().fields.value(QStringLiteral("name")).toString(), QStringLiteral("b"));
}

class ShapefileExportTest : public ViewerEditingCApiTest {
protected:
    Core::Layers::GisLayerVector* addMemoryLayer()
    {
        auto layer = memoryLayer(QStringLiteral("memory"), {square(0, 0, 10)});
        layer->setCoordinateSystem(Core::CoordinateSystems::CoordinateSystemFactory::fromEpsg(3857));
        Core::Layers::GisLayerVector* raw = layer.get();
        m_viewer->addLayer(std::move(layer));
        return raw;
    }

    QString m_target = m_dir.filePath(QStringLiteral("out/memory.shp"));
};

TEST_F(ShapefileExportTest, SavingAgainWritesTheNewContentNotTheOld)
{
    Core::Layers::GisLayerVector* layer = addMemoryLayer();
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("out")));
    ASSERT_TRUE(VantrelViewer_SaveLayerAsShapefile(m_viewer, 0, wide(m_target).c_str()));
    QList<StoredFeature> features = readFeatures(m_target);
    ASSERT_EQ(features.size(), 1);
    EXPECT_EQ(features.first().fields.value(QStringLiteral("name")).toString(), QStringLiteral("s1"));
    QFile prj(m_dir.filePath(QStringLiteral("out/memory.prj")));
    ASSERT_TRUE(prj.open(QIODevice::ReadOnly));
    const QByteArray text = prj.readAll();
    EXPECT_TRUE(text.contains("Mercator")) << "the layer's own coordinate system: " << text.constData();
    prj.close();

    Core::Shapes::GisShapePolygon second;
    second.parts().append(square(20, 0, 10));
    second.attributes().insert(QStringLiteral("name"), QStringLiteral("s2"));
    ASSERT_TRUE(layer->addShape(second));
    ASSERT_TRUE(VantrelViewer_SaveLayerAsShapefile(m_viewer, 0, wide(m_target).c_str()));
    features = readFeatures(m_target);
    ASSERT_EQ(features.size(), 2);
    EXPECT_EQ(features.at(1).fields.value(QStringLiteral("name")).toString(), QStringLiteral("s2"));
}

TEST_F(ShapefileExportTest, AFailedSaveOverAnOlderFileAnswersFalse)
{
    Core::Layers::GisLayerVector* layer = addMemoryLayer();
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("out")));
    ASSERT_TRUE(VantrelViewer_SaveLayerAsShapefile(m_viewer, 0, wide(m_target).c_str()));
    Core::Shapes::GisShapePolygon second;
    second.parts().append(square(20, 0, 10));
    ASSERT_TRUE(layer->addShape(second));
    // The writer's scratch file cannot be made: the save fails, the old file stays.
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("out/memory.__vantrel_edit_tmp.shp/blocked")));
    EXPECT_FALSE(VantrelViewer_SaveLayerAsShapefile(m_viewer, 0, wide(m_target).c_str()));
    EXPECT_EQ(readFeatures(m_target).size(), 1);
}

TEST_F(ShapefileExportTest, OnlyVectorLayersAndRealPathsAreSaved)
{
    WidgetFixtures fixtures;
    ASSERT_TRUE(makeFixtures(m_dir.path(), fixtures));
    ASSERT_TRUE(VantrelViewer_AddLayerFile(m_viewer, wide(fixtures.worldTiff).c_str()));
    EXPECT_FALSE(VantrelViewer_SaveLayerAsShapefile(m_viewer, 0, wide(m_dir.filePath(QStringLiteral("raster.shp"))).c_str()));
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("raster.shp"))));
    EXPECT_FALSE(VantrelViewer_SaveLayerAsShapefile(m_viewer, 0, L" \t "));

    // A shapefile layer saved over itself unchanged is already saved; a copy is written.
    ASSERT_TRUE(VantrelViewer_AddLayerFile(m_viewer, wide(fixtures.roadsShp).c_str()));
    EXPECT_TRUE(VantrelViewer_SaveLayerAsShapefile(m_viewer, 0, wide(fixtures.roadsShp).c_str()));
    const QString copy = m_dir.filePath(QStringLiteral("copy.shp"));
    EXPECT_TRUE(VantrelViewer_SaveLayerAsShapefile(m_viewer, 0, wide(copy).c_str()));
    EXPECT_EQ(readFeatures(copy).size(), readFeatures(fixtures.roadsShp).size());
}

TEST_F(ViewerEditingCApiTest, AGeoPackageLayerIsExportedWithItsFileFeaturesAndPendingEdits)
{
    loadParcels();
    const double ring[] = {40, 0, 50, 0, 50, 10};
    ASSERT_TRUE(VantrelViewer_AddPolygonToEditLayerWithAttributes(m_viewer, 0, ring, 3, L"{\"name\":\"c\"}"));
    select(5, 5);
    ASSERT_TRUE(VantrelViewer_DeleteSelectedFeaturesFromEditLayer(m_viewer));
    const QString target = m_dir.filePath(QStringLiteral("parcels-copy.shp"));
    ASSERT_TRUE(VantrelViewer_SaveLayerAsShapefile(m_viewer, 0, wide(target).c_str()));
    QStringList names;
    for (const StoredFeature& feature : readFeatures(target))
        names.append(feature.fields.value(QStringLiteral("name")).toString());
    EXPECT_EQ(names, (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(readFeatures(m_gpkg).size(), 2) << "the source file is untouched";
    EXPECT_TRUE(VantrelViewer_IsLayerEditing(m_viewer, 0));
}

TEST_F(ViewerEditingCApiTest, ARouteSearchThatFindsNothingCostsInfinity)
{
    // Two streets that never meet.
    const QString geoJson = m_dir.filePath(QStringLiteral("apart.geojson"));
    QFile file(geoJson);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"type":"FeatureCollection","features":[
        {"type":"Feature","properties":{"SPEED":36},"geometry":{"type":"LineString","coordinates":[[0,0],[100,0]]}},
        {"type":"Feature","properties":{"SPEED":36},"geometry":{"type":"LineString","coordinates":[[0,500],[100,500]]}}]})");
    file.close();
    const QString gpkg = m_dir.filePath(QStringLiteral("apart.gpkg"));
    ASSERT_TRUE(runGdalTool(QStringLiteral("ogr2ogr"), {QStringLiteral("-f"), QStringLiteral("GPKG"), gpkg, geoJson,
                                                        QStringLiteral("-a_srs"), QStringLiteral("EPSG:32632")}));
    ASSERT_TRUE(VantrelViewer_AddLayerFile(m_viewer, wide(gpkg).c_str()));
    ASSERT_TRUE(VantrelViewer_BuildRoutingGraphForLayer(m_viewer, 0, 0, true, nullptr, nullptr, nullptr, 0));

    VantrelViewerRouteSummary summary{};
    EXPECT_FALSE(VantrelViewer_AddShortestRouteLayerBetweenPoints(m_viewer, 10, 1, 90, 499, 0, 5, 0, nullptr, false,
                                                                  &summary));
    EXPECT_EQ(summary.succeeded, 0);
    EXPECT_NEAR(summary.startSnapDistance, 1.0, 1e-9);
    EXPECT_NEAR(summary.endSnapDistance, 1.0, 1e-9);
    EXPECT_TRUE(std::isinf(summary.cost));
    EXPECT_EQ(summary.routeLayerIndex, -1);
    EXPECT_EQ(m_viewer->layerCount(), 1);

    // Route names: null and empty are "Route", spaces stay as given.
    const struct {
        const wchar_t* name;
        QString expected;
    } names[] = {{nullptr, QStringLiteral("Route")}, {L"", QStringLiteral("Route")}, {L"  ", QStringLiteral("  ")},
                 {L"Home", QStringLiteral("Home")}};
    for (const auto& row : names) {
        ASSERT_TRUE(VantrelViewer_AddShortestRouteLayerBetweenPoints(m_viewer, 10, 1, 90, 1, 0, 5, 0, row.name, false,
                                                                     nullptr));
        EXPECT_EQ(m_viewer->mapLayerAt(0)->name(), row.expected);
    }
}

TEST(ViewerEditSketchCApiTest, AMouseSketchIsSeenAndCancelled)
{
    ShownViewer shown;
    shown.addEmptyLayer(Core::Shapes::GisShapeType::Polyline, true);
    void* handle = &shown.viewer;
    ASSERT_TRUE(VantrelViewer_SetActiveEditLayerIndex(handle, 0));
    shown.viewer.setActiveTool(GisViewerTool::AddPolyline);
    EXPECT_FALSE(VantrelViewer_HasActiveEditSketch(handle));
    shown.click(ShownViewer::pixel(10, 10));
    EXPECT_TRUE(VantrelViewer_HasActiveEditSketch(handle));
    VantrelViewer_CancelEditSketch(handle);
    EXPECT_FALSE(VantrelViewer_HasActiveEditSketch(handle));
    EXPECT_EQ(shown.viewer.layerAt(0)->count(), 0);
}

} // namespace
} // namespace Vantrel::Viewer::Tests
