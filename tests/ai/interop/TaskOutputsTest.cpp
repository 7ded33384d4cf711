#include "ai/interop/Task.h"
#include "ai/interop/TaskOutputs.h"
#include "ai/runtime/AiRasterInferenceExecutor.h"

#include "support/ai/interop/DynamicWorldTestFixture.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_api.h>

#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Vantrel::AI;

namespace {

AiRasterInferenceResult taskOutputsGrid(int width, int height, const std::vector<std::int32_t>& values = {})
{
    AiRasterInferenceResult grid;
    grid.width = width;
    grid.height = height;
    grid.bandCount = 1;
    grid.dataType = AiTensorDataType::Int32;
    grid.geoTransform = {500000.0, 10.0, 0.0, 5200000.0, 0.0, -10.0};
    grid.projectionWkt = QString::fromUtf8(Vantrel::AI::Testing::dynamicWorldTestWkt(32632));
    std::vector<std::int32_t> data = values;
    data.resize(static_cast<size_t>(width) * height, 0);
    grid.data = QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size() * 4));
    return grid;
}

// Rows of characters: '.' is 0, a digit its value, '-' is -1.
std::vector<std::int32_t> taskOutputsLabels(const std::vector<std::string>& rows)
{
    std::vector<std::int32_t> values;
    for (const std::string& row : rows) {
        for (const char c : row)
            values.push_back(c == '.' ? 0 : c == '-' ? -1 : c - '0');
    }
    return values;
}

std::string taskOutputsError(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

const TaskCheck kTaskOutputsNoCheck = [] {};
const TaskClassPalette kTaskOutputsPalette{{10, 20, 30}, {40, 50, 60}, {0x1ff, -1, 256}};

struct TaskOutputsLayer
{
    std::string name;
    std::vector<std::string> fields;
    std::vector<OGRFieldType> types;
    // (first field's value, area) of every feature.
    std::vector<std::pair<std::int64_t, double>> features;
    std::vector<std::string> classNames;
};

TaskOutputsLayer taskOutputsReadLayer(const QString& path)
{
    TaskOutputsLayer read;
    GDALDatasetH ds = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    if (!ds)
        return read;
    OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
    read.name = OGR_L_GetName(layer);
    OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
    for (int i = 0; i < OGR_FD_GetFieldCount(definition); ++i) {
        read.fields.emplace_back(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(definition, i)));
        read.types.push_back(OGR_Fld_GetType(OGR_FD_GetFieldDefn(definition, i)));
    }
    OGRFeatureH feature = nullptr;
    while ((feature = OGR_L_GetNextFeature(layer))) {
        read.features.emplace_back(OGR_F_GetFieldAsInteger64(feature, 0), OGR_G_Area(OGR_F_GetGeometryRef(feature)));
        if (read.fields.size() > 1)
            read.classNames.emplace_back(OGR_F_GetFieldAsString(feature, 1));
        OGR_F_Destroy(feature);
    }
    GDALClose(ds);
    return read;
}

class TaskOutputsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GDALAllRegister();
        ASSERT_TRUE(dir.isValid());
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    std::int64_t label(const AiRasterInferenceResult& grid, const QString& output, const char* className = nullptr,
                       int filter = -1, TaskCheck check = kTaskOutputsNoCheck)
    {
        return polygonizeLabelRaster(grid, grid.data, output, task, std::move(check), "instance_id",
                                     "building_predictions", className, filter);
    }

    QTemporaryDir dir;
    Task task;
};

} // namespace

TEST_F(TaskOutputsTest, ZeroLabelsGiveAnEmptyLayer)
{
    const AiRasterInferenceResult grid = taskOutputsGrid(6, 4);
    EXPECT_EQ(label(grid, path("plain.gpkg")), 0);
    TaskOutputsLayer read = taskOutputsReadLayer(path("plain.gpkg"));
    EXPECT_EQ(read.name, "building_predictions");
    EXPECT_EQ(read.fields, std::vector<std::string>{"instance_id"});
    EXPECT_EQ(read.types, std::vector<OGRFieldType>{OFTInteger64});
    EXPECT_TRUE(read.features.empty());

    EXPECT_EQ(label(grid, path("named.gpkg"), "Water / flood"), 0);
    read = taskOutputsReadLayer(path("named.gpkg"));
    EXPECT_EQ(read.fields, (std::vector<std::string>{"instance_id", "class_name"}));
    EXPECT_EQ(read.types, (std::vector<OGRFieldType>{OFTInteger64, OFTString}));
    // The stage is set before polygonising, also when nothing is found.
    EXPECT_EQ(task.percent, 90);
    EXPECT_EQ(task.message, QStringLiteral("Creating polygons"));
}

