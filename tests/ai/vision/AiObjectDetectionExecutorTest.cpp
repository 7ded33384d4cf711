#include "ai/vision/AiObjectDetectionExecutor.h"
#include "AiDetectionTestSupport.h"
#include "tests/ai/runtime/AiTestErrors.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Vantrel::AI;
using Vantrel::AI::Testing::contractDetections;
using Vantrel::AI::Testing::contractSurvivors;
using Vantrel::AI::Testing::DetectionPackageSpec;
using Vantrel::AI::Testing::detectionManifest;
using Vantrel::AI::Testing::errorOf;

namespace {

// The contract model's outputs, as a session would return them.
AiInferenceResult executorInference()
{
    QList<float> boxes, scores, classes;
    for (const auto& d : contractDetections()) {
        boxes.append({d.box[0], d.box[1], d.box[2], d.box[3]});
        scores.append(d.score);
        classes.append(float(d.classIndex));
    }
    AiInferenceResult r;
    r.provider = AiExecutionProvider::CUDA;
    r.elapsedMilliseconds = 42;
    r.outputs = {AiTensor::fromFloat32(QStringLiteral("boxes"), {6, 4}, boxes),
                 AiTensor::fromFloat32(QStringLiteral("scores"), {6}, scores),
                 AiTensor::fromFloat32(QStringLiteral("classes"), {6}, classes)};
    return r;
}

AiOutputDecoderSpec& executorDecoder(AiModelManifest& m, const char* id)
{
    for (AiOutputDecoderSpec& d : m.outputDecoders) {
        if (d.id == QLatin1String(id))
            return d;
    }
    throw std::logic_error("no such decoder");
}

void expectContractSurvivors(const QList<AiDetection>& got, const char* label)
{
    ASSERT_EQ(got.size(), 4) << label;
    const QString labels[] = {QStringLiteral("car"), QStringLiteral("truck"), QStringLiteral("bus")};
    for (int i = 0; i < 4; ++i) {
        const auto& want = contractDetections()[std::size_t(contractSurvivors()[std::size_t(i)])];
        EXPECT_EQ((std::array<double, 4>{got[i].minimumX, got[i].minimumY, got[i].maximumX, got[i].maximumY}),
                  (std::array<double, 4>{want.box[0], want.box[1], want.box[2], want.box[3]}))
            << label << " " << i;
        EXPECT_NEAR(got[i].score, want.score, 1e-6) << label << " " << i;
        EXPECT_EQ(got[i].classIndex, want.classIndex) << label << " " << i;
        EXPECT_EQ(got[i].label, labels[want.classIndex]) << label << " " << i;
    }
}

} // namespace

TEST(AiObjectDetectionExecutor, DecodesTheRolesOfTheManifest)
{
    const AiObjectDetectionResult r = AiObjectDetectionExecutor::decode(detectionManifest({}), executorInference());
    expectContractSurvivors(r.detections, "decode");
    EXPECT_EQ(r.provider, AiExecutionProvider::CUDA);
    EXPECT_EQ(r.elapsedMilliseconds, 42);
}

TEST(AiObjectDetectionExecutor, RolesAreTrimmedAndCaseFolded)
{
    AiModelManifest m = detectionManifest({});
    executorDecoder(m, "boxes").options[QStringLiteral("role")] = QStringLiteral("  BOXES ");
    EXPECT_EQ(AiObjectDetectionExecutor::findDetectionDecoder(m, QStringLiteral("boxes")).id, QStringLiteral("boxes"));

    AiOutputDecoderSpec second = executorDecoder(m, "scores");
    second.id = QStringLiteral("scores2");
    second.options[QStringLiteral("role")] = QStringLiteral(" Scores");
    m.outputDecoders.append(second);
    EXPECT_EQ(errorOf([&] { AiObjectDetectionExecutor::decode(m, executorInference()); }),
              "Object-detection output role 'scores' is duplicated.");

    AiModelManifest missing = detectionManifest({});
    missing.outputDecoders.removeLast();
    EXPECT_EQ(errorOf([&] { AiObjectDetectionExecutor::decode(missing, executorInference()); }),
              "Object-detection output role 'classes' is missing.");
    try {
        AiObjectDetectionExecutor::decode(missing, executorInference());
    } catch (const std::invalid_argument&) {
    }

    AiModelManifest other = detectionManifest({});
    other.task = AiTaskKind::SemanticSegmentation;
    EXPECT_EQ(errorOf([&] { AiObjectDetectionExecutor::decode(other, executorInference()); }),
              "AI manifest task must be object_detection.");
}

