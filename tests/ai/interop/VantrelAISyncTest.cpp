#include "ai/interop/VantrelAI.h"

#include "AiSyncTestSupport.h"

#include "ai/runtime/AiModelManifestWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace Vantrel::AI;
using Vantrel::AI::SyncTesting::makeSyncPackage;
using Vantrel::AI::SyncTesting::makeSyncRaster;
using Vantrel::AI::SyncTesting::pointwiseModel;
using Vantrel::AI::SyncTesting::runTool;

namespace {

struct SyncAnswer
{
    bool succeeded = false;
    QJsonObject document;
    QString text;
    QString error;
};

SyncAnswer syncAnswerOf(wchar_t* result)
{
    SyncAnswer answer;
    wchar_t* error = VantrelAI_GetLastError();
    answer.error = QString::fromWCharArray(error);
    VantrelAI_FreeString(error);
    answer.succeeded = result != nullptr;
    if (result) {
        answer.text = QString::fromWCharArray(result);
        answer.document = QJsonDocument::fromJson(answer.text.toUtf8()).object();
    }
    VantrelAI_FreeString(result);
    return answer;
}

SyncAnswer syncRun(const QJsonObject& request, AiRasterProgressCallback progress = nullptr, void* user = nullptr)
{
    const std::wstring text =
        QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)).toStdWString();
    return syncAnswerOf(VantrelAI_RunRasterInference(text.c_str(), progress, user));
}

// gdallocationinfo's values of every band at one pixel.
QStringList syncPixel(const QString& path, int x, int y)
{
    const QByteArray out = runTool(QStringLiteral("gdallocationinfo"),
                                   {QStringLiteral("-valonly"), path, QString::number(x), QString::number(y)});
    return QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QJsonObject syncGdalinfo(const QString& path)
{
    return QJsonDocument::fromJson(runTool(QStringLiteral("gdalinfo"), {QStringLiteral("-json"), path})).object();
}

class VantrelAISync : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString raster;

    void SetUp() override
    {
        raster = dir.filePath(QStringLiteral("input.tif"));
        ASSERT_TRUE(makeSyncRaster(raster));
    }

    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    QJsonObject plainRequest() const
    {
        return {{QStringLiteral("rasterPath"), raster}, {QStringLiteral("modelPath"), pointwiseModel()}};
    }

    QJsonObject packageRequest()
    {
        const QString package = path("package");
        if (!QFileInfo::exists(package))
            makeSyncPackage(package);
        return {{QStringLiteral("rasterPath"), raster}, {QStringLiteral("modelPackagePath"), package}};
    }
};

} // namespace