TEST_F(TaskOutputsTest, BlobsAreFourConnected)
{
    // Two blobs of id 7, and 3 touching 7 only at a corner; one 5 touching a 5 at a corner.
    const AiRasterInferenceResult grid = taskOutputsGrid(8, 5, taskOutputsLabels({"77....77",
                                                                                 "77....77",
                                                                                 "..3.....",
                                                                                 "......5.",
                                                                                 ".....5.."}));
    EXPECT_EQ(label(grid, path("blobs.gpkg"), "Field interior"), 5);
    const TaskOutputsLayer read = taskOutputsReadLayer(path("blobs.gpkg"));
    std::map<std::int64_t, std::vector<double>> areas;
    for (const auto& [id, area] : read.features)
        areas[id].push_back(area);
    EXPECT_EQ(areas[7], (std::vector<double>{400.0, 400.0}));
    EXPECT_EQ(areas[3], std::vector<double>{100.0});
    EXPECT_EQ(areas[5], (std::vector<double>{100.0, 100.0}));
    EXPECT_EQ(read.classNames, std::vector<std::string>(5, "Field interior"));
}

TEST_F(TaskOutputsTest, LabelFilter)
{
    const AiRasterInferenceResult grid = taskOutputsGrid(7, 1, taskOutputsLabels({"1.2.1.3"}));
    struct Case
    {
        int filter;
        std::int64_t polygons;
        std::vector<std::int64_t> ids;
    };
    const Case cases[] = {{1, 2, {1, 1}}, {2, 1, {2}}, {-1, 4, {1, 1, 2, 3}}, {-5, 4, {1, 1, 2, 3}}, {4, 0, {}}};
    int n = 0;
    for (const Case& c : cases) {
        const QString output = path("filter") + QString::number(n++) + QStringLiteral(".gpkg");
        EXPECT_EQ(label(grid, output, nullptr, c.filter), c.polygons) << c.filter;
        std::vector<std::int64_t> ids;
        for (const auto& feature : taskOutputsReadLayer(output).features)
            ids.push_back(feature.first);
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.ids) << c.filter;
    }
}

TEST_F(TaskOutputsTest, LabelRasterFailures)
{
    AiRasterInferenceResult grid = taskOutputsGrid(4, 4, taskOutputsLabels({"1..."}));
    AiRasterInferenceResult noTransform = grid;
    noTransform.geoTransform.clear();
    EXPECT_EQ(taskOutputsError([&] { label(noTransform, path("a.gpkg")); }), "Cannot set building grid transform.");
    AiRasterInferenceResult noCrs = grid;
    noCrs.projectionWkt.clear();
    EXPECT_EQ(taskOutputsError([&] { label(noCrs, path("b.gpkg")); }), "Invalid building output CRS.");
    noCrs.projectionWkt = QStringLiteral("/etc/passwd");
    EXPECT_EQ(taskOutputsError([&] { label(noCrs, path("b.gpkg")); }), "Invalid building output CRS.");
    AiRasterInferenceResult empty = grid;
    empty.width = 0;
    EXPECT_EQ(taskOutputsError([&] { label(empty, path("c.gpkg")); }),
              "Cannot allocate building polygonization buffers.");
    // A label buffer that does not cover the grid is refused, not read past its end.
    AiRasterInferenceResult shortBuffer = grid;
    shortBuffer.data.chop(4);
    EXPECT_EQ(taskOutputsError([&] { label(shortBuffer, path("d.gpkg")); }),
              "Cannot prepare building polygonization row.");
    EXPECT_EQ(taskOutputsError([&] { label(grid, path("missing/dir/e.gpkg")); }),
              "Cannot create building polygon output.");
}

