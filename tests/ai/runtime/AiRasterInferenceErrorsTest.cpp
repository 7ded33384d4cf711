#include "ai/runtime/AiRasterInferenceExecutor.h"
#include "ai/runtime/AiSession.h"
#include "AiTestErrors.h"
#include "support/ai/runtime/AiTestModels.h"
#include "support/ai/runtime/AiTestRasters.h"
#include "AiTestBytes.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Vantrel::AI;
using Vantrel::AI::Testing::errorOf;
using Vantrel::AI::Testing::modelPath;
using Vantrel::AI::Testing::pattern;
using Vantrel::AI::Testing::writeRaster;

namespace {

class AiRasterInferenceErrors : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("r.tif"));

    void SetUp() override { ASSERT_TRUE(writeRaster(path, 40, 30, 3, pattern)); }

    QString vrtNamingAFifo() const
    {
        const QString fifo = dir.filePath(QStringLiteral("pipe.tif"));
        const QString vrt = dir.filePath(QStringLiteral("pipe.vrt"));
        if (!QFileInfo::exists(fifo))
            EXPECT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QFile file(vrt);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<VRTDataset rasterXSize=\"40\" rasterYSize=\"30\"><VRTRasterBand dataType=\"Byte\" band=\"1\">"
                   "<SimpleSource><SourceFilename relativeToVRT=\"1\">pipe.tif</SourceFilename>"
                   "<SourceBand>1</SourceBand></SimpleSource></VRTRasterBand></VRTDataset>\n");
        return vrt;
    }

    AiRasterInferenceRequest request(const char* model, AiTileOptions tiling = {16, 16, 4, 4}) const
    {
        AiRasterInferenceRequest r;
        r.modelPath = modelPath(model);
        r.rasterPath = path;
        r.tiling = tiling;
        return r;
    }
};

using Vantrel::AI::Testing::floats;

} // namespace

TEST_F(AiRasterInferenceErrors, Table)
{
    struct Case
    {
        const char* label;
        std::function<void(AiRasterInferenceRequest&)> change;
        std::string message; // a trailing '*' matches a prefix
    };
    const Case cases[] = {
        {"blank model", [](auto& r) { r.modelPath = QStringLiteral(" "); }, "AI model path is required."},
        {"blank raster", [](auto& r) { r.rasterPath = QStringLiteral("\t"); }, "AI raster path is required."},
        {"unopenable raster", [&](auto& r) { r.rasterPath = dir.filePath(QStringLiteral("none.tif")); },
         "GDAL could not open the AI raster input."},
        // A VRT whose source is a FIFO would block inside GDAL's open.
        {"VRT naming a FIFO", [&](auto& r) { r.rasterPath = vrtNamingAFifo(); },
         "GDAL could not open the AI raster input."},
        {"band 0", [](auto& r) { r.bands = {1, 0}; }, "AI raster input band is outside the dataset band range."},
        {"band 4", [](auto& r) { r.bands = {4}; }, "AI raster input band is outside the dataset band range."},
        {"missing output", [](auto& r) { r.outputName = QStringLiteral("z"); }, "ONNX output tensor was not found: z"},
        {"decoder tensor missing", [](auto& r) {
             r.outputDecoder.id = QStringLiteral("d");
             r.outputDecoder.tensor = QStringLiteral("q");
         }, "ONNX output tensor was not found: q"},
        {"int64 head", [](auto& r) { r.modelPath = modelPath("argmax.onnx"); },
         "Raster inference currently requires a Float32 NCHW output tensor."},
        {"zero channels", [](auto& r) { r.modelPath = modelPath("zero_channels.onnx"); },
         "Raster inference currently requires a Float32 NCHW output tensor."},
        {"fixed-shape model", [](auto& r) { r.modelPath = modelPath("conv3x3_fixed.onnx"); }, "ONNX Runtime error: *"},
        {"wrong rank", [](auto& r) { r.modelPath = modelPath("rank2.onnx"); }, "ONNX Runtime error: *"},
        {"two bands for three channels", [](auto& r) { r.bands = {1, 2}; }, "ONNX Runtime error: *"},
        {"huge tiling", [](auto& r) { r.tiling = {2147483647, 2147483647, 0, 0}; }, "AI inference tile is too large."},
        {"planner", [](auto& r) { r.tiling = {16, 16, 16, 0}; },
         "AI tile overlap must be non-negative and smaller than the tile size."},
        {"missing model", [&](auto& r) { r.modelPath = dir.filePath(QStringLiteral("none.onnx")); },
         "ONNX model file does not exist: *"},
    };
    for (const Case& c : cases) {
        AiRasterInferenceRequest r = request("pointwise.onnx");
        c.change(r);
        const std::string error = errorOf([&] { AiRasterInferenceExecutor::run(r); });
        if (c.message.back() == '*')
            EXPECT_EQ(error.rfind(c.message.substr(0, c.message.size() - 1), 0), 0u) << c.label << ": " << error;
        else
            EXPECT_EQ(error, c.message) << c.label;
    }
}

