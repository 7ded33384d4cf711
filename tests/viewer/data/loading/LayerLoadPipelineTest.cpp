#include "viewer/data/loading/LayerLoadPipeline.h"

#include "core/layers/layers/GisLayerVector.h"
#include "formats/gdal/common/CsvCoordinateColumns.h"
#include "formats/gdal/vector/geopackage/GisLayerGPKG.h"
#include "formats/gdal/vector/shapefile/GisLayerSHP.h"
#include "formats/gdal/vector/topojson/GisLayerTopoJSON.h"
#include "formats/gdal/vectorlayer/GdalOpenedDatasetKeep.h"
#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "tests/formats/gdal/support/VectorFixtures.h"
#include "tests/viewer/data/loading/LoadingTestSupport.h"
#include "support/viewer/data/GdalShapefileFeatureSourceTestAccess.h"
#include "viewer/data/GdalShapefileFeatureSource.h"

#include <QColor>
#include <QFile>

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>

#include <optional>
#include <thread>

namespace Vantrel::Viewer::Loading {

// Reaches the pipeline's private report and stage helpers.
struct LayerLoadPipelineTestAccess {
    static void reportProgress(const LayerLoadOptions& options, int percent)
    {
        LayerLoadPipeline::reportProgress(options, percent);
    }
    static void reportStatus(const LayerLoadOptions& options, const QString& text)
    {
        LayerLoadPipeline::reportStatus(options, text);
    }
    static LayerLoadOptions scaled(const LayerLoadOptions& options, int start, int end, const QString& status)
    {
        return LayerLoadPipeline::scaledProgressOptions(options, start, end, status);
    }
};

namespace Tests {
namespace {

using Access = LayerLoadPipelineTestAccess;
using FeatureSources::GdalShapefileFeatureSource;
using Formats::Tests::writeTextFile;

const QString loadingText = QStringLiteral("Layer is loading...");
const QString indexText = QStringLiteral("Spatial Index is preparing...");

class LayerLoadPipelineTest : public Formats::Tests::TemporaryFolderTest {
protected:
    QString squares(const char* name, int count)
    {
        const QString shp = path(QString::fromUtf8(name));
        EXPECT_TRUE(writeSquaresShapefile(shp, count));
        return shp;
    }
};

TEST_F(LayerLoadPipelineTest, ShapefileLoadsWithAReadyFeatureSourceAndStagedProgress)
{
    const QString shp = squares("parcels.shp", 12);
    CallbackLog log;
    LayerLoadOptions options;
    options.progressCallback = log.progress();
    options.statusCallback = log.status();
    QList<FeatureSources::SpatialIndexPreparationState> states;
    options.spatialIndexStateCallback = [&](FeatureSources::SpatialIndexPreparationState state) { states.append(state); };

    const LayerLoadResult result = LayerLoadPipeline::loadFromPath(shp, options);
    ASSERT_TRUE(result.errorMessage.isEmpty()) << result.errorMessage.toStdString();
    EXPECT_FALSE(result.cancelled);
    const auto* layer = dynamic_cast<Formats::Vector::Shapefile::GisLayerSHP*>(result.layer.get());
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->count(), 0); // metadata only: features stay in the file
    EXPECT_FALSE(layer->extent().isEmpty());

    const auto source = std::dynamic_pointer_cast<GdalShapefileFeatureSource>(result.featureSource);
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(source->isOpen());
    EXPECT_TRUE(source->isSpatialIndexReady());
    EXPECT_EQ(source->featureCount(), 12);
    EXPECT_EQ(source->path(), shp);
    ASSERT_FALSE(states.isEmpty());
    EXPECT_EQ(states.last(), FeatureSources::SpatialIndexPreparationState::Ready);