TEST_F(TaskOutputsTest, CancellationStopsPolygonization)
{
    // Stripes: every row has work, so GDAL reports progress per row.
    std::vector<std::int32_t> stripes(64 * 64);
    for (size_t i = 0; i < stripes.size(); ++i)
        stripes[i] = static_cast<std::int32_t>(((i % 64) % 2 + (i / 64) % 3) % 3);
    const AiRasterInferenceResult grid = taskOutputsGrid(64, 64, stripes);
    for (const char* message : {"AI task cancelled.", "AI task deadline exceeded."}) {
        int calls = 0;
        // 64 row checks before polygonising; the stop comes from GDAL's progress callback.
        const TaskCheck check = [&calls, message] {
            if (++calls > 70)
                throw std::runtime_error(message);
        };
        EXPECT_EQ(taskOutputsError([&] { label(grid, path("stop.gpkg"), nullptr, -1, check); }), message);
        EXPECT_GT(calls, 70);
    }
    // The same stop in the class raster's polygonisation.
    AiRasterInferenceResult classes = grid;
    AiRasterInferenceExecutor::writeGeoTiff(classes, path("classes.tif"));
    writeClassificationPreview(classes, path("preview.tif"), kTaskOutputsNoCheck, kTaskOutputsPalette, 3);
    int calls = 0;
    const TaskCheck check = [&calls] {
        if (++calls > 3)
            throw std::runtime_error("AI task cancelled.");
    };
    EXPECT_EQ(taskOutputsError([&] {
                  polygonizeClassRaster(path("classes.tif"), path("preview.tif"), path("classes.gpkg"), check);
              }),
              "AI task cancelled.");
}

namespace {

std::vector<std::uint8_t> taskOutputsBand(const QString& path, int band)
{
    std::vector<std::uint8_t> values;
    GDALDatasetH ds = GDALOpen(path.toUtf8().constData(), GA_ReadOnly);
    if (!ds)
        return values;
    const int w = GDALGetRasterXSize(ds);
    const int h = GDALGetRasterYSize(ds);
    values.resize(static_cast<size_t>(w) * h);
    if (GDALRasterIO(GDALGetRasterBand(ds, band), GF_Read, 0, 0, w, h, values.data(), w, h, GDT_Byte, 0, 0) != CE_None)
        values.clear();
    GDALClose(ds);
    return values;
}

} // namespace

TEST_F(TaskOutputsTest, ClassificationPreview)
{
    const AiRasterInferenceResult grid = taskOutputsGrid(4, 2, taskOutputsLabels({"0122", "-1-0"}));
    int checks = 0;
    const QJsonArray counts = writeClassificationPreview(
        grid, path("preview.tif"), [&checks] { ++checks; }, kTaskOutputsPalette, 3);
    EXPECT_EQ(counts, (QJsonArray{2, 2, 2}));
    EXPECT_EQ(checks, 2); // every row
    EXPECT_EQ(taskOutputsBand(path("preview.tif"), 1), (std::vector<std::uint8_t>{10, 40, 0xff, 0xff, 0, 40, 0, 10}));
    EXPECT_EQ(taskOutputsBand(path("preview.tif"), 2), (std::vector<std::uint8_t>{20, 50, 0xff, 0xff, 0, 50, 0, 20}));
    EXPECT_EQ(taskOutputsBand(path("preview.tif"), 3), (std::vector<std::uint8_t>{30, 60, 0, 0, 0, 60, 0, 30}));
    EXPECT_EQ(taskOutputsBand(path("preview.tif"), 4), (std::vector<std::uint8_t>{255, 255, 255, 255, 0, 255, 0, 255}));

    // gdalinfo: four byte bands, red, green, blue, alpha, no NoData, the grid's georeference.
    QByteArray json;
    ASSERT_TRUE(Vantrel::AI::Testing::runDynamicWorldTool(QStringLiteral("gdalinfo"),
                                                          {QStringLiteral("-json"), path("preview.tif")}, &json));
    const QJsonObject info = QJsonDocument::fromJson(json).object();
    const QJsonArray bands = info.value(QStringLiteral("bands")).toArray();
    ASSERT_EQ(bands.size(), 4);
    const char* colours[] = {"Red", "Green", "Blue", "Alpha"};
    for (int b = 0; b < 4; ++b) {
        const QJsonObject band = bands.at(b).toObject();
        EXPECT_EQ(band.value(QStringLiteral("colorInterpretation")).toString(), QString::fromLatin1(colours[b]));
        EXPECT_EQ(band.value(QStringLiteral("type")).toString(), QStringLiteral("Byte"));
        EXPECT_FALSE(band.contains(QStringLiteral("noDataValue")));
    }
    EXPECT_EQ(info.value(QStringLiteral("geoTransform")).toArray(),
              (QJsonArray{500000.0, 10.0, 0.0, 5200000.0, 0.0, -10.0}));
    EXPECT_TRUE(info.value(QStringLiteral("coordinateSystem")).toObject().value(QStringLiteral("wkt")).toString().contains(
        QStringLiteral("32632")));
}

