#include "ai/interop/RasterInferenceDocument.h"

#include "AiSyncTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace Vantrel::AI;
using Vantrel::AI::SyncTesting::makeSyncPackage;
using Vantrel::AI::SyncTesting::pointwiseModel;

namespace {

RasterInferenceCall rasterRequestRead(const char* json)
{
    return readRasterInferenceRequest(QJsonDocument::fromJson(QByteArray(json)).object());
}

std::string rasterRequestError(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

class RasterInferenceRequestPackage : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString package;

    void SetUp() override
    {
        package = dir.filePath(QStringLiteral("package"));
        makeSyncPackage(package);
    }

    RasterInferenceCall read(const QString& extra)
    {
        const QString json = QStringLiteral("{\"modelPackagePath\":\"%1\"%2}").arg(package, extra);
        return readRasterInferenceRequest(QJsonDocument::fromJson(json.toUtf8()).object());
    }
};

} // namespace

TEST(RasterInferenceRequest, DefaultsWithOnlyRasterAndModel)
{
    const RasterInferenceCall call = rasterRequestRead(R"({"rasterPath":"in.tif","modelPath":"m.onnx"})");
    const AiRasterInferenceRequest& r = call.request;
    EXPECT_EQ(r.rasterPath, QStringLiteral("in.tif"));
    EXPECT_EQ(r.modelPath, QStringLiteral("m.onnx"));
    EXPECT_TRUE(r.inputName.isEmpty());
    EXPECT_TRUE(r.outputName.isEmpty());
    EXPECT_TRUE(r.modelId.isEmpty());
    EXPECT_TRUE(r.modelSha256.isEmpty());
    EXPECT_TRUE(r.bands.isEmpty());
    EXPECT_EQ(r.sessionOptions.provider, AiExecutionProvider::Auto);
    EXPECT_EQ(r.sessionOptions.intraOpThreads, 0);
    EXPECT_EQ(r.sessionOptions.interOpThreads, 0);
    EXPECT_TRUE(r.sessionOptions.enableMemoryPattern);
    EXPECT_EQ(r.operationContext.resourceBudget.maximumMemoryBytes, 0);
    EXPECT_EQ(r.outputMode, 1);
    EXPECT_EQ(r.tiling.width, 512);
    EXPECT_EQ(r.tiling.height, 512);
    EXPECT_EQ(r.tiling.overlapX, 32);
    EXPECT_EQ(r.tiling.overlapY, 32);
    EXPECT_DOUBLE_EQ(r.normalization.scale, 1.0);
    EXPECT_TRUE(r.normalization.mean.isEmpty());
    EXPECT_TRUE(call.manifest.id.isEmpty());
    EXPECT_TRUE(call.manifest.metadata.isEmpty());
}

TEST(RasterInferenceRequest, LenientSessionKeys)
{
    const RasterInferenceCall call = rasterRequestRead(
        R"({"rasterPath":7,"provider":"CUDA","intraOpThreads":"4","interOpThreads":3,
            "enableMemoryPattern":false,"memoryBudgetBytes":5000000000})");
    EXPECT_TRUE(call.request.rasterPath.isEmpty());
    EXPECT_EQ(call.request.sessionOptions.provider, AiExecutionProvider::CUDA);
    EXPECT_EQ(call.request.sessionOptions.intraOpThreads, 0);
    EXPECT_EQ(call.request.sessionOptions.interOpThreads, 3);
    EXPECT_FALSE(call.request.sessionOptions.enableMemoryPattern);
    EXPECT_EQ(call.request.operationContext.resourceBudget.maximumMemoryBytes, 5000000000LL);

    EXPECT_EQ(rasterRequestRead(R"({"provider":12})").request.sessionOptions.provider, AiExecutionProvider::Auto);
    EXPECT_EQ(rasterRequestRead(R"({"provider":"Cpu"})").request.sessionOptions.provider, AiExecutionProvider::CPU);
    EXPECT_EQ(rasterRequestError([] { rasterRequestRead(R"({"provider":" cpu"})"); }),
              "Unknown AI execution provider:  cpu");
}