    // Reports of the opening stage stay within 0..70, those of the index
    // stage within 70..100, and a final 100 closes the load.
    ASSERT_FALSE(log.reports.isEmpty());
    QString stage;
    bool sawIndexStage = false;
    for (const CallbackLog::Report& report : log.reports) {
        if (!report.isProgress) {
            EXPECT_TRUE(report.status == loadingText || report.status == indexText) << report.status.toStdString();
            if (stage == indexText) {
                EXPECT_EQ(report.status, indexText) << "no opening report after the index stage began";
            }
            stage = report.status;
            sawIndexStage = sawIndexStage || stage == indexText;
            continue;
        }
        ASSERT_FALSE(stage.isEmpty()) << "progress before the first status";
        const int low = stage == loadingText ? 0 : 70;
        const int high = stage == loadingText ? 70 : 100;
        EXPECT_GE(report.percent, low);
        EXPECT_LE(report.percent, high);
    }
    EXPECT_TRUE(sawIndexStage);
    EXPECT_EQ(log.statusTexts().first(), loadingText);
    ASSERT_TRUE(log.reports.last().isProgress);
    EXPECT_EQ(log.reports.last().percent, 100);
}

TEST_F(LayerLoadPipelineTest, EmptyCallbacksLoadSilently)
{
    const LayerLoadResult result = LayerLoadPipeline::loadFromPath(squares("quiet.shp", 3), LayerLoadOptions());
    EXPECT_TRUE(result.errorMessage.isEmpty()) << result.errorMessage.toStdString();
    EXPECT_NE(result.layer, nullptr);
    EXPECT_NE(result.featureSource, nullptr);
}

TEST_F(LayerLoadPipelineTest, CancellationFromTheStartConstructsNothing)
{
    CallbackLog log;
    int polls = 0;
    LayerLoadOptions options;
    options.progressCallback = log.progress();
    options.statusCallback = log.status();
    options.cancellationCallback = [&] {
        ++polls;
        return true;
    };
    // Neither an existing file nor an unsupported path gets past the first poll.
    for (const QString& target : {squares("never.shp", 2), path(QStringLiteral("never.unknown"))}) {
        const LayerLoadResult result = LayerLoadPipeline::loadFromPath(target, options);
        EXPECT_TRUE(result.cancelled);
        EXPECT_EQ(result.layer, nullptr);
        EXPECT_EQ(result.featureSource, nullptr);
        EXPECT_TRUE(result.errorMessage.isEmpty());
    }
    EXPECT_EQ(polls, 2);
    EXPECT_TRUE(log.reports.isEmpty());
}

TEST_F(LayerLoadPipelineTest, FailuresBecomeMessages)
{
    ASSERT_TRUE(writeTextFile(path(QStringLiteral("broken.shp")), "not a shapefile"));
    ASSERT_TRUE(writeTextFile(path(QStringLiteral("broken.tif")), "not a tiff"));
    const struct {
        QString path;
        int sourceLayerIndex;
        QString expectedPrefix;
    } cases[] = {
        {path(QStringLiteral("notes.txt")), -1, QStringLiteral("Unsupported layer format.")},
        {path(QStringLiteral("image.tif")), 0, QStringLiteral("Source-layer selection is not supported by this format.")},
        {path(QStringLiteral("drawing.dxf")), 2,
         QStringLiteral("Source-layer selection is not supported by this format.")},
        {path(QStringLiteral("broken.shp")), -1, QStringLiteral("Cannot open vector metadata with GDAL: ")},
        {path(QStringLiteral("broken.tif")), -1, QStringLiteral("Cannot open raster with GDAL: ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        LayerLoadOptions options;
        options.sourceLayerIndex = c.sourceLayerIndex;
        const LayerLoadResult result = LayerLoadPipeline::loadFromPath(c.path, options);
        EXPECT_FALSE(result.cancelled);
        EXPECT_TRUE(result.errorMessage.startsWith(c.expectedPrefix)) << result.errorMessage.toStdString();
        EXPECT_EQ(result.featureSource, nullptr);
        if (c.sourceLayerIndex >= 0 || c.expectedPrefix.startsWith(QStringLiteral("Unsupported"))) {
            EXPECT_EQ(result.layer, nullptr);
        } else {
            EXPECT_NE(result.layer, nullptr) << "a layer that failed to open stays in the result";
        }
    }
}

TEST_F(LayerLoadPipelineTest, SourceLayerSelectionReachesGdalVectorLayers)
{
    const QString shp = squares("selected.shp", 4);
    for (const int index : {0, -1, -7}) {
        SCOPED_TRACE(index);
        LayerLoadOptions options;
        options.sourceLayerIndex = index;
        const LayerLoadResult result = LayerLoadPipeline::loadFromPath(shp, options);
        ASSERT_TRUE(result.errorMessage.isEmpty()) << result.errorMessage.toStdString();
        const auto* layer = dynamic_cast<Formats::Common::Gdal::GisLayerGdalVector*>(result.layer.get());
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->sourceLayerIndex(), index >= 0 ? index : -1);
        EXPECT_EQ(result.featureSource->featureCount(), 4);
    }
}

TEST_F(LayerLoadPipelineTest, OptionsReachTheLayer)
{
    LayerLoadOptions options;
    options.applyDefaultStyle = true;
    options.defaultStyle.setLineColor(QStringLiteral("#123456"));
    options.spatialIndexType = Core::Spatial::SpatialIndexType::QuadTree;
    options.useSpatialIndex = false;
    const LayerLoadResult result = LayerLoadPipeline::loadFromPath(squares("styled.shp", 2), options);
    ASSERT_NE(result.layer, nullptr) << result.errorMessage.toStdString();
    EXPECT_EQ(QColor(result.layer->style().lineColor()), QColor(QStringLiteral("#123456")));
    const auto* vector = dynamic_cast<Core::Layers::GisLayerVector*>(result.layer.get());
    EXPECT_EQ(vector->spatialIndexType(), Core::Spatial::SpatialIndexType::QuadTree);
    EXPECT_FALSE(vector->useSpatialIndex());
    EXPECT_NE(result.featureSource, nullptr);

    // Without the style flag the layer keeps its own style.
    options.applyDefaultStyle = false;
    const LayerLoadResult plain = LayerLoadPipeline::loadFromPath(squares("plain.shp", 2), options);
    ASSERT_NE(plain.layer, nullptr);
    EXPECT_NE(QColor(plain.layer->style().lineColor()), QColor(QStringLiteral("#123456")));
}

TEST_F(LayerLoadPipelineTest, WithoutFeatureSourceTheOpeningStageSpansTheWholeRange)
{
    CallbackLog log;
    LayerLoadOptions options;
    options.buildFeatureSource = false;
    options.progressCallback = log.progress();
    options.statusCallback = log.status();
    const LayerLoadResult result = LayerLoadPipeline::loadFromPath(squares("nosource.shp", 5), options);
    ASSERT_TRUE(result.errorMessage.isEmpty()) << result.errorMessage.toStdString();
    EXPECT_NE(result.layer, nullptr);
    EXPECT_EQ(result.featureSource, nullptr);
    EXPECT_EQ(log.statusTexts(), QStringList{loadingText});
    EXPECT_EQ(log.progressValues().last(), 100);
}

// Two squares in one TopoJSON object; `shift` moves the second one.
QByteArray topoSquares(int shift)
{
    return QByteArrayLiteral(R"({"type":"Topology","objects":{"squares":{"type":"GeometryCollection",)"
                             R"("geometries":[{"type":"Polygon","arcs":[[0]]},{"type":"Polygon","arcs":[[1]]}]}},)"
                             R"("arcs":[[[0,0],[1,0],[1,1],[0,1],[0,0]],)")
        + QByteArray("[[") + QByteArray::number(5 + shift) + ",5],[" + QByteArray::number(6 + shift) + ",5],["
        + QByteArray::number(6 + shift) + ",6],[" + QByteArray::number(5 + shift) + ",6],["
        + QByteArray::number(5 + shift) + ",5]]]}";
}

TEST_F(LayerLoadPipelineTest, TopoJsonIsParsedOnceForTheLayerAndItsFeatureSource)
{
    using Access = FeatureSources::GdalShapefileFeatureSourceTestAccess;
    const QString topo = path(QStringLiteral("squares.topojson"));
    ASSERT_TRUE(writeTextFile(topo, topoSquares(0)));

    // The source reads through the very dataset the layer's open parsed.
    {
        Formats::Vector::TopoJson::GisLayerTopoJSON layer(topo);
        layer.openMetadataOnly({});
        const std::shared_ptr<GDALDataset> parsed = layer.takeOpenedDataset();
        ASSERT_NE(parsed, nullptr);
        EXPECT_EQ(layer.takeOpenedDataset(), nullptr) << "handed over once";
        GdalShapefileFeatureSource source(topo, Core::Spatial::SpatialIndexType::RTree, true, {}, {}, {}, -1);
        source.setOpenedDataset(parsed);
        ASSERT_TRUE(source.open());
        EXPECT_EQ(Access::datasetForCurrentThread(source), parsed.get());
        EXPECT_EQ(source.featureCount(), 2);
        EXPECT_THROW(source.setOpenedDataset(parsed), std::logic_error);
        EXPECT_THROW(source.setOpenedFeatureCount(2), std::logic_error);
    }

    // Through the pipeline the source takes it; without a source the layer
    // keeps it until asked, closed, or the file changes.
    LayerLoadOptions options;
    const LayerLoadResult loaded = LayerLoadPipeline::loadFromPath(topo, options);
    ASSERT_TRUE(loaded.errorMessage.isEmpty()) << loaded.errorMessage.toStdString();
    const auto* loadedLayer = dynamic_cast<Formats::Common::Gdal::GisLayerGdalVector*>(loaded.layer.get());
    ASSERT_NE(loadedLayer, nullptr);
    EXPECT_EQ(loadedLayer->takeOpenedDataset(), nullptr);
    EXPECT_EQ(loaded.featureSource->featureCount(), 2);

    options.buildFeatureSource = false;
    const LayerLoadResult closed = LayerLoadPipeline::loadFromPath(topo, options);
    ASSERT_NE(closed.layer, nullptr);
    closed.layer->close();
    EXPECT_EQ(dynamic_cast<Formats::Common::Gdal::GisLayerGdalVector&>(*closed.layer).takeOpenedDataset(), nullptr);

    // So is the count it read, which the source takes instead of counting again.
    const LayerLoadResult changed = LayerLoadPipeline::loadFromPath(topo, options);
    ASSERT_NE(changed.layer, nullptr);
    const auto& changedLayer = dynamic_cast<Formats::Common::Gdal::GisLayerGdalVector&>(*changed.layer);
    EXPECT_EQ(changedLayer.openedFeatureCount(), std::optional<int>(2));
    ASSERT_TRUE(writeTextFile(topo, topoSquares(10)));
    EXPECT_EQ(changedLayer.takeOpenedDataset(), nullptr);
    EXPECT_EQ(changedLayer.openedFeatureCount(), std::nullopt);

    // Formats GDAL reads piecemeal keep nothing.
    const LayerLoadResult shapefile = LayerLoadPipeline::loadFromPath(squares("kept.shp", 2), options);
    ASSERT_NE(shapefile.layer, nullptr);
    EXPECT_EQ(dynamic_cast<Formats::Common::Gdal::GisLayerGdalVector&>(*shapefile.layer).takeOpenedDataset(), nullptr);
}

// A Shapefile is opened once when a feature source follows: the layer's
// metadata open keeps its dataset only under a keep on its own thread, and
// the source reads the same features through it as through its own open.
TEST_F(LayerLoadPipelineTest, ShapefileIsOpenedOnceForTheLayerAndItsFeatureSource)
{
    using Access = FeatureSources::GdalShapefileFeatureSourceTestAccess;
    using Formats::Common::Gdal::GdalOpenedDatasetKeep;
    const QString shp = squares("once.shp", 5);
    const Core::Shapes::GisExtent everything(-1e9, -1e9, 1e9, 1e9);
    GdalShapefileFeatureSource fresh(shp, Core::Spatial::SpatialIndexType::RTree, true, {}, {}, {}, -1);
    ASSERT_TRUE(fresh.open());
    const QList<int> ids = fresh.query(everything);
    ASSERT_EQ(ids.size(), 5);

    Formats::Vector::Shapefile::GisLayerSHP layer(shp);
    {
        GdalOpenedDatasetKeep keep;
        {
            GdalOpenedDatasetKeep nested;
        }
        EXPECT_TRUE(GdalOpenedDatasetKeep::active());
        bool elsewhere = true;
        std::thread([&] { elsewhere = GdalOpenedDatasetKeep::active(); }).join();
        EXPECT_FALSE(elsewhere);
        layer.openMetadataOnly({});
    }
    EXPECT_FALSE(GdalOpenedDatasetKeep::active());
    const std::shared_ptr<GDALDataset> opened = layer.takeOpenedDataset();
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(layer.takeOpenedDataset(), nullptr);
    layer.openMetadataOnly({});
    EXPECT_EQ(layer.takeOpenedDataset(), nullptr) << "kept only under a keep";

    // Both reads below build their table and index through the kept dataset.
    const QString cache = path(QStringLiteral("once.pgidx"));
    ASSERT_TRUE(QFile::remove(cache));
    GdalShapefileFeatureSource source(shp, Core::Spatial::SpatialIndexType::RTree, true, {}, {}, {}, -1);
    source.setOpenedDataset(opened);
    ASSERT_TRUE(source.open());
    EXPECT_EQ(Access::datasetForCurrentThread(source), opened.get());

    ASSERT_TRUE(QFile::remove(cache));
    const LayerLoadResult loaded = LayerLoadPipeline::loadFromPath(shp, LayerLoadOptions());
    ASSERT_TRUE(loaded.errorMessage.isEmpty()) << loaded.errorMessage.toStdString();
    EXPECT_EQ(dynamic_cast<Formats::Common::Gdal::GisLayerGdalVector&>(*loaded.layer).takeOpenedDataset(), nullptr);
    const auto* piped = dynamic_cast<const GdalShapefileFeatureSource*>(loaded.featureSource.get());
    ASSERT_NE(piped, nullptr);
    for (const GdalShapefileFeatureSource* reader : {static_cast<const GdalShapefileFeatureSource*>(&source), piped}) {
        ASSERT_EQ(reader->query(everything), ids);
        for (int id : ids) {
            FeatureSources::GisFeatureGeometry expected, actual;
            ASSERT_TRUE(fresh.readGeometry(id, expected));
            ASSERT_TRUE(reader->readGeometry(id, actual));
            ASSERT_EQ(actual.points.size(), expected.points.size());
            for (qsizetype i = 0; i < actual.points.size(); ++i) {
                EXPECT_EQ(actual.points[i].x(), expected.points[i].x());
                EXPECT_EQ(actual.points[i].y(), expected.points[i].y());
            }
            EXPECT_EQ(actual.partStarts, expected.partStarts);
        }
    }
}

// GDAL finds a GeoPackage view's extent only by a pass over its geometries:
// a metadata open followed by a source leaves it to the source, which reads
// them anyway (or asks GDAL where it reads no rows). Every view and the table
// end with OGR's own extent; an open without a source still computes it.
TEST_F(LayerLoadPipelineTest, GeoPackageViewsTakeTheirExtentFromTheirSource)
{
    using Formats::Common::Gdal::GdalOpenedDatasetKeep;
    QList<GIntBig> fids;
    for (GIntBig fid = 1; fid <= 200; ++fid)
        fids.append(fid);
    const QString file = path(QStringLiteral("views.gpkg"));
    ASSERT_TRUE(Formats::Tests::createDataset(file, QStringLiteral("GPKG"), {Formats::Tests::numberedPoints(fids)})
                && Formats::Tests::addPointViews(file));
    QList<QByteArray> names = {"points"};
    for (const auto& view : Formats::Tests::pointViews())
        names.append(view.name);
    for (const QByteArray& name : names) {
        SCOPED_TRACE(name.constData());
        const int index = Formats::Tests::layerIndexOf(file, name);
        OGREnvelope expected;
        {
            GDALDatasetUniquePtr dataset(GDALDataset::Open(file.toUtf8().constData(), GDAL_OF_VECTOR));
            ASSERT_TRUE(dataset && index >= 0);
            ASSERT_EQ(dataset->GetLayer(index)->GetExtent(&expected, TRUE), OGRERR_NONE);
        }
        const bool view = name != "points";
        Formats::Vector::GeoPackage::GisLayerGPKG alone(file);
        alone.setSourceLayerIndex(index);
        alone.openMetadataOnly({});
        EXPECT_FALSE(alone.extentLeftToReader());
        EXPECT_FALSE(alone.extent().isEmpty());
        {
            GdalOpenedDatasetKeep keep;
            alone.openMetadataOnly({});
        }
        EXPECT_EQ(alone.extentLeftToReader(), view);
        EXPECT_EQ(alone.extent().isEmpty(), view);

        LayerLoadOptions options;
        options.sourceLayerIndex = index;
        const LayerLoadResult loaded = LayerLoadPipeline::loadFromPath(file, options);
        ASSERT_TRUE(loaded.errorMessage.isEmpty()) << loaded.errorMessage.toStdString();
        const auto& layer = dynamic_cast<const Formats::Common::Gdal::GisLayerGdalVector&>(*loaded.layer);
        EXPECT_FALSE(layer.extentLeftToReader());
        const Core::Shapes::GisExtent extent = layer.extent();
        EXPECT_NEAR(extent.xMin(), expected.MinX, 1e-6);
        EXPECT_NEAR(extent.yMin(), expected.MinY, 1e-6);
        EXPECT_NEAR(extent.xMax(), expected.MaxX, 1e-6);
        EXPECT_NEAR(extent.yMax(), expected.MaxY, 1e-6);
        EXPECT_EQ(loaded.featureSource->featureCount(), 200);
    }
}

// A CSV file whose columns none of the names GDAL reads coordinates from
// names is told those names; one whose coordinate columns are blank is not.
TEST_F(LayerLoadPipelineTest, VectorWithoutDrawableGeometryFails)
{
    const QString nothing = QStringLiteral("Vector dataset contains no drawable geometry.");
    const struct {
        const char* name;
        const char* text;
        QString error;
    } cases[] = {
        {"nogeometry.geojson",
         R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"a":1},"geometry":null}]})",
         nothing},
        {"latlng.csv", "name,lat,lng\na,45.5,7.25\n", Formats::Common::Gdal::CsvCoordinateColumns::missingText()},
        {"blank.csv", "name,lon,lat\na,,\n", nothing},
    };
    for (const auto& c : cases) {
        const QString file = path(QString::fromLatin1(c.name));
        ASSERT_TRUE(writeTextFile(file, c.text));
        for (const bool buildSource : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (buildSource ? " with source" : " without source"));
            LayerLoadOptions options;
            options.buildFeatureSource = buildSource;
            const LayerLoadResult result = LayerLoadPipeline::loadFromPath(file, options);
            EXPECT_EQ(result.errorMessage, c.error);
            EXPECT_EQ(result.layer, nullptr);
            EXPECT_EQ(result.featureSource, nullptr);
            EXPECT_FALSE(result.cancelled);
        }
    }
}

