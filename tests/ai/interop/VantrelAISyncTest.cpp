#include "ai/interop/VantrelAI.h"

#include "AiSyncTestSupport.h"

#include "ai/runtime/AiModelManifestLoader.h"
#include "ai/runtime/AiModelManifestWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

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

// The inspection opens only regular files and only inside the package: a
// FIFO or device would block or never end, and a path that leads out of the
// folder (by "..", an absolute path or a link) is refused by name.
TEST_F(VantrelAISync, InspectionOpensOnlyRegularFilesInsideThePackage)
{
    const QString package = path("package");
    const AiModelPackage opened = makeSyncPackage(package);
    const QString other = path("other");
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_TRUE(QFile::copy(opened.modelPath(), other + QStringLiteral("/x.onnx")));
    const QString fifo = package + QStringLiteral("/pipe.onnx");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("../other/x.onnx"), package + QStringLiteral("/escape.onnx")));
    ASSERT_TRUE(QFile::link(QStringLiteral("pointwise.onnx"), package + QStringLiteral("/alias.onnx")));

    const QString manifestPath = package + QStringLiteral("/vantrel-model.json");
    const auto inspectWith = [&](const QString& modelPath) {
        AiModelManifest manifest = opened.manifest();
        manifest.modelPath = modelPath;
        manifest.modelSha256.clear();
        QFile::remove(manifestPath);
        AiModelManifestWriter::toFile(manifest, manifestPath);
        const std::wstring wide = package.toStdWString();
        return syncAnswerOf(VantrelAI_InspectModelPackageJson(wide.c_str()));
    };
    const QString outside = QStringLiteral("Package model path must be relative and remain inside the package directory.");
    struct Case {
        QString modelPath;
        QString shownPath;
        QString error;
        QJsonArray validationErrors;
    };
    const Case cases[] = {
        {QStringLiteral("pipe.onnx"), fifo, QStringLiteral("Could not read AI model file: ") + fifo,
            QJsonArray{QStringLiteral("Package model file does not exist.")}},
        {QStringLiteral("/dev/zero"), QStringLiteral("/dev/zero"),
            QStringLiteral("AI model path leaves the package directory: /dev/zero"), QJsonArray{outside}},
        {QStringLiteral("/etc/passwd"), QStringLiteral("/etc/passwd"),
            QStringLiteral("AI model path leaves the package directory: /etc/passwd"), QJsonArray{outside}},
        {QStringLiteral("../other/x.onnx"), other + QStringLiteral("/x.onnx"),
            QStringLiteral("AI model path leaves the package directory: ") + other + QStringLiteral("/x.onnx"),
            QJsonArray{outside}},
        {QStringLiteral("escape.onnx"), package + QStringLiteral("/escape.onnx"),
            QStringLiteral("AI model path leaves the package directory: ") + package + QStringLiteral("/escape.onnx"),
            QJsonArray{outside}},
        {QStringLiteral("alias.onnx"), package + QStringLiteral("/alias.onnx"), QString(), QJsonArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modelPath.toStdString());
        const SyncAnswer answer = inspectWith(c.modelPath);
        ASSERT_TRUE(answer.succeeded) << answer.error.toStdString();
        const QJsonObject& d = answer.document;
        EXPECT_EQ(d.value(QStringLiteral("modelPath")).toString(), c.shownPath);
        EXPECT_EQ(d.value(QStringLiteral("error")).toString(), c.error);
        EXPECT_EQ(d.value(QStringLiteral("validationErrors")).toArray(), c.validationErrors);
        EXPECT_EQ(d.value(QStringLiteral("valid")).toBool(), c.validationErrors.isEmpty());
        EXPECT_EQ(d.value(QStringLiteral("providers")).toArray().first().toString(), QStringLiteral("CPU"));
        EXPECT_EQ(d.value(QStringLiteral("modelSha256")).toString().isEmpty(), !c.error.isEmpty());
    }

    // The manifest itself: a FIFO fails the call at once, and so does a file
    // past the size bound (sparse, so the test writes almost nothing).
    QFile::remove(manifestPath);
    ASSERT_EQ(::mkfifo(QFile::encodeName(manifestPath).constData(), 0600), 0);
    const std::wstring wide = package.toStdWString();
    SyncAnswer answer = syncAnswerOf(VantrelAI_InspectModelPackageJson(wide.c_str()));
    EXPECT_FALSE(answer.succeeded);
    EXPECT_EQ(answer.error, QStringLiteral("Could not open AI model manifest: ") + manifestPath);
    QFile::remove(manifestPath);
    {
        QFile large(manifestPath);
        ASSERT_TRUE(large.open(QIODevice::WriteOnly));
        large.write("{\"id\": \"m\"}");
        ASSERT_TRUE(large.resize(AiModelManifestLoader::kMaxManifestBytes + 1));
    }
    answer = syncAnswerOf(VantrelAI_InspectModelPackageJson(wide.c_str()));
    EXPECT_FALSE(answer.succeeded);
    EXPECT_EQ(answer.error,
        QStringLiteral("AI model manifest is larger than 4194304 bytes: ") + manifestPath);
}

