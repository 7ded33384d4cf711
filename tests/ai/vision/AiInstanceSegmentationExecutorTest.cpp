#include "ai/runtime/AiRasterInferenceExecutor.h"
#include "ai/vision/AiInstanceSegmentationExecutor.h"
#include "AiDetectionTestSupport.h"
#include "support/ai/vision/AiInstanceTestSupport.h"
#include "tests/ai/runtime/AiTestErrors.h"
#include "support/ai/runtime/AiTestRasters.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace Vantrel::AI;
using Vantrel::AI::Testing::errorOf;
using Vantrel::AI::Testing::SegmentationPackageSpec;
using Vantrel::AI::Testing::SegmentationScene;
using Vantrel::AI::Testing::segmentationDecoder;

namespace {

// Two discs of radius 6, centres 11 apart, touching in a narrow neck.
SegmentationScene segmentationDiscs()
{
    SegmentationScene s;
    const auto d = [](int x, int y) {
        return float(std::max(6.0 - std::hypot(x - 9.0, y - 9.5), 6.0 - std::hypot(x - 20.0, y - 9.5)));
    };
    s.foregroundLogit = [d](int x, int y) { return d(x, y) >= 0 ? 8.0f : -8.0f; };
    s.distance = d;
    return s;
}

std::vector<int> segmentationLabels(const AiInstanceSegmentationResult& r)
{
    std::vector<int> labels(std::size_t(r.data.size() / 4));
    std::memcpy(labels.data(), r.data.constData(), labels.size() * 4);
    return labels;
}

} // namespace

class AiInstanceSegmentation : public ::testing::Test
{
protected:
    QTemporaryDir dir;

    QString package(const char* name, const SegmentationPackageSpec& spec = {})
    {
        return Vantrel::AI::Testing::writeSegmentationPackage(dir.filePath(QString::fromLatin1(name)), spec);
    }

    QString raster(const char* name, const SegmentationScene& s)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(Vantrel::AI::Testing::writeSegmentationRaster(path, s));
        return path;
    }

    static AiInstanceSegmentationRequest request(const QString& packagePath, const QString& rasterPath)
    {
        AiInstanceSegmentationRequest r;
        r.modelPackagePath = packagePath;
        r.rasterPath = rasterPath;
        return r;
    }
};