TEST(AiObjectDetectionExecutor, OutputsAreFoundByExactNameBoxesClassesScores)
{
    const AiModelManifest m = detectionManifest({});
    AiInferenceResult r = executorInference();
    r.outputs[1].name = QStringLiteral("Scores");
    r.outputs[2].name = QStringLiteral("classes ");
    EXPECT_EQ(errorOf([&] { AiObjectDetectionExecutor::decode(m, r); }),
              "Inference output tensor was not produced: classes");
    r.outputs[2].name = QStringLiteral("classes");
    EXPECT_EQ(errorOf([&] { AiObjectDetectionExecutor::decode(m, r); }),
              "Inference output tensor was not produced: scores");
    r.outputs.removeFirst();
    try {
        AiObjectDetectionExecutor::decode(m, r);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Inference output tensor was not produced: boxes");
    }

    // The first output of a name wins.
    AiInferenceResult twice = executorInference();
    twice.outputs.append(AiTensor::fromFloat32(QStringLiteral("boxes"), {1}, {0}));
    EXPECT_EQ(&AiObjectDetectionExecutor::findInferenceOutput(twice, QStringLiteral("boxes")), &twice.outputs[0]);
}

TEST(AiObjectDetectionExecutor, OptionsLayerThresholdThenBoxesScoresClasses)
{
    DetectionPackageSpec spec;
    spec.scoreThreshold = 0.65; // drops 0.6 and 0.3
    AiObjectDetectionResult r = AiObjectDetectionExecutor::decode(detectionManifest(spec), executorInference());
    EXPECT_EQ(r.detections.size(), 2);

    spec.boxesOptions = {{QStringLiteral("scoreThreshold"), 0.95}, {QStringLiteral("maximumDetections"), 1}};
    spec.scoresOptions = {{QStringLiteral("scoreThreshold"), 0.5}};
    r = AiObjectDetectionExecutor::decode(detectionManifest(spec), executorInference());
    ASSERT_EQ(r.detections.size(), 1); // the boxes' cap, the scores' threshold
    EXPECT_NEAR(r.detections[0].score, 0.9, 1e-6);

    spec.classesOptions = {{QStringLiteral("scoreThreshold"), 0.2}, {QStringLiteral("maximumDetections"), 10},
                           {QStringLiteral("classAgnosticNms"), true}};
    r = AiObjectDetectionExecutor::decode(detectionManifest(spec), executorInference());
    EXPECT_EQ(r.detections.size(), 3); // agnostic: the 0.6 box goes under the 0.7 one
}

TEST(AiObjectDetectionExecutor, ScoresPassTheOutputDecoderWhenAsked)
{
    AiInferenceResult logits = executorInference();
    QList<float> values;
    for (const auto& d : contractDetections())
        values.append(std::log(d.score / (1.0f - d.score)));
    logits.outputs[1] = AiTensor::fromFloat32(QStringLiteral("scores"), {1, 6}, values);

    DetectionPackageSpec spec;
    spec.scoresActivation = QStringLiteral(" Sigmoid ");
    expectContractSurvivors(AiObjectDetectionExecutor::decode(detectionManifest(spec), logits).detections, "sigmoid");

    // Raw logits with the identity: 0.9 -> 2.2, 0.1 -> -2.2 ...
    spec.scoresActivation = QStringLiteral("Identity");
    const QList<AiDetection> raw = AiObjectDetectionExecutor::decode(detectionManifest(spec), logits).detections;
    ASSERT_FALSE(raw.isEmpty());
    EXPECT_GT(raw[0].score, 2.0);

    // A channel selection sends even "none" through the output decoder, which checks it.
    spec.scoresActivation = QStringLiteral("none");
    spec.scoresOptions = {{QStringLiteral("channel"), 7}};
    EXPECT_EQ(errorOf([&] { AiObjectDetectionExecutor::decode(detectionManifest(spec), logits); }),
              "AI output decoder channel is outside the tensor channel range.");
    spec.scoresOptions = {{QStringLiteral("classIndex"), 0}};
    // One channel of [1,6] leaves one score for six boxes.
    EXPECT_EQ(errorOf([&] { AiObjectDetectionExecutor::decode(detectionManifest(spec), logits); }),
              "AI detection boxes, scores, and classes must contain the same number of detections.");
}