TEST_F(LayerLoadPipelineTest, DxfNeverGetsAFeatureSource)
{
    const QString dxf = path(QStringLiteral("plan.dxf"));
    Formats::Tests::FixtureLayer layer;
    layer.name = QStringLiteral("entities");
    layer.geometryType = wkbLineString;
    layer.features = {{QStringLiteral("LINESTRING (0 0, 10 10)"), {}}};
    ASSERT_TRUE(Formats::Tests::createDataset(dxf, QStringLiteral("DXF"), {layer}));

    CallbackLog log;
    LayerLoadOptions options;
    options.progressCallback = log.progress();
    options.statusCallback = log.status();
    const LayerLoadResult result = LayerLoadPipeline::loadFromPath(dxf, options);
    ASSERT_TRUE(result.errorMessage.isEmpty()) << result.errorMessage.toStdString();
    ASSERT_NE(result.layer, nullptr);
    EXPECT_EQ(result.featureSource, nullptr);
    EXPECT_EQ(log.statusTexts(), QStringList{loadingText});
    EXPECT_EQ(log.progressValues(), (QList<int>{100, 100}));
    EXPECT_EQ(LayerLoadPipeline::createFeatureSourceForLayer(*result.layer, options), nullptr);
}

TEST_F(LayerLoadPipelineTest, CancellationWhileTheFeatureSourceOpens)
{
    bool cancel = false;
    LayerLoadOptions options;
    options.statusCallback = [&](const QString& text) { cancel = cancel || text == indexText; };
    options.cancellationCallback = [&] { return cancel; };
    const LayerLoadResult result = LayerLoadPipeline::loadFromPath(squares("cancelled.shp", 6), options);
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.errorMessage.isEmpty()) << result.errorMessage.toStdString();
    EXPECT_NE(result.layer, nullptr);
    EXPECT_EQ(result.featureSource, nullptr);
}