TEST_F(TaskOutputsTest, ClassificationPreviewRefusesCodesBeforeWriting)
{
    for (const std::int32_t bad : {-2, 3, 1000}) {
        AiRasterInferenceResult grid = taskOutputsGrid(3, 3, {0, 1, 2, 0, 1, 2, 0, 1, bad});
        int checks = 0;
        EXPECT_EQ(taskOutputsError([&] {
                      writeClassificationPreview(grid, path("bad.tif"), [&checks] { ++checks; }, kTaskOutputsPalette, 3);
                  }),
                  "Unexpected classification code.")
            << bad;
        EXPECT_EQ(checks, 0) << bad;
    }
    AiRasterInferenceResult grid = taskOutputsGrid(2, 2);
    AiRasterInferenceResult unplaced = grid;
    unplaced.geoTransform = {1.0};
    EXPECT_EQ(taskOutputsError(
                  [&] { writeClassificationPreview(unplaced, path("u.tif"), kTaskOutputsNoCheck, kTaskOutputsPalette, 3); }),
              "Cannot georeference classification preview.");
    EXPECT_EQ(taskOutputsError([&] {
                  writeClassificationPreview(grid, path("none/u.tif"), kTaskOutputsNoCheck, kTaskOutputsPalette, 3);
              }),
              "Cannot create classification preview.");
    // A palette shorter than the class count would be read past its end.
    EXPECT_EQ(taskOutputsError(
                  [&] { writeClassificationPreview(grid, path("p.tif"), kTaskOutputsNoCheck, kTaskOutputsPalette, 4); }),
              "Classification palette does not cover every class.");
    grid.data.chop(1);
    EXPECT_EQ(taskOutputsError(
                  [&] { writeClassificationPreview(grid, path("p.tif"), kTaskOutputsNoCheck, kTaskOutputsPalette, 3); }),
              "Unexpected classification layout.");
    // Cancellation between rows.
    EXPECT_EQ(taskOutputsError([&] {
                  writeClassificationPreview(taskOutputsGrid(2, 2), path("c.tif"),
                                             [] { throw std::runtime_error("AI task cancelled."); },
                                             kTaskOutputsPalette, 3);
              }),
              "AI task cancelled.");
}

