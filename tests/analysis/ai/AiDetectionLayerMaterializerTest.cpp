#include "analysis/ai/AiDetectionLayerMaterializer.h"

#include "../support/AnalysisTestSupport.h"
#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/layers/layers/GisAttributeDefinition.h"
#include "tests/support/TestNumbers.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <stdexcept>

namespace {

using Vantrel::AI::AiDetection;
using Vantrel::Analysis::AiDetectionLayerMaterializer;
using Vantrel::Analysis::AiDetectionLayerRequest;
using Vantrel::Analysis::AiDetectionLayerResult;
using Vantrel::Core::Shapes::GisShapePolygon;

AiDetection materializerBox(double x0, double y0, double x1, double y1, double score = 0.9, int classIndex = 0,
                            const QString& label = QStringLiteral("car"))
{
    AiDetection d;
    d.minimumX = x0;
    d.minimumY = y0;
    d.maximumX = x1;
    d.maximumY = y1;
    d.score = score;
    d.classIndex = classIndex;
    d.label = label;
    return d;
}

AiDetectionLayerRequest materializerRequest(QList<AiDetection> detections)
{
    AiDetectionLayerRequest request;
    request.detections = std::move(detections);
    request.geoTransform = {0, 1, 0, 0, 0, -1};
    return request;
}

std::string materializerError(const AiDetectionLayerRequest& request)
{
    try {
        AiDetectionLayerMaterializer::materialize(request);
    } catch (const std::invalid_argument& error) {
        return error.what();
    }
    return "no error";
}

TEST(AiDetectionLayerMaterializerTest, EmptyListGivesTheSchemaAndNoIndex)
{
    const AiDetectionLayerResult result = AiDetectionLayerMaterializer::materialize(materializerRequest({}));
    ASSERT_TRUE(result.layer);
    EXPECT_EQ(result.layer->name(), QStringLiteral("detections"));
    EXPECT_TRUE(result.layer->isOpen());
    EXPECT_EQ(result.layer->count(), 0);
    EXPECT_EQ(result.featureCount, 0);
    EXPECT_EQ(result.skippedCount, 0);
    EXPECT_TRUE(result.warnings.isEmpty());
    EXPECT_EQ(static_cast<int>(result.layer->shapeType()), 5);
    EXPECT_TRUE(result.layer->useSpatialIndex());

    const struct {
        const char* name;
        int type;
    } expected[] = {{"class_id", 1},    {"label", 0},       {"score", 2},       {"pixel_min_x", 2},
                    {"pixel_min_y", 2}, {"pixel_max_x", 2}, {"pixel_max_y", 2}};
    const auto& definitions = result.layer->attributeDefinitions();
    ASSERT_EQ(definitions.size(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(definitions[i].name, QLatin1String(expected[i].name));
        EXPECT_EQ(definitions[i].type, expected[i].type) << expected[i].name;
        EXPECT_EQ(definitions[i].length, 0);
        EXPECT_EQ(definitions[i].decimalCount, 0);
    }
}

TEST(AiDetectionLayerMaterializerTest, RefusesBadGeotransformsAndBlankNames)
{
    AiDetectionLayerRequest request = materializerRequest({});
    request.geoTransform.clear();
    EXPECT_EQ(materializerError(request), "A six-value GDAL geotransform is required.");
    request.geoTransform = {0, 1, 0, 0, 0};
    EXPECT_EQ(materializerError(request), "A six-value GDAL geotransform is required.");
    request.geoTransform = {0, 1, 0, Vantrel::Testing::NaN, 0, -1};
    EXPECT_EQ(materializerError(request), "The geotransform contains a non-finite value.");

    request = materializerRequest({materializerBox(1, 1, 2, 2)});
    for (const QString& blank : {QString(), QStringLiteral("   "), QStringLiteral("\t\n")}) {
        request.layerName = blank;
        EXPECT_EQ(materializerError(request), "Detection layer name is required.");
    }
    request.layerName = QStringLiteral("  cars  ");
    EXPECT_EQ(AiDetectionLayerMaterializer::materialize(request).layer->name(), QStringLiteral("  cars  "));
}

TEST(AiDetectionLayerMaterializerTest, FootprintRingAndAttributes)
{
    const AiDetectionLayerResult result =
        AiDetectionLayerMaterializer::materialize(materializerRequest({materializerBox(10, 20, 30, 40, 0.75, 2, QStringLiteral("bus"))}));
    ASSERT_EQ(result.layer->count(), 1);
    EXPECT_EQ(result.featureCount, 1);
    EXPECT_TRUE(result.layer->useSpatialIndex());
    const auto* polygon = dynamic_cast<const GisShapePolygon*>(result.layer->items().first());
    ASSERT_TRUE(polygon);
    EXPECT_EQ(polygon->id(), 1);
    ASSERT_EQ(polygon->parts().size(), 1);
    const GisShapePolygon::Ring& ring = polygon->parts().first();
    const double expected[5][2] = {{10, -20}, {30, -20}, {30, -40}, {10, -40}, {10, -20}};
    ASSERT_EQ(ring.size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(ring[i].x(), expected[i][0]) << i;
        EXPECT_DOUBLE_EQ(ring[i].y(), expected[i][1]) << i;
    }
    const auto& attributes = polygon->attributes();
    EXPECT_EQ(attributes.value(QStringLiteral("class_id")).metaType().id(), QMetaType::Int);
    EXPECT_EQ(attributes.value(QStringLiteral("class_id")).toInt(), 2);
    EXPECT_EQ(attributes.value(QStringLiteral("label")).toString(), QStringLiteral("bus"));
    EXPECT_DOUBLE_EQ(attributes.value(QStringLiteral("score")).toDouble(), 0.75);
    EXPECT_DOUBLE_EQ(attributes.value(QStringLiteral("pixel_min_x")).toDouble(), 10);
    EXPECT_DOUBLE_EQ(attributes.value(QStringLiteral("pixel_min_y")).toDouble(), 20);
    EXPECT_DOUBLE_EQ(attributes.value(QStringLiteral("pixel_max_x")).toDouble(), 30);
    EXPECT_DOUBLE_EQ(attributes.value(QStringLiteral("pixel_max_y")).toDouble(), 40);
}

TEST(AiDetectionLayerMaterializerTest, UnusableBoxesAreCountedInOneWarning)
{
    const double nan = Vantrel::Testing::NaN;
    const double inf = std::numeric_limits<double>::infinity();
    const QList<AiDetection> detections{
        materializerBox(5, 5, 5, 9),         // min x = max x
        materializerBox(1, 1, 4, 4, nan),    // NaN score is kept
        materializerBox(9, 9, 3, 12),        // inverted
        materializerBox(0, 0, 2, 2),
        materializerBox(0, nan, 2, 2),       // not finite
        materializerBox(0, 0, inf, 2),
    };
    const AiDetectionLayerResult result = AiDetectionLayerMaterializer::materialize(materializerRequest(detections));
    EXPECT_EQ(result.featureCount, 2);
    EXPECT_EQ(result.skippedCount, 4);
    EXPECT_EQ(result.featureCount + result.skippedCount, detections.size());
    EXPECT_EQ(result.warnings, QStringList{QStringLiteral("4 invalid detection(s) were skipped.")});
    EXPECT_TRUE(std::isnan(result.layer->items().first()->attributes().value(QStringLiteral("score")).toDouble()));
    EXPECT_EQ(result.layer->items()[1]->id(), 2);

    const AiDetectionLayerResult one =
        AiDetectionLayerMaterializer::materialize(materializerRequest({materializerBox(5, 5, 5, 9)}));
    EXPECT_EQ(one.skippedCount, 1);
    EXPECT_EQ(one.warnings, QStringList{QStringLiteral("1 invalid detection(s) were skipped.")});
}

TEST(AiDetectionLayerMaterializerTest, CoordinateSystemsAndIndexSwitch)
{
    AiDetectionLayerRequest request = materializerRequest({materializerBox(0, 0, 1, 1)});
    request.coordinateSystem = QStringLiteral("EPSG:4326");
    AiDetectionLayerResult result = AiDetectionLayerMaterializer::materialize(request);
    ASSERT_TRUE(result.layer->coordinateSystem());
    EXPECT_EQ(result.layer->coordinateSystem()->epsgCode(), 4326);
    EXPECT_TRUE(result.warnings.isEmpty());

    request.coordinateSystem = QStringLiteral("no such system");
    result = AiDetectionLayerMaterializer::materialize(request);
    EXPECT_EQ(result.layer->coordinateSystem(), nullptr);
    EXPECT_TRUE(result.warnings.isEmpty());

    request.coordinateSystem = QStringLiteral("  ");
    request.buildSpatialIndex = false;
    result = AiDetectionLayerMaterializer::materialize(request);
    EXPECT_EQ(result.layer->coordinateSystem(), nullptr);
    EXPECT_FALSE(result.layer->useSpatialIndex());
}

// The layer written to a GeoPackage through OGR reads back, with ogrinfo, as the same ring
// and attributes; gdaltransform maps the pixel corners to the same map corners.
TEST(AiDetectionLayerMaterializerTest, OgrAndGdalTransformAgree)
{
    AiDetectionLayerRequest request = materializerRequest({materializerBox(10, 20, 30, 40, 0.5, 1, QStringLiteral("truck"))});
    request.geoTransform = {500000, 10, 0, 5200000, 0, -10};
    request.coordinateSystem = QStringLiteral("EPSG:32632");
    const AiDetectionLayerResult result = AiDetectionLayerMaterializer::materialize(request);
    const auto* shape = result.layer->items().first();

    QTemporaryDir dir;
    const QString gpkg = dir.filePath(QStringLiteral("detections.gpkg"));
    GDALAllRegister();
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GPKG"), gpkg.toUtf8().constData(), 0, 0, 0, GDT_Unknown,
                                 nullptr);
    ASSERT_TRUE(ds);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 32632);
    OGRLayerH layer = GDALDatasetCreateLayer(ds, "detections", srs, wkbPolygon, nullptr);
    OSRDestroySpatialReference(srs);
    const OGRFieldType types[] = {OFTString, OFTInteger, OFTReal};
    for (const auto& definition : result.layer->attributeDefinitions()) {
        OGRFieldDefnH field = OGR_Fld_Create(definition.name.toUtf8().constData(), types[definition.type]);
        OGR_L_CreateField(layer, field, TRUE);
        OGR_Fld_Destroy(field);
    }
    OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
    for (auto it = shape->attributes().constBegin(); it != shape->attributes().constEnd(); ++it) {
        const int index = OGR_F_GetFieldIndex(feature, it.key().toUtf8().constData());
        OGR_F_SetFieldString(feature, index, it.value().toString().toUtf8().constData());
    }
    const QByteArray wkb = shape->toWkb();
    OGRGeometryH geometry = nullptr;
    ASSERT_EQ(OGR_G_CreateFromWkb(wkb.constData(), nullptr, &geometry, static_cast<int>(wkb.size())), OGRERR_NONE);
    OGR_F_SetGeometryDirectly(feature, geometry);
    ASSERT_EQ(OGR_L_CreateFeature(layer, feature), OGRERR_NONE);
    OGR_F_Destroy(feature);
    GDALClose(ds);