// Cancelled between the layer's open and its source's: the dataset kept for
// the source is let go with the load.
TEST_F(LayerLoadPipelineTest, CancellationBeforeTheFeatureSourceKeepsNoDataset)
{
    bool cancel = false;
    LayerLoadOptions options;
    options.progressCallback = [&](int value) { cancel = cancel || value >= 70; };
    options.cancellationCallback = [&] { return cancel; };
    const LayerLoadResult result = LayerLoadPipeline::loadFromPath(squares("let-go.shp", 3), options);
    EXPECT_TRUE(result.cancelled);
    ASSERT_NE(result.layer, nullptr);
    EXPECT_EQ(result.featureSource, nullptr);
    EXPECT_EQ(dynamic_cast<Formats::Common::Gdal::GisLayerGdalVector&>(*result.layer).takeOpenedDataset(), nullptr);
}

TEST_F(LayerLoadPipelineTest, ExceptionDuringACancelledOpenIsACancellation)
{
    ASSERT_TRUE(writeTextFile(path(QStringLiteral("bad.tif")), "not a tiff"));
    bool cancel = false;
    LayerLoadOptions options;
    // The raster open reports 0 before it fails; cancel right there.
    options.progressCallback = [&](int) { cancel = true; };
    options.cancellationCallback = [&] { return cancel; };
    const LayerLoadResult result = LayerLoadPipeline::loadFromPath(path(QStringLiteral("bad.tif")), options);
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.errorMessage.isEmpty()) << result.errorMessage.toStdString();
}