// The catalog a host sends is bounded by its item count and its length before
// it is built, and a mode the library does not know is refused.
TEST(VantrelAISyncVlm, CatalogBoundsAndUnknownModes)
{
    const auto run = [](const QString& catalog, const QString& query) {
        const std::wstring c = catalog.toStdWString();
        const std::wstring q = query.toStdWString();
        return syncAnswerOf(VantrelAI_RunVlmCatalogQuery(c.c_str(), q.c_str()));
    };
    const auto catalogOf = [](int count, const QString& caption) {
        QJsonArray items;
        for (int i = 0; i < count; ++i)
            items.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("item%1").arg(i)},
                {QStringLiteral("crs"), QStringLiteral("EPSG:4326")}, {QStringLiteral("caption"), caption}});
        return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("items"), items}}).toJson(QJsonDocument::Compact));
    };
    const QString search = QStringLiteral("{\"text\":\"harbour\"}");

    SyncAnswer answer = run(catalogOf(10000, QStringLiteral("harbour")), search);
    ASSERT_TRUE(answer.succeeded) << answer.error.toStdString();
    EXPECT_EQ(answer.document.value(QStringLiteral("catalogSize")).toInt(), 10000);
    EXPECT_EQ(answer.document.value(QStringLiteral("results")).toArray().size(), 5);

    answer = run(catalogOf(10001, QStringLiteral("harbour")), search);
    EXPECT_FALSE(answer.succeeded);
    EXPECT_EQ(answer.error, QStringLiteral("VLM catalog must not hold more than 10000 items."));

    // Few items, long texts: the length bound, checked before anything is parsed.
    answer = run(catalogOf(2, QString(9 * 1024 * 1024, QLatin1Char('h'))), search);
    EXPECT_FALSE(answer.succeeded);
    EXPECT_EQ(answer.error, QStringLiteral("VLM catalog JSON must not be longer than 16777216 characters."));

    const QString unknown = QStringLiteral("VLM query mode must be search, caption, question-answer or detection.");
    const QString small = catalogOf(3, QStringLiteral("harbour"));
    for (const char* mode : {"5", "\"captions\"", "true", "[\"caption\"]", "{}"}) {
        SCOPED_TRACE(mode);
        answer = run(small, QStringLiteral("{\"mode\":%1,\"text\":\"harbour\"}").arg(QString::fromLatin1(mode)));
        EXPECT_FALSE(answer.succeeded);
        EXPECT_EQ(answer.error, unknown);
    }
    for (const char* mode : {"\"\"", "null", "\"SEARCH\"", "\"Detection\""}) {
        SCOPED_TRACE(mode);
        answer = run(small, QStringLiteral("{\"mode\":%1,\"text\":\"harbour\"}").arg(QString::fromLatin1(mode)));
        EXPECT_TRUE(answer.succeeded) << answer.error.toStdString();
    }
}