    const QString info = Vantrel::Analysis::Testing::runTool(
        QStringLiteral("ogrinfo"), {QStringLiteral("-al"), QStringLiteral("-q"), gpkg});
    EXPECT_TRUE(info.contains(QStringLiteral(
        "POLYGON ((500100 5199800,500300 5199800,500300 5199600,500100 5199600,500100 5199800))")))
        << info.toStdString();
    for (const char* line : {"class_id (Integer) = 1", "label (String) = truck", "score (Real) = 0.5",
                             "pixel_min_x (Real) = 10", "pixel_max_y (Real) = 40"})
        EXPECT_TRUE(info.contains(QLatin1String(line))) << line;

    // gdaltransform maps pixel corners of a raster with the same georeferencing.
    const QString tif = dir.filePath(QStringLiteral("grid.tif"));
    Vantrel::Analysis::Testing::runTool(
        QStringLiteral("gdal_create"),
        {QStringLiteral("-q"), QStringLiteral("-outsize"), QStringLiteral("64"), QStringLiteral("64"),
         QStringLiteral("-a_srs"), QStringLiteral("EPSG:32632"), QStringLiteral("-a_ullr"), QStringLiteral("500000"),
         QStringLiteral("5200000"), QStringLiteral("500640"), QStringLiteral("5199360"), tif});
    QProcess transform;
    transform.start(QStringLiteral("gdaltransform"), {QStringLiteral("-output_xy"), tif});
    ASSERT_TRUE(transform.waitForStarted());
    transform.write("10 20\n30 20\n30 40\n10 40\n");
    transform.closeWriteChannel();
    ASSERT_TRUE(transform.waitForFinished());
    const QStringList lines = QString::fromUtf8(transform.readAllStandardOutput()).split(QLatin1Char('\n'),
                                                                                          Qt::SkipEmptyParts);
    const auto& ring = dynamic_cast<const GisShapePolygon*>(shape)->parts().first();
    ASSERT_EQ(lines.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const QStringList xy = lines[i].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        ASSERT_EQ(xy.size(), 2);
        EXPECT_DOUBLE_EQ(xy[0].toDouble(), ring[i].x()) << i;
        EXPECT_DOUBLE_EQ(xy[1].toDouble(), ring[i].y()) << i;
    }
}

} // namespace