TEST_F(LayerLoadPipelineTest, FeatureSourceFailureThrows)
{
    const QString shp = squares("vanishing.shp", 2);
    auto layer = LayerLoadPipeline::createLayerForPath(shp);
    ASSERT_NE(layer, nullptr);
    LayerLoadPipeline::openLayer(*layer, LayerLoadOptions());
    ASSERT_TRUE(QFile::remove(shp));
    EXPECT_EQ(Formats::Tests::errorOf([&] { LayerLoadPipeline::createFeatureSourceForLayer(*layer, LayerLoadOptions()); }),
              QStringLiteral("GDAL feature source could not be prepared."));

    // Cancelled instead: no source and no exception.
    LayerLoadOptions cancelled;
    cancelled.cancellationCallback = [] { return true; };
    EXPECT_EQ(LayerLoadPipeline::createFeatureSourceForLayer(*layer, cancelled), nullptr);
}

TEST_F(LayerLoadPipelineTest, ForwardsTheRegistry)
{
    EXPECT_EQ(LayerLoadPipeline::formatNameForPath(QStringLiteral("a.GPKG")), QStringLiteral("GeoPackage"));
    EXPECT_TRUE(LayerLoadPipeline::isSupportedPath(QStringLiteral("a.fgb")));
    EXPECT_FALSE(LayerLoadPipeline::isSupportedPath(QStringLiteral("a.txt")));
    EXPECT_EQ(LayerLoadPipeline::createLayerForPath(QStringLiteral("a.txt")), nullptr);
}

