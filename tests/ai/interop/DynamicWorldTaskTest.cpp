#include "ai/interop/DynamicWorldTask.h"
#include "ai/interop/TaskTestSeam.h"
#include "ai/interop/VantrelAI.h"

#include "support/ai/interop/DynamicWorldTestFixture.h"
#include "support/ai/interop/TaskTestWorkflow.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_api.h>

#include <cstdlib>
#include <vector>

namespace {

using Vantrel::AI::TaskTestSeam;
namespace DwTesting = Vantrel::AI::Testing;

int dynamicWorldClassOf(int x, int y)
{
    return ((x / 7) + (y / 5) * 2) % 9;
}

class DynamicWorldTask : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        GDALAllRegister();
        // One source, mask and package for the tests that do not vary them.
        s_dir = new QTemporaryDir;
        ASSERT_TRUE(DwTesting::writeDynamicWorldSource(s_dir->filePath(QStringLiteral("source.tif")), kWidth, kHeight,
                                                       dynamicWorldClassOf));
        ASSERT_TRUE(DwTesting::writeDynamicWorldMask(s_dir->filePath(QStringLiteral("mask.tif")), kWidth, kHeight,
                                                     [](int x, int y) { return (x + y) % 13 == 0 ? 0 : 255; }));
        DwTesting::writeDynamicWorldPackage(s_dir->filePath(QStringLiteral("package")));
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void TearDown() override
    {
        TaskTestSeam::setValidityMaskRowHook({});
        for (const std::uint64_t id : m_started)
            VantrelAI_ReleaseTask(id);
    }

    static QString shared(const char* name) { return s_dir->filePath(QString::fromLatin1(name)); }
    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    // Starts a Dynamic World task on the shared files with the given keys replaced.
    std::uint64_t start(const QJsonObject& extra = {})
    {
        QJsonObject request{{QStringLiteral("task"), QStringLiteral("dynamic-world")},
                            {QStringLiteral("rasterPath"), shared("source.tif")},
                            {QStringLiteral("validityMaskPath"), shared("mask.tif")},
                            {QStringLiteral("modelPackagePath"), shared("package")},
                            {QStringLiteral("intraOpThreads"), 1}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            request.insert(it.key(), it.value());
        const std::uint64_t id =
            VantrelAI_StartTaskUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact).constData());
        if (id != 0)
            m_started.push_back(id);
        return id;
    }

    // Runs a task to its end; its last status.
    QJsonObject run(const QJsonObject& extra = {})
    {
        const std::uint64_t id = start(extra);
        EXPECT_NE(id, 0u) << DwTesting::taskTestLastError();
        m_lastId = id;
        return DwTesting::taskTestWaitForEnd(id);
    }

    QJsonObject result() const
    {
        return QJsonDocument::fromJson(QByteArray::fromStdString(DwTesting::taskTestTake(VantrelAI_GetTaskResultUtf8(m_lastId))))
            .object();
    }

    static std::string error(const QJsonObject& status) { return status.value(QStringLiteral("error")).toString().toStdString(); }
    static QString state(const QJsonObject& status) { return status.value(QStringLiteral("state")).toString(); }

    static constexpr int kWidth = 150;
    static constexpr int kHeight = 100;
    static QTemporaryDir* s_dir;
    QTemporaryDir m_dir;
    std::uint64_t m_lastId = 0;
    std::vector<std::uint64_t> m_started;
};

QTemporaryDir* DynamicWorldTask::s_dir = nullptr;

std::vector<std::int32_t> dynamicWorldReadClasses(const QString& path, int& width, int& height)
{
    std::vector<std::int32_t> values;
    GDALDatasetH ds = GDALOpen(path.toUtf8().constData(), GA_ReadOnly);
    if (!ds)
        return values;
    width = GDALGetRasterXSize(ds);
    height = GDALGetRasterYSize(ds);
    values.resize(static_cast<size_t>(width) * height);
    if (GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 0, 0, width, height, values.data(), width, height, GDT_Int32,
                     0, 0)
        != CE_None)
        values.clear();
    GDALClose(ds);
    return values;
}

} // namespace