TEST_F(TaskOutputsTest, FloodSourcePreviewStretch)
{
    // Plane 0: 50 valid pixels 0..49, so low = value[1] = 1 and high = value[49] = 49.
    // Plane 1: one valid value, 7, so 7..8 and that pixel maps to 0; valid NaNs stay out of
    // the order and show black. Plane 2: one valid value, 0.5, so 0.5..1.5.
    const int w = 10;
    const int h = 6;
    AiRasterInferenceResult grid = taskOutputsGrid(w, h);
    QList<QList<float>> planes(3, QList<float>(w * h, 0.0f));
    QByteArray mask(w * h, '\0');
    for (int p = 0; p < 50; ++p) {
        planes[0][p] = static_cast<float>(p);
        planes[1][p] = p == 3 ? 7.0f : std::nanf("");
        planes[2][p] = p == 10 ? 0.5f : std::nanf("");
        mask[p] = p == 3 ? '\x7f' : p == 10 ? '\1' : '\xff';
    }
    planes[0][55] = 1000.0f; // invalid: outside the stretch, clamped to 255
    writeFloodSourcePreview(grid, planes, mask, path("flood.tif"), kTaskOutputsNoCheck);
    const std::vector<std::uint8_t> red = taskOutputsBand(path("flood.tif"), 1);
    ASSERT_EQ(red.size(), static_cast<size_t>(w * h));
    EXPECT_EQ(red[0], 0);
    EXPECT_EQ(red[1], 0);
    EXPECT_EQ(red[25], static_cast<std::uint8_t>(std::floor((25.0 - 1.0) / 48.0 * 255.0 + 0.5)));
    EXPECT_EQ(red[49], 255);
    EXPECT_EQ(red[55], 255);
    const std::vector<std::uint8_t> green = taskOutputsBand(path("flood.tif"), 2);
    EXPECT_EQ(green[3], 0);
    EXPECT_EQ(green[0], 0);
    EXPECT_EQ(taskOutputsBand(path("flood.tif"), 3)[10], 0);
    const std::vector<std::uint8_t> alpha = taskOutputsBand(path("flood.tif"), 4);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(alpha.data()), w * h), mask);

    // No valid pixel: 0..1.
    QList<QList<float>> unit(3, QList<float>(w * h, 0.5f));
    unit[0][0] = 2.0f;
    writeFloodSourcePreview(grid, unit, QByteArray(w * h, '\0'), path("none.tif"), kTaskOutputsNoCheck);
    EXPECT_EQ(taskOutputsBand(path("none.tif"), 1)[1], 128);
    EXPECT_EQ(taskOutputsBand(path("none.tif"), 1)[0], 255);
    EXPECT_EQ(taskOutputsBand(path("none.tif"), 4), std::vector<std::uint8_t>(w * h, 0));

    EXPECT_EQ(taskOutputsError([&] {
                  writeFloodSourcePreview(grid, unit, QByteArray(w * h, '\1'), path("c.tif"),
                                          [] { throw std::runtime_error("AI task deadline exceeded."); });
              }),
              "AI task deadline exceeded.");
    EXPECT_EQ(taskOutputsError(
                  [&] { writeFloodSourcePreview(grid, unit, QByteArray(w * h, '\1'), path("x/c.tif"), kTaskOutputsNoCheck); }),
              "Cannot create flood source preview.");
    // Planes or a mask that do not cover the grid are refused before anything is read.
    EXPECT_EQ(taskOutputsError(
                  [&] { writeFloodSourcePreview(grid, unit.mid(0, 2), QByteArray(w * h, '\1'), path("s.tif"), kTaskOutputsNoCheck); }),
              "Cannot write flood source preview.");
    EXPECT_EQ(taskOutputsError(
                  [&] { writeFloodSourcePreview(grid, unit, QByteArray(w, '\1'), path("s.tif"), kTaskOutputsNoCheck); }),
              "Cannot write flood source preview.");
}

TEST_F(TaskOutputsTest, ClassPolygonsMatchGdalPolygonize)
{
    // Irregular classes with holes and -1 gaps, masked by the preview's alpha band.
    const int w = 40;
    const int h = 30;
    std::vector<std::int32_t> codes(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int v = ((x * 7 + y * 3) / 11 + (x * y) % 5) % 10;
            codes[static_cast<size_t>(y * w + x)] = v == 9 ? -1 : v;
        }
    }
    const AiRasterInferenceResult grid = taskOutputsGrid(w, h, codes);
    AiRasterInferenceExecutor::writeGeoTiff(grid, path("classes.tif"));
    TaskClassPalette palette(9, {1, 2, 3});
    writeClassificationPreview(grid, path("preview.tif"), kTaskOutputsNoCheck, palette, 9);
    const std::int64_t count =
        polygonizeClassRaster(path("classes.tif"), path("preview.tif"), path("classes.gpkg"), kTaskOutputsNoCheck);
    const TaskOutputsLayer ours = taskOutputsReadLayer(path("classes.gpkg"));
    EXPECT_EQ(ours.name, "classes");
    EXPECT_EQ(ours.fields, std::vector<std::string>{"class_id"});
    EXPECT_EQ(ours.types, std::vector<OGRFieldType>{OFTInteger});
    EXPECT_EQ(static_cast<size_t>(count), ours.features.size());

    // The peer: gdal_polygonize.py on the same raster, with the alpha band as its mask.
    using Vantrel::AI::Testing::runDynamicWorldTool;
    ASSERT_TRUE(runDynamicWorldTool(QStringLiteral("gdal_translate"),
                                    {QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("4"),
                                     path("preview.tif"), path("alpha.tif")}));
    ASSERT_TRUE(runDynamicWorldTool(QStringLiteral("gdal_polygonize.py"),
                                    {QStringLiteral("-q"), path("classes.tif"), QStringLiteral("-mask"),
                                     path("alpha.tif"), QStringLiteral("-f"), QStringLiteral("GPKG"),
                                     path("peer.gpkg"), QStringLiteral("peer"), QStringLiteral("class_id")}));
    const TaskOutputsLayer peer = taskOutputsReadLayer(path("peer.gpkg"));
    ASSERT_FALSE(peer.features.empty());
    std::map<std::int64_t, std::pair<int, double>> oursByClass;
    std::map<std::int64_t, std::pair<int, double>> peerByClass;
    for (const auto& [id, area] : ours.features) {
        ++oursByClass[id].first;
        oursByClass[id].second += area;
    }
    for (const auto& [id, area] : peer.features) {
        ++peerByClass[id].first;
        peerByClass[id].second += area;
    }
    EXPECT_EQ(oursByClass, peerByClass);
    EXPECT_EQ(oursByClass.count(-1), 0u);

    // ogrinfo reads the layer and field as written.
    QByteArray summary;
    ASSERT_TRUE(runDynamicWorldTool(QStringLiteral("ogrinfo"),
                                    {QStringLiteral("-so"), path("classes.gpkg"), QStringLiteral("classes")}, &summary));
    EXPECT_TRUE(summary.contains("Geometry: Polygon")) << summary.constData();
    EXPECT_TRUE(summary.contains("class_id: Integer (0.0)")) << summary.constData();
    EXPECT_TRUE(summary.contains(QByteArray("Feature Count: ") + QByteArray::number(count))) << summary.constData();
}