TEST_F(VantrelAISync, DefaultsRunAClassMaskAndWriteNothing)
{
    const SyncAnswer answer = syncRun(plainRequest());
    ASSERT_TRUE(answer.succeeded) << answer.error.toStdString();
    EXPECT_EQ(answer.error, QString());
    EXPECT_FALSE(answer.text.contains(QLatin1Char('\n')));
    const QJsonObject& d = answer.document;
    const QStringList keys{QStringLiteral("bandCount"),       QStringLiteral("cancellationLatencyMilliseconds"),
                           QStringLiteral("cancelled"),       QStringLiteral("classCodesApplied"),
                           QStringLiteral("dataType"),        QStringLiteral("elapsedMilliseconds"),
                           QStringLiteral("geoTransform"),    QStringLiteral("height"),
                           QStringLiteral("isolatedWorker"),  QStringLiteral("outputPath"),
                           QStringLiteral("peakMemoryBytes"), QStringLiteral("previewOutputPath"),
                           QStringLiteral("processedTiles"),  QStringLiteral("projectionWkt"),
                           QStringLiteral("provenance"),      QStringLiteral("provenanceSha256"),
                           QStringLiteral("provider"),        QStringLiteral("width"),
                           QStringLiteral("workerThreadId")};
    EXPECT_EQ(d.keys(), keys);
    EXPECT_EQ(d.value(QStringLiteral("outputPath")).toString(QStringLiteral("x")), QString());
    EXPECT_EQ(d.value(QStringLiteral("previewOutputPath")).toString(QStringLiteral("x")), QString());
    EXPECT_EQ(d.value(QStringLiteral("width")).toInt(), 600);
    EXPECT_EQ(d.value(QStringLiteral("height")).toInt(), 400);
    EXPECT_EQ(d.value(QStringLiteral("bandCount")).toInt(), 1);
    EXPECT_EQ(d.value(QStringLiteral("dataType")).toString(), QStringLiteral("Int32"));
    EXPECT_EQ(d.value(QStringLiteral("provider")).toString(), QStringLiteral("CPU"));
    EXPECT_TRUE(d.value(QStringLiteral("isolatedWorker")).toBool());
    EXPECT_FALSE(d.value(QStringLiteral("cancelled")).toBool(true));
    EXPECT_FALSE(d.value(QStringLiteral("classCodesApplied")).toBool(true));
    EXPECT_NE(d.value(QStringLiteral("workerThreadId")).toInteger(), 0);
    // 600 x 400 in 512-pixel tiles with 32 overlap: two columns, one row.
    EXPECT_EQ(d.value(QStringLiteral("processedTiles")).toInt(), 2);
    EXPECT_EQ(d.value(QStringLiteral("geoTransform")).toArray(),
              (QJsonArray{500000.0, 10.0, 0.0, 5204000.0, 0.0, -10.0}));
    EXPECT_TRUE(d.value(QStringLiteral("projectionWkt")).toString().contains(QLatin1String("32632")));
    const QJsonObject options =
        d.value(QStringLiteral("provenance")).toObject().value(QStringLiteral("options")).toObject();
    EXPECT_EQ(options.value(QStringLiteral("tiling")).toObject(),
              (QJsonObject{{QStringLiteral("width"), 512},
                           {QStringLiteral("height"), 512},
                           {QStringLiteral("overlapX"), 32},
                           {QStringLiteral("overlapY"), 32}}));
    EXPECT_EQ(options.value(QStringLiteral("outputMode")).toString(), QStringLiteral("classMask"));
    EXPECT_EQ(d.value(QStringLiteral("provenanceSha256")).toString().size(), 64);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("input.tif")});
}