TEST_F(AiInstanceSegmentation, DiscsSplitIntoGeoreferencedInstances)
{
    const QString rasterPath = raster("discs.tif", segmentationDiscs());
    QList<int> percents;
    const AiInstanceSegmentationResult r = AiInstanceSegmentationExecutor::run(
        request(package("discs"), rasterPath), [&](const AiRasterInferenceProgress& p) { percents.append(p.percent); });
    EXPECT_FALSE(r.cancelled);
    EXPECT_EQ(r.instanceCount, 2);
    EXPECT_EQ(r.width, 40);
    EXPECT_EQ(r.height, 20);
    EXPECT_EQ(r.bandCount, 1);
    EXPECT_EQ(r.dataType, AiTensorDataType::Int32);
    EXPECT_EQ(percents, QList<int>{100});
    const std::vector<int> labels = segmentationLabels(r);
    ASSERT_EQ(labels.size(), 800u);
    EXPECT_EQ(labels[std::size_t(9 * 40 + 9)], 1);
    EXPECT_EQ(labels[std::size_t(9 * 40 + 20)], 2);
    EXPECT_EQ(labels[0], 0);
    ASSERT_EQ(r.decodedOutputs.size(), 3);
    EXPECT_EQ(r.decodedOutputs[0].decoderId, QStringLiteral("fg"));
    EXPECT_EQ(r.decodedOutputs[1].decoderId, QStringLiteral("edge"));
    EXPECT_EQ(r.decodedOutputs[2].decoderId, QStringLiteral("sdf"));
    EXPECT_EQ(r.provenance.modelRevision, QStringLiteral("r7"));
    EXPECT_EQ(r.provenance.modelId, QStringLiteral("contract-instances"));

    // The labels sit where the source raster does, as gdalinfo reports it.
    const std::optional<QByteArray> info = Vantrel::AI::Testing::runGdalTool(
        QStringLiteral("gdalinfo"), {QStringLiteral("-json"), rasterPath});
    ASSERT_TRUE(info.has_value());
    const QJsonObject json = QJsonDocument::fromJson(*info).object();
    const QJsonArray transform = json.value(QStringLiteral("geoTransform")).toArray();
    ASSERT_EQ(transform.size(), 6);
    ASSERT_EQ(r.geoTransform.size(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(r.geoTransform[i], transform[i].toDouble()) << i;
    EXPECT_EQ(r.projectionWkt.isEmpty(), json.value(QStringLiteral("coordinateSystem")).toObject().isEmpty());
    EXPECT_TRUE(r.projectionWkt.contains(QStringLiteral("32632")));

    // The labels write out as a GeoTIFF like any raster result.
    const QString out = dir.filePath(QStringLiteral("labels.tif"));
    AiRasterInferenceExecutor::writeGeoTiff(r, out);
    EXPECT_TRUE(QFileInfo(out).isFile());
}

TEST_F(AiInstanceSegmentation, MaterializationMarkerAndForegroundOnly)
{
    const QString rasterPath = raster("discs.tif", segmentationDiscs());
    // A boolean marker is found; an empty string is not a marker.
    SegmentationPackageSpec spec;
    AiMaterializationSpec blank;
    blank.decoder = QStringLiteral("all");
    blank.options = {{QStringLiteral("instanceSeparation"), QStringLiteral("  ")}};
    spec.before = {blank};
    EXPECT_EQ(AiInstanceSegmentationExecutor::run(request(package("marker", spec), rasterPath)).instanceCount, 2);

    SegmentationPackageSpec none;
    none.options = {{QStringLiteral("instanceSeparation"), QString()}};
    EXPECT_EQ(errorOf([&] { AiInstanceSegmentationExecutor::run(request(package("none", none), rasterPath)); }),
              "Manifest does not define an instance-separation materialization.");

    // Foreground only: one decoder runs and the discs stay one instance.
    SegmentationPackageSpec foregroundOnly;
    foregroundOnly.boundary.clear();
    foregroundOnly.distance.clear();
    const AiInstanceSegmentationResult r =
        AiInstanceSegmentationExecutor::run(request(package("fgonly", foregroundOnly), rasterPath));
    EXPECT_EQ(r.decodedOutputs.size(), 1);
    EXPECT_EQ(r.instanceCount, 1);
}

TEST_F(AiInstanceSegmentation, ThresholdsDefaultToTheDecoders)
{
    // A rectangle cut by a faint boundary line (sigmoid(-0.4) = 0.40) at x = 20.
    SegmentationScene s;
    s.foregroundLogit = [](int x, int y) { return x >= 5 && x < 35 && y >= 4 && y < 16 ? 1.0f : -8.0f; };
    s.boundaryLogit = [](int x, int) { return x == 20 ? -0.4f : -8.0f; };
    const QString rasterPath = raster("cut.tif", s);

    struct Case
    {
        const char* label;
        double foregroundDecoder, boundaryDecoder;
        QVariantMap options;
        std::int32_t instances;
    };
    const QVariantMap marker{{QStringLiteral("instanceSeparation"), QStringLiteral("yes")}};
    auto with = [&](const char* key, const QVariant& v) {
        QVariantMap m = marker;
        m.insert(QString::fromLatin1(key), v);
        return m;
    };
    const Case cases[] = {
        {"decoder thresholds: the line is a boundary", 0.5, 0.3, marker, 2},
        {"decoder boundary threshold above the line", 0.5, 0.45, marker, 1},
        {"option wins over the boundary decoder", 0.5, 0.3, with("boundaryThreshold", 0.45), 1},
        {"foreground decoder threshold above sigmoid(1)", 0.8, 0.3, marker, 0},
        {"option wins over the foreground decoder", 0.8, 0.3, with("foregroundThreshold", 0.7), 2},
        {"connectivity option", 0.5, 0.3, with("connectivity", 4), 2},
        {"minimum size option", 0.5, 0.3, with("minimumRegionPixels", 200), 0},
    };
    for (const Case& c : cases) {
        SegmentationPackageSpec spec;
        spec.distance.clear();
        spec.foregroundDecoderThreshold = c.foregroundDecoder;
        spec.boundaryDecoderThreshold = c.boundaryDecoder;
        spec.options = c.options;
        const QString path = package("cut", spec);
        EXPECT_EQ(AiInstanceSegmentationExecutor::run(request(path, rasterPath)).instanceCount, c.instances) << c.label;
        QDir(path).removeRecursively();
    }

    // Without a boundary decoder the separation keeps its own 0.5, whatever the options say.
    SegmentationPackageSpec noBoundary;
    noBoundary.boundary.clear();
    noBoundary.distance.clear();
    noBoundary.options = with("boundaryThreshold", 0.1);
    EXPECT_EQ(AiInstanceSegmentationExecutor::run(request(package("noedge", noBoundary), rasterPath)).instanceCount, 1);
}

TEST_F(AiInstanceSegmentation, CancelledRunCarriesTheFlag)
{
    AiInstanceSegmentationRequest r = request(package("discs"), raster("discs.tif", segmentationDiscs()));
    r.cancellationRequested = [] { return true; };
    const AiInstanceSegmentationResult result = AiInstanceSegmentationExecutor::run(r);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.instanceCount, 0);
    EXPECT_EQ(result.decodedOutputs.size(), 3);
    EXPECT_TRUE(result.decodedOutputs[0].result.cancelled);

    AiInstanceSegmentationRequest viaContext = request(package("context"), raster("discs.tif", segmentationDiscs()));
    viaContext.operationContext.cancellationCallback = [] { return true; };
    EXPECT_TRUE(AiInstanceSegmentationExecutor::run(viaContext).cancelled);
}

TEST_F(AiInstanceSegmentation, DecodedOutputsMustBeOneFloatBand)
{
    SegmentationPackageSpec threeBands;
    threeBands.foreground = QStringLiteral("all");
    threeBands.boundary.clear();
    threeBands.distance.clear();
    try {
        AiInstanceSegmentationExecutor::run(request(package("bands", threeBands), raster("discs.tif", segmentationDiscs())));
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Instance-separation decoder outputs must be single-band Float32 rasters.");
    }

    AiDecodedRasterOutput output;
    output.decoderId = QStringLiteral("x");
    output.result.width = 2;
    output.result.height = 1;
    output.result.bandCount = 1;
    output.result.dataType = AiTensorDataType::Int32;
    output.result.data = QByteArray(8, '\0');
    EXPECT_EQ(errorOf([&] { AiInstanceSegmentationExecutor::decodedOutputTensor(output); }),
              "Instance-separation decoder outputs must be single-band Float32 rasters.");
    output.result.dataType = AiTensorDataType::Float32;
    const AiTensor t = AiInstanceSegmentationExecutor::decodedOutputTensor(output);
    EXPECT_EQ(t.name, QStringLiteral("x"));
    EXPECT_EQ(t.shape, (QList<std::int64_t>{1, 1, 1, 2}));
    EXPECT_EQ(t.data.size(), 8);
    output.result.bandCount = 2;
    output.result.data = QByteArray(16, '\0');
    EXPECT_EQ(errorOf([&] { AiInstanceSegmentationExecutor::decodedOutputTensor(output); }),
              "Instance-separation decoder outputs must be single-band Float32 rasters.");
    output.result.cancelled = true;
    EXPECT_TRUE(AiInstanceSegmentationExecutor::decodedOutputTensor(output).data.isEmpty());

    EXPECT_EQ(errorOf([&] { AiInstanceSegmentationExecutor::findDecodedOutput({output}, QStringLiteral("y")); }),
              "Decoded raster output was not produced: y");
    const QList<AiDecodedRasterOutput> outputs{output, output};
    EXPECT_EQ(&AiInstanceSegmentationExecutor::findDecodedOutput(outputs, QStringLiteral("x")), &outputs[0]);
}

TEST_F(AiInstanceSegmentation, RequestAndManifestErrors)
{
    const QString rasterPath = raster("discs.tif", segmentationDiscs());
    const QString good = package("good");
    EXPECT_EQ(errorOf([&] { AiInstanceSegmentationExecutor::run(request(QStringLiteral(" "), QString())); }),
              "AI model package path is required.");
    EXPECT_EQ(errorOf([&] { AiInstanceSegmentationExecutor::run(request(good, QString())); }),
              "AI raster path is required.");
    SegmentationPackageSpec unknown;
    unknown.distance = QStringLiteral("nope");
    try {
        AiInstanceSegmentationExecutor::run(request(package("unknown", unknown), rasterPath));
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Manifest output decoder was not found: nope");
    }
    {
        QFile model(QDir(good).filePath(QStringLiteral("instance_heads.onnx")));
        ASSERT_TRUE(model.open(QIODevice::Append));
        model.write("x");
    }
    EXPECT_EQ(errorOf([&] { AiInstanceSegmentationExecutor::run(request(good, rasterPath)); }),
              "AI model package is invalid: Package model SHA-256 does not match the manifest.");
    EXPECT_EQ(errorOf([&] {
                  AiInstanceSegmentationExecutor::run(request(package("other"), dir.filePath(QStringLiteral("no.tif"))));
              }),
              "GDAL could not open the AI raster input.");

    AiModelManifest m;
    m.outputDecoders = {segmentationDecoder("a", "t", 0.5), segmentationDecoder("A", "t", 0.5)};
    EXPECT_EQ(AiInstanceSegmentationExecutor::findDecoderById(m, QStringLiteral("A")).id, QStringLiteral("A"));
    EXPECT_EQ(errorOf([&] { AiInstanceSegmentationExecutor::findDecoderById(m, QStringLiteral("a ")); }),
              "Manifest output decoder was not found: a ");
}