TEST_F(DynamicWorldTask, CompletesWithClassesPreviewAndPolygons)
{
    const QJsonObject status = run({{QStringLiteral("provider"), QStringLiteral("auto")}});
    ASSERT_EQ(state(status), QStringLiteral("completed")) << error(status);
    EXPECT_EQ(status.value(QStringLiteral("percent")).toInt(), 100);
    const QJsonObject document = result();

    const QString classes = document.value(QStringLiteral("rasterPath")).toString();
    const QDir workspace = QFileInfo(classes).dir();
    const QStringList keys{QStringLiteral("classPixels"),   QStringLiteral("elapsedMilliseconds"),
                           QStringLiteral("geoTransform"),  QStringLiteral("height"),
                           QStringLiteral("polygons"),      QStringLiteral("previewPath"),
                           QStringLiteral("projectionWkt"), QStringLiteral("provenance"),
                           QStringLiteral("provider"),      QStringLiteral("rasterPath"),
                           QStringLiteral("schemaVersion"), QStringLiteral("sourceRasterPath"),
                           QStringLiteral("task"),          QStringLiteral("tiles"),
                           QStringLiteral("vectorPath"),    QStringLiteral("width")};
    EXPECT_EQ(document.keys(), keys);
    EXPECT_EQ(document.value(QStringLiteral("schemaVersion")).toString(), QStringLiteral("1.0"));
    EXPECT_EQ(document.value(QStringLiteral("task")).toString(), QStringLiteral("dynamic-world"));
    EXPECT_EQ(classes, workspace.filePath(QStringLiteral("classes.tif")));
    EXPECT_TRUE(QFileInfo(classes).isAbsolute());
    EXPECT_EQ(document.value(QStringLiteral("previewPath")).toString(), workspace.filePath(QStringLiteral("preview.tif")));
    EXPECT_EQ(document.value(QStringLiteral("vectorPath")).toString(), workspace.filePath(QStringLiteral("classes.gpkg")));
    EXPECT_EQ(document.value(QStringLiteral("sourceRasterPath")).toString(), shared("source.tif"));
    EXPECT_TRUE(document.value(QStringLiteral("projectionWkt")).toString().contains(QStringLiteral("32632")));
    EXPECT_EQ(document.value(QStringLiteral("geoTransform")).toArray(),
              (QJsonArray{500000.0, 10.0, 0.0, 5200000.0, 0.0, -10.0}));
    EXPECT_EQ(document.value(QStringLiteral("width")).toInt(), kWidth);
    EXPECT_EQ(document.value(QStringLiteral("height")).toInt(), kHeight);
    EXPECT_EQ(document.value(QStringLiteral("tiles")).toInt(), 6); // 64-pixel tiles over 150 x 100
    EXPECT_EQ(document.value(QStringLiteral("provider")).toString(), QStringLiteral("CPU"));
    EXPECT_GE(document.value(QStringLiteral("elapsedMilliseconds")).toDouble(), 0.0);
    const QJsonObject provenance = document.value(QStringLiteral("provenance")).toObject();
    EXPECT_EQ(provenance.value(QStringLiteral("model")).toObject().value(QStringLiteral("id")).toString(),
              QStringLiteral("google-dynamicworld"));
    EXPECT_EQ(provenance.value(QStringLiteral("model")).toObject().value(QStringLiteral("revision")).toString(),
              QStringLiteral("contract-1"));
    EXPECT_EQ(provenance.value(QStringLiteral("source")).toObject().value(QStringLiteral("path")).toString(),
              shared("source.tif"));

    // The class raster holds each pixel's class, -1 where the mask is 0; "classPixels" counts it.
    int width = 0;
    int height = 0;
    const std::vector<std::int32_t> codes = dynamicWorldReadClasses(classes, width, height);
    ASSERT_EQ(codes.size(), static_cast<size_t>(kWidth * kHeight));
    std::vector<qint64> counts(9, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::int32_t code = codes[static_cast<size_t>(y * width + x)];
            ASSERT_EQ(code, (x + y) % 13 == 0 ? -1 : dynamicWorldClassOf(x, y)) << x << "," << y;
            if (code >= 0)
                ++counts[static_cast<size_t>(code)];
        }
    }
    QJsonArray expected;
    for (const qint64 count : counts)
        expected.append(count);
    EXPECT_EQ(document.value(QStringLiteral("classPixels")).toArray(), expected);

    // "polygons" is the layer's feature count.
    GDALDatasetH vector = GDALOpenEx(document.value(QStringLiteral("vectorPath")).toString().toUtf8().constData(),
                                     GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    ASSERT_NE(vector, nullptr);
    OGRLayerH layer = GDALDatasetGetLayerByName(vector, "classes");
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(OGR_L_GetFeatureCount(layer, TRUE), document.value(QStringLiteral("polygons")).toInteger());
    EXPECT_GT(document.value(QStringLiteral("polygons")).toInteger(), 9);
    GDALClose(vector);
    EXPECT_TRUE(QFile::exists(document.value(QStringLiteral("previewPath")).toString()));
}