TEST_F(VantrelAISync, PackageRunRemapsWritesAndColoursTheMask)
{
    QJsonObject request = packageRequest();
    request.insert(QStringLiteral("modelId"), QStringLiteral("host-id"));
    request.insert(QStringLiteral("modelPath"), QStringLiteral("/nonexistent/ignored.onnx"));
    request.insert(QStringLiteral("applyManifestClassCodes"), true);
    request.insert(QStringLiteral("outputPath"), path("classes.tif"));
    request.insert(QStringLiteral("previewOutputPath"), path("preview.tif"));
    request.insert(QStringLiteral("classPalette"),
                   QJsonArray{QJsonObject{{QStringLiteral("code"), 10},
                                          {QStringLiteral("red"), 255},
                                          {QStringLiteral("green"), 0},
                                          {QStringLiteral("blue"), 0}},
                              QJsonObject{{QStringLiteral("code"), 30},
                                          {QStringLiteral("red"), 0},
                                          {QStringLiteral("green"), 64},
                                          {QStringLiteral("blue"), 255}}});
    const SyncAnswer answer = syncRun(request);
    ASSERT_TRUE(answer.succeeded) << answer.error.toStdString();
    const QJsonObject& d = answer.document;
    EXPECT_TRUE(d.value(QStringLiteral("classCodesApplied")).toBool());
    EXPECT_EQ(d.value(QStringLiteral("outputPath")).toString(), path("classes.tif"));
    // The package's tiling: 256 with 16 overlap over 600 x 400.
    const QJsonObject provenance = d.value(QStringLiteral("provenance")).toObject();
    const QJsonObject model = provenance.value(QStringLiteral("model")).toObject();
    EXPECT_EQ(model.value(QStringLiteral("id")).toString(), QStringLiteral("host-id"));
    EXPECT_EQ(model.value(QStringLiteral("version")).toString(), QStringLiteral("1.2"));
    EXPECT_EQ(model.value(QStringLiteral("revision")).toString(), QStringLiteral("r7"));
    EXPECT_EQ(model.value(QStringLiteral("path")).toString(), path("package/pointwise.onnx"));
    EXPECT_EQ(provenance.value(QStringLiteral("options")).toObject().value(QStringLiteral("tiling")).toObject().value(
                  QStringLiteral("width")),
              256);

    // Classes 0 (left) and 2 (right) became codes 10 and 30.
    EXPECT_EQ(syncPixel(path("classes.tif"), 100, 200), QStringList{QStringLiteral("10")});
    EXPECT_EQ(syncPixel(path("classes.tif"), 299, 0), QStringList{QStringLiteral("10")});
    EXPECT_EQ(syncPixel(path("classes.tif"), 300, 399), QStringList{QStringLiteral("30")});
    EXPECT_EQ(syncPixel(path("classes.tif"), 599, 10), QStringList{QStringLiteral("30")});
    EXPECT_EQ(syncPixel(path("preview.tif"), 100, 200),
              (QStringList{QStringLiteral("255"), QStringLiteral("0"), QStringLiteral("0")}));
    EXPECT_EQ(syncPixel(path("preview.tif"), 500, 300),
              (QStringList{QStringLiteral("0"), QStringLiteral("64"), QStringLiteral("255")}));

    const QJsonObject info = syncGdalinfo(path("classes.tif"));
    EXPECT_EQ(info.value(QStringLiteral("size")).toArray(), (QJsonArray{600, 400}));
    EXPECT_EQ(info.value(QStringLiteral("geoTransform")).toArray(), d.value(QStringLiteral("geoTransform")).toArray());
    const QJsonArray bands = info.value(QStringLiteral("bands")).toArray();
    ASSERT_EQ(bands.size(), 1);
    EXPECT_EQ(bands.at(0).toObject().value(QStringLiteral("type")).toString(), QStringLiteral("Int32"));
    EXPECT_TRUE(info.value(QStringLiteral("coordinateSystem"))
                    .toObject()
                    .value(QStringLiteral("wkt"))
                    .toString()
                    .contains(QLatin1String("32632")));
    const QJsonObject previewInfo = syncGdalinfo(path("preview.tif"));
    EXPECT_EQ(previewInfo.value(QStringLiteral("bands")).toArray().size(), 3);
    EXPECT_EQ(previewInfo.value(QStringLiteral("bands")).toArray().at(0).toObject().value(QStringLiteral("type")),
              QStringLiteral("Float32"));

    // The stored canonical provenance hashes to the answer's digest under sha256sum, and
    // parses to the answer's record.
    const QString canonical = info.value(QStringLiteral("metadata"))
                                  .toObject()
                                  .value(QString())
                                  .toObject()
                                  .value(QStringLiteral("VANTREL_PROVENANCE"))
                                  .toString();
    ASSERT_FALSE(canonical.isEmpty());
    EXPECT_EQ(QJsonDocument::fromJson(canonical.toUtf8()).object(), provenance);
    QFile file(path("provenance.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(canonical.toUtf8());
    file.close();
    const QString sum = QString::fromUtf8(runTool(QStringLiteral("sha256sum"), {path("provenance.json")}));
    EXPECT_EQ(sum.section(QLatin1Char(' '), 0, 0), d.value(QStringLiteral("provenanceSha256")).toString());
}

TEST_F(VantrelAISync, FloatBandsInAnyLetterCase)
{
    for (const char* mode : {"FLOATBANDS", "floatbands"}) {
        QJsonObject request = plainRequest();
        request.insert(QStringLiteral("outputMode"), QString::fromLatin1(mode));
        request.insert(QStringLiteral("outputPath"), path("float.tif"));
        const SyncAnswer answer = syncRun(request);
        ASSERT_TRUE(answer.succeeded) << answer.error.toStdString();
        EXPECT_EQ(answer.document.value(QStringLiteral("bandCount")).toInt(), 3);
        EXPECT_EQ(answer.document.value(QStringLiteral("dataType")).toString(), QStringLiteral("Float32"));
        // Bias only on the right, where the input is zero.
        const QStringList values = syncPixel(path("float.tif"), 500, 100);
        ASSERT_EQ(values.size(), 3);
        EXPECT_DOUBLE_EQ(values[0].toDouble(), -0.25);
        EXPECT_DOUBLE_EQ(values[2].toDouble(), 0.25);
    }
    QJsonObject request = plainRequest();
    request.insert(QStringLiteral("outputMode"), QStringLiteral("float-bands"));
    const SyncAnswer answer = syncRun(request);
    ASSERT_TRUE(answer.succeeded);
    EXPECT_EQ(answer.document.value(QStringLiteral("bandCount")).toInt(), 1);
}

TEST_F(VantrelAISync, FailuresAfterTheRunAndBeforeIt)
{
    const struct
    {
        const char* name;
        QJsonObject extra;
        QString error;
    } cases[] = {
        {"string band",
         {{QStringLiteral("bands"), QJsonArray{1, QStringLiteral("2")}}},
         QStringLiteral("AI raster input band is outside the dataset band range.")},
        {"class codes without a package",
         {{QStringLiteral("applyManifestClassCodes"), true}},
         QStringLiteral("At least one class code is required for class-mask remapping.")},
        {"class codes on float bands",
         {{QStringLiteral("applyManifestClassCodes"), true}, {QStringLiteral("outputMode"), QStringLiteral("floatBands")}},
         QStringLiteral("Class-code remapping requires a single-band Int32 class mask.")},
        {"unknown provider",
         {{QStringLiteral("provider"), QStringLiteral("tpu")}},
         QStringLiteral("Unknown AI execution provider: tpu")},
    };
    for (const auto& c : cases) {
        QJsonObject request = plainRequest();
        for (auto it = c.extra.begin(); it != c.extra.end(); ++it)
            request.insert(it.key(), it.value());
        const SyncAnswer answer = syncRun(request);
        EXPECT_FALSE(answer.succeeded) << c.name;
        EXPECT_EQ(answer.error, c.error) << c.name;
    }
}

TEST_F(VantrelAISync, PreviewWithoutPaletteFailsAfterTheMainFile)
{
    QJsonObject request = plainRequest();
    request.insert(QStringLiteral("outputPath"), path("classes.tif"));
    request.insert(QStringLiteral("previewOutputPath"), path("preview.tif"));
    const SyncAnswer answer = syncRun(request);
    EXPECT_FALSE(answer.succeeded);
    EXPECT_EQ(answer.error, QStringLiteral("At least one class color is required for class-mask colorization."));
    // The main file stays, class indices unmapped; no preview.
    EXPECT_EQ(syncPixel(path("classes.tif"), 10, 10), QStringList{QStringLiteral("0")});
    EXPECT_EQ(syncPixel(path("classes.tif"), 590, 10), QStringList{QStringLiteral("2")});
    EXPECT_FALSE(QFileInfo::exists(path("preview.tif")));
}

TEST_F(VantrelAISync, ProgressReachesAHundredOnTheWorker)
{
    struct Record
    {
        std::thread::id caller = std::this_thread::get_id();
        std::vector<int> completed;
        int total = 0;
        int percent = 0;
        bool onCaller = false;
        std::wstring message;
    } record;
    const AiRasterProgressCallback callback = [](int32_t completed, int32_t total, int32_t percent,
                                                 const wchar_t* message, void* user) {
        auto* r = static_cast<Record*>(user);
        r->onCaller = r->onCaller || std::this_thread::get_id() == r->caller;
        r->completed.push_back(completed);
        r->total = total;
        r->percent = percent;
        r->message = message;
    };
    QJsonObject request = plainRequest();
    request.insert(QStringLiteral("tiling"), QJsonObject{{QStringLiteral("width"), 200}, {QStringLiteral("height"), 200}});
    const SyncAnswer answer = syncRun(request, callback, &record);
    ASSERT_TRUE(answer.succeeded) << answer.error.toStdString();
    ASSERT_FALSE(record.completed.empty());
    for (std::size_t i = 0; i < record.completed.size(); ++i)
        EXPECT_EQ(record.completed[i], static_cast<int>(i) + 1);
    EXPECT_EQ(record.completed.back(), record.total);
    EXPECT_EQ(record.total, answer.document.value(QStringLiteral("processedTiles")).toInt());
    EXPECT_EQ(record.percent, 100);
    EXPECT_FALSE(record.onCaller);
    EXPECT_EQ(record.message, QStringLiteral("Processed AI tile %1 of %1.").arg(record.total).toStdWString());
}

TEST_F(VantrelAISync, HostThreadsRunAtTheSameTime)
{
    QJsonObject request = plainRequest();
    request.insert(QStringLiteral("tiling"), QJsonObject{{QStringLiteral("width"), 256}});
    std::vector<SyncAnswer> answers(3);
    std::vector<std::thread> threads;
    for (SyncAnswer& answer : answers)
        threads.emplace_back([&answer, request] { answer = syncRun(request); });
    for (std::thread& thread : threads)
        thread.join();
    for (const SyncAnswer& answer : answers) {
        EXPECT_TRUE(answer.succeeded) << answer.error.toStdString();
        EXPECT_EQ(answer.document.value(QStringLiteral("width")).toInt(), 600);
    }
}

TEST_F(VantrelAISync, InspectionDocumentKeyByKey)
{
    const QString package = path("package");
    const AiModelPackage opened = makeSyncPackage(package);
    const std::wstring wide = package.toStdWString();
    const SyncAnswer answer = syncAnswerOf(VantrelAI_InspectModelPackageJson(wide.c_str()));
    ASSERT_TRUE(answer.succeeded) << answer.error.toStdString();
    const QJsonObject& d = answer.document;
    EXPECT_EQ(d.value(QStringLiteral("directoryPath")).toString(), package);
    EXPECT_EQ(d.value(QStringLiteral("manifestPath")).toString(), package + QStringLiteral("/vantrel-model.json"));
    EXPECT_EQ(d.value(QStringLiteral("modelPath")).toString(), package + QStringLiteral("/pointwise.onnx"));
    EXPECT_EQ(d.value(QStringLiteral("modelSha256")).toString(), opened.modelSha256());
    EXPECT_TRUE(d.value(QStringLiteral("valid")).toBool());
    EXPECT_EQ(d.value(QStringLiteral("validationErrors")).toArray(), QJsonArray());
    EXPECT_EQ(d.value(QStringLiteral("inputs")).toArray(),
              QJsonArray{QJsonValue(QJsonObject{{QStringLiteral("name"), QStringLiteral("x")},
                                                {QStringLiteral("dataType"), QStringLiteral("Float32")},
                                                {QStringLiteral("layout"), QStringLiteral("NCHW")},
                                                {QStringLiteral("shape"), QJsonArray{1, 3, -1, -1}}})});
    EXPECT_EQ(d.value(QStringLiteral("outputs")).toArray().size(), 1);
    EXPECT_EQ(d.value(QStringLiteral("providers")).toArray().first().toString(), QStringLiteral("CPU"));
    EXPECT_TRUE(d.value(QStringLiteral("warnings")).isArray());
    EXPECT_EQ(d.value(QStringLiteral("error")).toString(QStringLiteral("x")), QString());
    EXPECT_EQ(d.value(QStringLiteral("manifest")).toObject(), AiModelManifestWriter::toJsonObject(opened.manifest()));
    EXPECT_EQ(d.keys().size(), 12);

    // A changed model file: the document says so instead of failing.
    QFile model(package + QStringLiteral("/pointwise.onnx"));
    ASSERT_TRUE(model.open(QIODevice::Append));
    model.write("x");
    model.close();
    const SyncAnswer changed = syncAnswerOf(VantrelAI_InspectModelPackageJson(wide.c_str()));
    ASSERT_TRUE(changed.succeeded);
    EXPECT_FALSE(changed.document.value(QStringLiteral("valid")).toBool(true));
    EXPECT_EQ(changed.document.value(QStringLiteral("validationErrors")).toArray(),
              QJsonArray{QStringLiteral("Package model SHA-256 does not match the manifest.")});
}