TEST(RasterInferenceRequest, OutputModeIgnoresLetterCaseOnly)
{
    const struct
    {
        const char* json;
        int mode;
    } cases[] = {
        {R"({"outputMode":"floatBands"})", 0}, {R"({"outputMode":"FLOATBANDS"})", 0},
        {R"({"outputMode":"FloatBANDS"})", 0}, {R"({"outputMode":"float-bands"})", 1},
        {R"({"outputMode":" floatBands"})", 1}, {R"({"outputMode":"classMask"})", 1},
        {R"({"outputMode":0})", 1},           {R"({})", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rasterRequestRead(c.json).request.outputMode, c.mode) << c.json;
}

TEST(RasterInferenceRequest, TilingAndNormalizationKeysReplaceOnlyWhenPresent)
{
    AiTileOptions tiling = rasterRequestRead(R"({"tiling":{"width":256}})").request.tiling;
    EXPECT_EQ(tiling.width, 256);
    EXPECT_EQ(tiling.height, 512);
    EXPECT_EQ(tiling.overlapX, 32);
    EXPECT_EQ(tiling.overlapY, 32);
    tiling = rasterRequestRead(R"({"tiling":{"width":"256","overlapY":null,"overlapX":1.5}})").request.tiling;
    EXPECT_EQ(tiling.width, 0);
    EXPECT_EQ(tiling.overlapY, 0);
    EXPECT_EQ(tiling.overlapX, 0);
    EXPECT_EQ(tiling.height, 512);
    tiling = rasterRequestRead(R"({"tiling":[256]})").request.tiling;
    EXPECT_EQ(tiling.width, 512);

    AiNormalization n = rasterRequestRead(R"({"normalization":{"scale":"2","mean":5}})").request.normalization;
    EXPECT_DOUBLE_EQ(n.scale, 0.0);
    EXPECT_TRUE(n.mean.isEmpty());
    EXPECT_TRUE(n.standardDeviation.isEmpty());
    n = rasterRequestRead(R"({"normalization":{"standardDeviation":[2,"x",0.5],"scale":255}})").request.normalization;
    EXPECT_EQ(n.standardDeviation, (QList<double>{2.0, 0.0, 0.5}));
    EXPECT_DOUBLE_EQ(n.scale, 255.0);
}

TEST(RasterInferenceRequest, BandsAndLists)
{
    EXPECT_EQ(rasterRequestRead(R"({"bands":[3,"2",1.5,1]})").request.bands, (QList<int>{3, 0, 0, 1}));
    EXPECT_TRUE(rasterRequestRead(R"({"bands":2})").request.bands.isEmpty());
    EXPECT_EQ(jsonIntList(QJsonArray{1, QStringLiteral("a"), true, -4}), (QList<int>{1, 0, 0, -4}));
    EXPECT_TRUE(jsonIntList(QJsonValue(3)).isEmpty());
    EXPECT_EQ(jsonDoubleList(QJsonArray{1, 0.25, QJsonValue()}), (QList<double>{1.0, 0.25, 0.0}));
    EXPECT_TRUE(jsonDoubleList(QJsonValue(QStringLiteral("1,2"))).isEmpty());
}

TEST(RasterInferenceRequest, ClassPalette)
{
    const QList<AiClassColor> palette = readClassPalette(QJsonDocument::fromJson(
        R"([{"code":10,"red":255,"green":"1","blue":2.5},7,{"code":30,"blue":255}])").array());
    ASSERT_EQ(palette.size(), 3);
    EXPECT_EQ(palette[0].code, 10);
    EXPECT_EQ(palette[0].red, 255);
    EXPECT_EQ(palette[0].green, 0);
    EXPECT_EQ(palette[0].blue, 0);
    EXPECT_EQ(palette[1].code, 0);
    EXPECT_EQ(palette[1].red, 0);
    EXPECT_EQ(palette[2].code, 30);
    EXPECT_EQ(palette[2].blue, 255);
    EXPECT_TRUE(readClassPalette(QJsonValue(QStringLiteral("red"))).isEmpty());
}

TEST_F(RasterInferenceRequestPackage, PackageFillsAndRequestKeysOverride)
{
    RasterInferenceCall call = read(QString());
    const AiRasterInferenceRequest& r = call.request;
    EXPECT_EQ(r.modelPath, QDir(package).filePath(QStringLiteral("pointwise.onnx")));
    EXPECT_EQ(r.modelId, QStringLiteral("pointwise"));
    EXPECT_EQ(r.modelVersion, QStringLiteral("1.2"));
    EXPECT_EQ(r.modelRevision, QStringLiteral("r7"));
    EXPECT_EQ(r.modelSha256.size(), 64);
    EXPECT_EQ(r.inputName, QStringLiteral("x"));
    EXPECT_EQ(r.outputName, QStringLiteral("y"));
    EXPECT_EQ(r.tiling.width, 256);
    EXPECT_EQ(r.tiling.overlapY, 16);
    EXPECT_EQ(r.normalization.mean, (QList<double>{0.0, 0.0, 0.0}));
    EXPECT_EQ(call.manifest.metadata.value(QStringLiteral("classCodes")).toList().size(), 3);

    call = read(QStringLiteral(R"(,"modelPath":"/elsewhere/other.onnx","modelId":"mine","inputName":"",
        "modelSha256":7,"tiling":{"height":128},"normalization":{"scale":2})"));
    EXPECT_EQ(call.request.modelPath, QDir(package).filePath(QStringLiteral("pointwise.onnx")));
    EXPECT_EQ(call.request.modelId, QStringLiteral("mine"));
    EXPECT_EQ(call.request.modelVersion, QStringLiteral("1.2"));
    EXPECT_EQ(call.request.inputName, QString());
    EXPECT_EQ(call.request.modelSha256.size(), 64);
    EXPECT_EQ(call.request.tiling.width, 256);
    EXPECT_EQ(call.request.tiling.height, 128);
    EXPECT_DOUBLE_EQ(call.request.normalization.scale, 2.0);
    EXPECT_EQ(call.request.normalization.standardDeviation, (QList<double>{1.0, 1.0, 1.0}));
}

TEST_F(RasterInferenceRequestPackage, PackageProblemsFailTheRead)
{
    // Every validation error, joined with one space.
    QDir(dir.path()).mkdir(QStringLiteral("broken"));
    QFile manifest(dir.filePath(QStringLiteral("broken/vantrel-model.json")));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write(R"({"version":"1","modelPath":"model.onnx",
        "inputs":[{"name":"x","dataType":"Float32","shape":[1]}],"outputs":[{"name":"y","dataType":"Float32","shape":[1]}]})");
    manifest.close();
    const QString broken = dir.filePath(QStringLiteral("broken"));
    EXPECT_EQ(rasterRequestError([&] {
                  readRasterInferenceRequest({{QStringLiteral("modelPackagePath"), broken}});
              }),
              "Model id is required. Package model file does not exist.");

    // Present with any value, the package is opened: an empty or non-string path names the
    // working folder, which holds no manifest.
    const std::string noManifest = "Could not open AI model manifest: ./vantrel-model.json";
    EXPECT_EQ(rasterRequestError([] { rasterRequestRead(R"({"modelPackagePath":""})"); }), noManifest);
    EXPECT_EQ(rasterRequestError([] { rasterRequestRead(R"({"modelPackagePath":null})"); }), noManifest);
}