TEST_F(AiRasterInferenceErrors, SparseGiantRasterIsDeniedBeforeAllocating)
{
    const QString giant = dir.filePath(QStringLiteral("giant.tif"));
    QProcess p;
    p.start(QStringLiteral("gdal_create"), {QStringLiteral("-of"), QStringLiteral("GTiff"), QStringLiteral("-outsize"),
                                            QStringLiteral("200000"), QStringLiteral("200000"), QStringLiteral("-bands"),
                                            QStringLiteral("3"), QStringLiteral("-ot"), QStringLiteral("Byte"),
                                            QStringLiteral("-co"), QStringLiteral("SPARSE_OK=YES"), QStringLiteral("-co"),
                                            QStringLiteral("TILED=YES"), QStringLiteral("-co"), QStringLiteral("BIGTIFF=YES"),
                                            giant});
    ASSERT_TRUE(p.waitForFinished(-1));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    AiRasterInferenceRequest r = request("pointwise.onnx", {});
    r.rasterPath = giant;
    r.operationContext.resourceBudget.maximumMemoryBytes = 64LL << 20;
    const std::string error = errorOf([&] { AiRasterInferenceExecutor::run(r); });
    EXPECT_EQ(error.rfind("[resource_policy.", 0), 0u) << error;
}

TEST_F(AiRasterInferenceErrors, Provenance)
{
    AiRasterInferenceRequest r = request("pointwise.onnx");
    r.modelId = QStringLiteral("pw");
    r.modelVersion = QStringLiteral("3");
    r.modelRevision = QStringLiteral("r9");
    r.bands = {3, 1, 2};
    const AiRasterInferenceResult out = AiRasterInferenceExecutor::run(r);
    const AiInferenceExecutionProvenance& p = out.provenance;
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                    .match(p.executionId)
                    .hasMatch())
        << p.executionId.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"))
                    .match(p.recordedAtUtc)
                    .hasMatch())
        << p.recordedAtUtc.toStdString();
    EXPECT_EQ(p.modelPath, QFileInfo(modelPath("pointwise.onnx")).absoluteFilePath());
    EXPECT_EQ(p.sourcePath, QFileInfo(path).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(p.modelPath).isAbsolute());
    QProcess sha;
    sha.start(QStringLiteral("sha256sum"), {modelPath("pointwise.onnx")});
    sha.waitForFinished();
    EXPECT_EQ(p.modelSha256, QString::fromLatin1(sha.readAllStandardOutput().left(64)));
    EXPECT_EQ(p.modelId, QStringLiteral("pw"));
    EXPECT_EQ(p.modelVersion, QStringLiteral("3"));
    EXPECT_EQ(p.modelRevision, QStringLiteral("r9"));
    EXPECT_EQ(p.sdkVersion, QStringLiteral("1.5.38"));
    EXPECT_EQ(p.runtimeVersion, AiSession::runtimeVersion());
    EXPECT_EQ(p.inputBands, (QList<int>{3, 1, 2}));
    EXPECT_EQ(p.crs, out.projectionWkt);
    EXPECT_EQ(p.outputMode, 1);
    EXPECT_EQ(p.outputWidth, 40);
    EXPECT_EQ(p.outputHeight, 30);
    EXPECT_EQ(p.outputBandCount, 1);
    EXPECT_EQ(p.outputDataType, AiTensorDataType::Int32);
    EXPECT_EQ(p.elapsedMilliseconds, out.elapsedMilliseconds);
    EXPECT_FALSE(p.cancelled);

    r.modelSha256 = QStringLiteral("given");
    EXPECT_EQ(AiRasterInferenceExecutor::run(r).provenance.modelSha256, QStringLiteral("given"));
}