TEST(LayerLoadPipelineReports, ProgressIsClampedAndPollsCancellation)
{
    CallbackLog log;
    bool cancel = false;
    LayerLoadOptions options;
    options.progressCallback = log.progress();
    options.statusCallback = log.status();
    options.cancellationCallback = [&] { return cancel; };
    Access::reportProgress(options, -5);
    Access::reportProgress(options, 150);
    Access::reportProgress(options, 42);
    Access::reportStatus(options, QStringLiteral("text"));
    cancel = true;
    Access::reportProgress(options, 60);
    Access::reportStatus(options, QStringLiteral("dropped"));
    EXPECT_EQ(log.progressValues(), (QList<int>{0, 100, 42}));
    EXPECT_EQ(log.statusTexts(), QStringList{QStringLiteral("text")});
}

TEST(LayerLoadPipelineReports, StageOptionsMapProgressAndReplaceStatus)
{
    CallbackLog log;
    LayerLoadOptions options;
    options.progressCallback = log.progress();
    options.statusCallback = log.status();
    int polls = 0;
    options.cancellationCallback = [&] { return ++polls > 100; };

    const LayerLoadOptions opening = Access::scaled(options, 0, 70, loadingText);
    const LayerLoadOptions index = Access::scaled(options, 70, 100, indexText);
    const struct {
        const LayerLoadOptions* stage;
        int inner;
        int expected;
    } cases[] = {
        {&opening, 1, 0}, {&opening, 50, 35}, {&opening, 100, 70}, {&opening, -20, 0},
        {&index, 0, 70},  {&index, 50, 85},   {&index, 250, 100},
    };
    for (const auto& c : cases) {
        log.reports.clear();
        c.stage->progressCallback(c.inner);
        EXPECT_EQ(log.progressValues(), QList<int>{c.expected}) << c.inner;
    }

    // Stages nest: the second half of the opening stage is 35..70.
    const LayerLoadOptions nested = Access::scaled(opening, 50, 100, QString());
    log.reports.clear();
    nested.progressCallback(0);
    nested.progressCallback(100);
    nested.statusCallback(QStringLiteral("inner text"));
    EXPECT_EQ(log.progressValues(), (QList<int>{35, 70}));
    EXPECT_EQ(log.statusTexts(), QStringList{loadingText});

    // The stage's callbacks do not poll; the cancellation callback is carried over.
    EXPECT_EQ(polls, 0);
    ASSERT_TRUE(static_cast<bool>(nested.cancellationCallback));
    nested.cancellationCallback();
    EXPECT_EQ(polls, 1);

    // Empty callbacks stay silent.
    const LayerLoadOptions silent = Access::scaled(LayerLoadOptions(), 0, 50, loadingText);
    silent.progressCallback(10);
    silent.statusCallback(QStringLiteral("x"));
    EXPECT_FALSE(static_cast<bool>(silent.cancellationCallback));
}