class AiObjectDetectionRun : public ::testing::Test
{
protected:
    QTemporaryDir dir;

    QString package(const char* name, const DetectionPackageSpec& spec)
    {
        return Vantrel::AI::Testing::writeDetectionPackage(dir.path(), QString::fromLatin1(name), spec);
    }

    static QList<AiTensor> image(QList<std::int64_t> shape = {1, 3, 64, 64})
    {
        return {AiTensor::fromFloat32(QStringLiteral("image"), shape, QList<float>(64 * 64 * 3, 0.5f))};
    }
};

TEST_F(AiObjectDetectionRun, RunsTheContractModels)
{
    expectContractSurvivors(AiObjectDetectionExecutor::run(package("nchw", {}), image(), {}).detections, "nchw");

    DetectionPackageSpec nhwc;
    nhwc.model = "detection_nhwc.onnx";
    nhwc.layout = AiTensorLayout::NHWC;
    nhwc.inputShape = {1, 64, 64, 3};
    nhwc.boxesShape = {1, 6, 4};
    const AiObjectDetectionResult r = AiObjectDetectionExecutor::run(package("nhwc", nhwc), image({1, 64, 64, 3}), {});
    expectContractSurvivors(r.detections, "nhwc");
    EXPECT_EQ(r.provider, AiExecutionProvider::CPU);
    EXPECT_GE(r.elapsedMilliseconds, 0);

    DetectionPackageSpec normalized;
    normalized.model = "detection_normalized.onnx";
    normalized.boxesOptions = {{QStringLiteral("normalizedCoordinates"), true}, {QStringLiteral("imageWidth"), 64},
                               {QStringLiteral("imageHeight"), 64}};
    const AiObjectDetectionResult n = AiObjectDetectionExecutor::run(package("normalized", normalized), image(), {});
    ASSERT_EQ(n.detections.size(), 4);
    EXPECT_NEAR(n.detections[1].maximumY, 60, 1e-4);
}

TEST_F(AiObjectDetectionRun, RefusesBadPackagesAndEmptyOutputs)
{
    EXPECT_EQ(errorOf([&] { AiObjectDetectionExecutor::run(QStringLiteral("  "), image(), {}); }),
              "AI model package path is required.");

    const QString tampered = package("tampered", {});
    {
        QFile model(QDir(tampered).filePath(QStringLiteral("detection_nchw.onnx")));
        ASSERT_TRUE(model.open(QIODevice::Append));
        model.write("x");
    }
    EXPECT_EQ(errorOf([&] { AiObjectDetectionExecutor::run(tampered, image(), {}); }),
              "AI model package is invalid: Package model SHA-256 does not match the manifest.");
    try {
        AiObjectDetectionExecutor::run(tampered, image(), {});
    } catch (const std::invalid_argument&) {
    }

    DetectionPackageSpec empty;
    empty.model = "detection_empty.onnx";
    empty.boxesShape = {-1, 4};
    empty.countShape = {-1};
    EXPECT_EQ(errorOf([&] { AiObjectDetectionExecutor::run(package("empty", empty), image(), {}); }),
              "Runtime tensor dimensions must be positive.");

    // The task is checked after the run, by decode.
    DetectionPackageSpec segmentation;
    segmentation.task = AiTaskKind::SemanticSegmentation;
    EXPECT_EQ(errorOf([&] { AiObjectDetectionExecutor::run(package("segmentation", segmentation), image(), {}); }),
              "AI manifest task must be object_detection.");
    EXPECT_EQ(errorOf([&] {
                  AiObjectDetectionExecutor::run(package("nchw2", {}), {AiTensor::fromFloat32(QStringLiteral("x"), {1}, {0})},
                                                 {});
              }).rfind("Missing ONNX input tensor", 0),
              0u);
}