TEST_F(AiRasterInferenceErrors, DecodedOutputs)
{
    AiRasterInferenceRequest r = request("two_heads.onnx");
    AiOutputDecoderSpec a;
    a.id = QStringLiteral("a");
    a.tensor = QStringLiteral("a");
    AiOutputDecoderSpec b;
    b.id = QStringLiteral("a ");
    b.tensor = QStringLiteral("b");
    b.options.insert(QStringLiteral("channel"), 1);
    QList<AiRasterInferenceProgress> reports;
    const QList<AiDecodedRasterOutput> outs = AiRasterInferenceExecutor::runDecodedOutputs(
        r, {a, b}, [&](const AiRasterInferenceProgress& p) { reports.append(p); });
    ASSERT_EQ(outs.size(), 2);
    EXPECT_EQ(outs[0].decoderId, QStringLiteral("a"));
    EXPECT_EQ(outs[1].decoderId, QStringLiteral("a "));
    EXPECT_EQ(outs[0].result.bandCount, 2);
    EXPECT_EQ(outs[1].result.bandCount, 1);
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.last().message,
              QStringLiteral("Processed AI tile %1 of %1 for 2 outputs.").arg(reports.last().totalTiles));
    const int pixels = 40 * 30;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            for (int o = 0; o < 2; ++o) {
                double expectedA = Testing::convBias(o), expectedB = Testing::convBias(o);
                for (int i = 0; i < 3; ++i) {
                    expectedA += Testing::convWeight(o, i, 0, 0, 1) * pattern(i, x, y);
                    expectedB += Testing::convWeight(o, i, 0, 0, 2) * pattern(i, x, y);
                }
                ASSERT_NEAR(floats(outs[0].result.data)[o * pixels + y * 40 + x], expectedA, 1e-5);
                if (o == 1) {
                    ASSERT_NEAR(floats(outs[1].result.data)[y * 40 + x], expectedB, 1e-5);
                }
            }
        }
    for (const AiDecodedRasterOutput& o : outs) {
        EXPECT_FALSE(o.result.cancelled);
        EXPECT_EQ(o.result.provenance.outputMode, 0);
        EXPECT_EQ(o.result.provenance.peakMemoryBytes, o.result.data.size());
        EXPECT_EQ(o.result.peakMemoryBytes, 0);
        EXPECT_EQ(o.result.geoTransform.size(), 6);
    }
    EXPECT_NE(outs[0].result.provenance.executionId, outs[1].result.provenance.executionId);
    EXPECT_EQ(outs[0].result.provenance.modelSha256, outs[1].result.provenance.modelSha256);

    AiOutputDecoderSpec blank;
    blank.id = QStringLiteral("  ");
    AiOutputDecoderSpec zero;
    zero.id = QStringLiteral("z");
    AiRasterInferenceRequest zeroModel = request("zero_channels.onnx");
    EXPECT_EQ(errorOf([&] { AiRasterInferenceExecutor::runDecodedOutputs(r, {a, a}); }), "AI output decoder ids must be unique.");
    EXPECT_EQ(errorOf([&] { AiRasterInferenceExecutor::runDecodedOutputs(r, {a, blank}); }),
              "Every AI output decoder must have an id.");
    EXPECT_EQ(errorOf([&] { AiRasterInferenceExecutor::runDecodedOutputs(r, {}); }),
              "At least one AI output decoder is required.");
    EXPECT_EQ(errorOf([&] { AiRasterInferenceExecutor::runDecodedOutputs(zeroModel, {zero}); }),
              "Runtime tensor dimensions must be positive."); // the decoder's own check comes first

    bool stop = false;
    r.cancellationRequested = [&] { return stop; };
    stop = true;
    const QList<AiDecodedRasterOutput> cancelled = AiRasterInferenceExecutor::runDecodedOutputs(r, {a});
    EXPECT_TRUE(cancelled[0].result.cancelled);
    EXPECT_EQ(cancelled[0].result.bandCount, 0);
    EXPECT_TRUE(cancelled[0].result.data.isEmpty());
}