TEST_F(DynamicWorldTask, RefusesInputsThatAreNotNineBands)
{
    ASSERT_TRUE(DwTesting::writeDynamicWorldRaster(path("ten.tif"), 8, 8, 10, GDT_Float32, {}));
    ASSERT_TRUE(DwTesting::writeDynamicWorldRaster(path("eight.tif"), 8, 8, 8, GDT_Float32, {}));
    {
        QFile text(path("text.tif"));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("not a raster");
    }
    for (const char* name : {"ten.tif", "eight.tif", "text.tif", "missing.tif"}) {
        const QJsonObject status = run({{QStringLiteral("rasterPath"), path(name)}});
        EXPECT_EQ(state(status), QStringLiteral("failed")) << name;
        EXPECT_EQ(error(status), "Dynamic World requires nine-band input.") << name;
        EXPECT_EQ(status.value(QStringLiteral("percent")).toInt(), 0) << name;
    }
}

TEST_F(DynamicWorldTask, PixelBudgetAndModelContract)
{
    // Sparse sources: nothing is read before these checks.
    ASSERT_TRUE(DwTesting::writeDynamicWorldRaster(path("fits.tif"), 4096, 4096, 9, GDT_Float32, {}));
    ASSERT_TRUE(DwTesting::writeDynamicWorldRaster(path("over.tif"), 4097, 4096, 9, GDT_Float32, {}));
    const QString other = DwTesting::writeDynamicWorldPackage(path("other"), QStringLiteral("google-dynamicworld-v2"));

    QJsonObject status = run({{QStringLiteral("rasterPath"), path("over.tif")}, {QStringLiteral("modelPackagePath"), other}});
    EXPECT_EQ(error(status), "Raster exceeds the task pixel budget.");
    EXPECT_EQ(status.value(QStringLiteral("percent")).toInt(), 0);

    // Past the budget, the stage "Validating model package" (1 %) comes before the contract check.
    status = run({{QStringLiteral("rasterPath"), path("fits.tif")}, {QStringLiteral("modelPackagePath"), other}});
    EXPECT_EQ(state(status), QStringLiteral("failed"));
    EXPECT_EQ(error(status), "Unsupported Dynamic World model contract.");
    EXPECT_EQ(status.value(QStringLiteral("percent")).toInt(), 1);

    status = run({{QStringLiteral("modelPackagePath"), path("nothing-here")}});
    EXPECT_EQ(status.value(QStringLiteral("percent")).toInt(), 1);
    EXPECT_NE(error(status).find("Could not open AI model manifest"), std::string::npos) << error(status);

    status = run({{QStringLiteral("provider"), QStringLiteral("directml")}});
    EXPECT_EQ(error(status), "Unsupported task provider.");
}