TEST_F(LayerLoadPipelineTest, VectorFilesKeepTheirOwnCoordinateSystem)
{
    struct Case {
        const char* file;
        const char* driver;
        int epsg;       // written into the file; 0: none
        int expected;   // the loaded layer's code
    };
    const Case cases[] = {
        {"mercator.gpkg", "GPKG", 3857, 3857},
        {"utm.gpkg", "GPKG", 32633, 32633},
        {"mercator.fgb", "FlatGeobuf", 3857, 3857},
        {"utm.fgb", "FlatGeobuf", 32633, 32633},
        {"mercator.gml", "GML", 3857, 3857},
        {"utm.gml", "GML", 32633, 32633},
        {"mercator.sqlite", "SQLite", 3857, 3857},
        {"utm.sqlite", "SQLite", 32633, 32633},
        {"plain.geojson", "GeoJSON", 0, 4326},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString file = path(QString::fromUtf8(c.file));
        Formats::Tests::FixtureLayer layer;
        layer.name = QStringLiteral("pts");
        layer.geometryType = wkbPoint;
        layer.epsg = c.epsg;
        layer.fields = {{QStringLiteral("name"), OFTString}};
        layer.features = {{QStringLiteral("POINT (500000 4649776)"), {QStringLiteral("a")}},
                          {QStringLiteral("POINT (510000 4659776)"), {QStringLiteral("b")}}};
        if (c.epsg == 0)
            layer.features = {{QStringLiteral("POINT (10 45)"), {QStringLiteral("a")}}};
        ASSERT_TRUE(Formats::Tests::createDataset(file, QString::fromUtf8(c.driver), {layer}));

        const LayerLoadResult result = LayerLoadPipeline::loadFromPath(file, LayerLoadOptions());
        ASSERT_NE(result.layer, nullptr) << result.errorMessage.toStdString();
        ASSERT_NE(result.layer->coordinateSystem(), nullptr);
        EXPECT_EQ(result.layer->coordinateSystem()->epsgCode(), c.expected);
        if (c.epsg != 0)
            EXPECT_FALSE(result.layer->coordinateSystem()->isGeographic());
    }

    // A saved copy keeps the system.
    const LayerLoadResult loaded = LayerLoadPipeline::loadFromPath(path(QStringLiteral("utm.gpkg")), LayerLoadOptions());
    auto* vector = dynamic_cast<Formats::Vector::GeoPackage::GisLayerGPKG*>(loaded.layer.get());
    ASSERT_NE(vector, nullptr);
    const QString copy = path(QStringLiteral("copy.gpkg"));
    vector->saveAs(copy);
    EXPECT_EQ(Formats::Tests::readBack(copy).srsAuthorityCode, QStringLiteral("EPSG:32633"));
}

} // namespace
} // namespace Tests
} // namespace Vantrel::Viewer::Loading