TEST_F(TaskOutputsTest, ClassPolygonFailures)
{
    const AiRasterInferenceResult grid = taskOutputsGrid(3, 3, {0, 1, 2, 0, 1, 2, 0, 1, 2});
    AiRasterInferenceExecutor::writeGeoTiff(grid, path("classes.tif"));
    writeClassificationPreview(grid, path("preview.tif"), kTaskOutputsNoCheck, kTaskOutputsPalette, 3);
    EXPECT_EQ(taskOutputsError([&] {
                  polygonizeClassRaster(path("missing.tif"), path("preview.tif"), path("a.gpkg"), kTaskOutputsNoCheck);
              }),
              "Cannot open polygonization datasets.");
    // A mask raster without an alpha band would mask nothing.
    EXPECT_EQ(taskOutputsError([&] {
                  polygonizeClassRaster(path("classes.tif"), path("classes.tif"), path("b.gpkg"), kTaskOutputsNoCheck);
              }),
              "Cannot open polygonization datasets.");
    EXPECT_EQ(taskOutputsError([&] {
                  polygonizeClassRaster(path("classes.tif"), path("preview.tif"), path("no/c.gpkg"), kTaskOutputsNoCheck);
              }),
              "Cannot open polygonization datasets.");
    AiRasterInferenceResult unreferenced = grid;
    unreferenced.projectionWkt.clear();
    AiRasterInferenceExecutor::writeGeoTiff(unreferenced, path("plain.tif"));
    EXPECT_EQ(taskOutputsError([&] {
                  polygonizeClassRaster(path("plain.tif"), path("preview.tif"), path("d.gpkg"), kTaskOutputsNoCheck);
              }),
              "Classification raster has no CRS.");
}

TEST_F(TaskOutputsTest, PolygonBudget)
{
    // One checkerboard of 1,000,001 single-pixel polygons of label 1 (2000 x 1000 and one
    // more in an extra row); filter 1 takes them all, a 2 in place of one leaves 1,000,000.
    const int w = 2000;
    const int h = 1001;
    std::vector<std::int32_t> labels(static_cast<size_t>(w) * h, 0);
    for (int y = 0; y < 1000; ++y) {
        for (int x = (y % 2); x < w; x += 2)
            labels[static_cast<size_t>(y) * w + x] = 1;
    }
    labels[static_cast<size_t>(1000) * w + 0] = 1; // the pixel above (0, 999) is 0
    AiRasterInferenceResult grid = taskOutputsGrid(w, h, labels);
    EXPECT_EQ(taskOutputsError([&] { label(grid, path("over.gpkg"), nullptr, 1); }),
              "Building polygon count exceeds the task budget.");
    labels[static_cast<size_t>(1000) * w + 0] = 2;
    grid = taskOutputsGrid(w, h, labels);
    EXPECT_EQ(label(grid, path("budget.gpkg"), nullptr, 1), 1000000);
}