TEST_F(DynamicWorldTask, ValidityMaskGridAndCrs)
{
    using DwTesting::DynamicWorldTestGrid;
    const auto valid = [](int, int) { return 255; };
    DynamicWorldTestGrid nearly;
    nearly.transform[0] += 1e-12 * 500000.0; // within 1e-10 of the coefficient
    nearly.transform[3] += 1e-12;
    DynamicWorldTestGrid shifted;
    shifted.transform[0] += 1.0; // a tenth of a 10 m pixel
    DynamicWorldTestGrid otherCrs;
    otherCrs.epsg = 32633;
    ASSERT_TRUE(DwTesting::writeDynamicWorldMask(path("nearly.tif"), kWidth, kHeight, valid, nearly));
    ASSERT_TRUE(DwTesting::writeDynamicWorldMask(path("shifted.tif"), kWidth, kHeight, valid, shifted));
    ASSERT_TRUE(DwTesting::writeDynamicWorldMask(path("utm33.tif"), kWidth, kHeight, valid, otherCrs));
    ASSERT_TRUE(DwTesting::writeDynamicWorldMask(path("small.tif"), kWidth - 1, kHeight, valid));
    ASSERT_TRUE(DwTesting::writeDynamicWorldMask(path("zeros.tif"), kWidth, kHeight, [](int, int) { return 0; }));
    ASSERT_TRUE(DwTesting::writeDynamicWorldMask(path("all.tif"), kWidth, kHeight, valid));
    {
        // No georeference at all.
        GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path("plain.tif").toUtf8().constData(), kWidth,
                                     kHeight, 1, GDT_Byte, nullptr);
        ASSERT_NE(ds, nullptr);
        GDALClose(ds);
    }

    struct Case
    {
        const char* mask;
        const char* error;
    };
    const Case cases[] = {{"shifted.tif", "Validity mask grid differs from the input raster."},
                          {"utm33.tif", "Validity mask CRS differs from input."},
                          {"small.tif", "Validity mask dimensions differ from the input raster."},
                          {"missing.tif", "Validity mask dimensions differ from the input raster."},
                          {"plain.tif", "Validity mask has no transform."}};
    for (const Case& c : cases) {
        const QJsonObject status = run({{QStringLiteral("validityMaskPath"), path(c.mask)}});
        EXPECT_EQ(error(status), c.error) << c.mask;
        EXPECT_EQ(status.value(QStringLiteral("percent")).toInt(), 82) << c.mask;
    }

    QJsonObject status = run({{QStringLiteral("validityMaskPath"), path("nearly.tif")}});
    EXPECT_EQ(state(status), QStringLiteral("completed")) << error(status);

    // All zeros: every class is -1, no pixel counted, no polygon.
    status = run({{QStringLiteral("validityMaskPath"), path("zeros.tif")}});
    ASSERT_EQ(state(status), QStringLiteral("completed")) << error(status);
    QJsonObject document = result();
    EXPECT_EQ(document.value(QStringLiteral("classPixels")).toArray(), (QJsonArray{0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(document.value(QStringLiteral("polygons")).toInteger(), 0);
    int width = 0;
    int height = 0;
    EXPECT_EQ(dynamicWorldReadClasses(document.value(QStringLiteral("rasterPath")).toString(), width, height),
              std::vector<std::int32_t>(static_cast<size_t>(kWidth * kHeight), -1));

    // 255 everywhere keeps every class.
    status = run({{QStringLiteral("validityMaskPath"), path("all.tif")}});
    ASSERT_EQ(state(status), QStringLiteral("completed")) << error(status);
    document = result();
    qint64 total = 0;
    for (const QJsonValue count : document.value(QStringLiteral("classPixels")).toArray())
        total += count.toInteger();
    EXPECT_EQ(total, kWidth * kHeight);
}

TEST_F(DynamicWorldTask, CancelDuringTheMaskLoopRemovesTheWorkspace)
{
    // The workspace goes to a private temporary folder, so the test can see it come and go.
    const QByteArray previousTmp = qgetenv("TMPDIR");
    const QString tmp = path("tmp");
    ASSERT_TRUE(QDir().mkpath(tmp));
    qputenv("TMPDIR", tmp.toUtf8());
    std::atomic<std::uint64_t> id{0};
    std::atomic<int> seenWorkspaces{-1};
    TaskTestSeam::setValidityMaskRowHook([&id, &seenWorkspaces, tmp](int row) {
        if (row == 3) {
            seenWorkspaces = static_cast<int>(QDir(tmp).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
            VantrelAI_CancelTask(id.load());
        }
    });
    const std::uint64_t started = start();
    id = started;
    const QJsonObject status = DwTesting::taskTestWaitForEnd(started);
    if (previousTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", previousTmp);
    EXPECT_EQ(state(status), QStringLiteral("cancelled"));
    EXPECT_EQ(error(status), "AI task cancelled.");
    EXPECT_EQ(seenWorkspaces.load(), 1);
    EXPECT_TRUE(QDir(tmp).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(DynamicWorldTask, ValidityMaskRefusesClassCodesOutOfRange)
{
    Vantrel::AI::AiRasterInferenceResult grid;
    grid.width = kWidth;
    grid.height = kHeight;
    grid.bandCount = 1;
    grid.dataType = Vantrel::AI::AiTensorDataType::Int32;
    grid.geoTransform = {500000.0, 10.0, 0.0, 5200000.0, 0.0, -10.0};
    grid.projectionWkt = QString::fromUtf8(DwTesting::dynamicWorldTestWkt(32632));
    std::vector<std::int32_t> codes(static_cast<size_t>(kWidth * kHeight), 8);
    codes.back() = 9;
    grid.data = QByteArray(reinterpret_cast<const char*>(codes.data()), static_cast<qsizetype>(codes.size() * 4));
    int rows = 0;
    std::string message;
    try {
        Vantrel::AI::applyValidityMask(grid, shared("mask.tif"), [&rows] { ++rows; });
    } catch (const std::exception& e) {
        message = e.what();
    }
    EXPECT_EQ(message, "Unexpected Dynamic World class code.");
    EXPECT_EQ(rows, kHeight);
}
