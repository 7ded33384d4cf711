#include "ai/vision/AiSamSession.h"
#include "support/ai/vision/AiSamTestPackage.h"
#include "tests/ai/runtime/AiTestErrors.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace Vantrel::AI {
namespace {

using Testing::AiSamTestPackage;
using Testing::errorOf;
using Testing::samModelPath;
using Testing::samReadAll;

AiSessionOptions samSessionTestCpu()
{
    AiSessionOptions options;
    options.provider = AiExecutionProvider::CPU;
    options.intraOpThreads = 1;
    return options;
}

class AiSamSessionTest : public ::testing::Test
{
protected:
    QString rootFor(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }
    QTemporaryDir m_dir;
};

TEST_F(AiSamSessionTest, OpensTheThreeGraphsOfAVerifiedPackage)
{
    AiSamTestPackage fixture(rootFor("ok"));
    AiSamSession session(fixture.write(), samSessionTestCpu());
    EXPECT_EQ(session.provider(), AiExecutionProvider::CPU);
    EXPECT_EQ(session.package().manifest(), fixture.manifest);
    ASSERT_EQ(session.inputs("text_encoder.onnx").size(), 2);
    EXPECT_EQ(session.inputs("text_encoder.onnx").at(1).name, "attention_mask");
    EXPECT_EQ(session.outputs("vision_encoder.onnx").size(), 4);
    EXPECT_EQ(session.outputs("decoder.onnx").at(4).name, "semantic_seg");

    for (const char* graph : {"tracker_encoder.onnx", "Decoder.onnx", ""}) {
        SCOPED_TRACE(graph);
        EXPECT_EQ(errorOf([&] { session.inputs(graph); }), "Unknown SAM3 graph.");
        EXPECT_EQ(errorOf([&] { session.outputs(graph); }), "Unknown SAM3 graph.");
        EXPECT_EQ(errorOf([&] { session.runGraph(graph, {}, {}); }), "Unknown SAM3 graph.");
    }

    // The text encoder runs by name: features = ids * mask.
    AiTensor ids{"input_ids", AiTensorDataType::Int64, {1, 32}, {}};
    AiTensor mask{"attention_mask", AiTensorDataType::Int64, {1, 32}, {}};
    std::vector<qint64> idValues(32, 49407);
    std::vector<qint64> maskValues(32, 0);
    idValues[0] = 49406;
    idValues[1] = 520;
    maskValues[0] = maskValues[1] = maskValues[2] = 1;
    ids.data = QByteArray(reinterpret_cast<const char*>(idValues.data()), 32 * 8);
    mask.data = QByteArray(reinterpret_cast<const char*>(maskValues.data()), 32 * 8);
    AiSamSession moved(std::move(session));
    const AiInferenceResult result = moved.runGraph("text_encoder.onnx", {ids, mask}, {});
    ASSERT_EQ(result.outputs.size(), 1);
    std::vector<float> features(32);
    ASSERT_EQ(result.outputs.at(0).data.size(), 32 * 4);
    std::memcpy(features.data(), result.outputs.at(0).data.constData(), 32 * 4);
    EXPECT_EQ(features[0], 49406.0f);
    EXPECT_EQ(features[1], 520.0f);
    EXPECT_EQ(features[2], 49407.0f);
    EXPECT_EQ(features[3], 0.0f);
}

TEST_F(AiSamSessionTest, StatusIsCheckedBeforeAnyGraphOpens)
{
    AiSamTestPackage missing(rootFor("missing"));
    missing.manifest.remove("status");
    // The graph is not an ONNX model at all: opening it would give the runtime's error.
    missing.replaceFile("decoder.onnx", "not a graph");
    EXPECT_EQ(errorOf([&] { AiSamSession(missing.write(), samSessionTestCpu()); }),
              "SAM3 package has not passed fixed-profile parity validation.");

    AiSamTestPackage tracker(rootFor("tracker"), AiSamTestPackage::Profile::Tracker);
    EXPECT_EQ(errorOf([&] { AiSamSession(tracker.write(), samSessionTestCpu()); }),
              "SAM3 package has not passed fixed-profile parity validation.");
    tracker.manifest.insert("status", "validated_cuda_fixed_profile");
    EXPECT_EQ(errorOf([&] { AiSamSession(tracker.write(), samSessionTestCpu()); }), "Unknown SAM3 graph name.");

    // Package failures come first, with the package's messages.
    AiSamTestPackage broken(rootFor("broken"));
    broken.manifest.insert("revision", "x");
    EXPECT_EQ(errorOf([&] { AiSamSession(broken.write(), samSessionTestCpu()); }),
              "SAM3 package identity/revision is missing.");
}

TEST_F(AiSamSessionTest, GraphsThatBreakTheContractAreRefused)
{
    struct Variant
    {
        const char* graph;
        const char* model;
        const char* message;
    };
    const Variant variants[] = {
        {"text_encoder.onnx", "sam3_text_encoder_int32.onnx", "SAM3 graph tensor name/type does not match its profile."},
        {"text_encoder.onnx", "sam3_text_encoder_swapped.onnx",
         "SAM3 graph tensor name/type does not match its profile."},
        {"vision_encoder.onnx", "sam3_vision_encoder_dynamic.onnx",
         "SAM3 graph input dimensions do not match the fixed profile."},
        {"decoder.onnx", "sam3_decoder_six.onnx", "Unexpected SAM3 tensor count."},
        // The text encoder in the decoder's place: two inputs where six are expected.
        {"decoder.onnx", "sam3_text_encoder.onnx", "Unexpected SAM3 tensor count."},
    };
    int index = 0;
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.model);
        AiSamTestPackage fixture(rootFor("variant") + QString::number(index++));
        fixture.replaceFile(v.graph, samReadAll(samModelPath(v.model)));
        EXPECT_EQ(errorOf([&] { AiSamSession(fixture.write(), samSessionTestCpu()); }), v.message);
    }
}

TEST_F(AiSamSessionTest, TensorContractRules)
{
    const auto spec = [](const char* name, AiTensorDataType type) {
        AiTensorSpec s;
        s.name = name;
        s.dataType = type;
        return s;
    };
    const QStringList text{"input_ids", "attention_mask"};
    EXPECT_EQ(errorOf([&] {
                  checkSamTensorContract(
                      {spec("input_ids", AiTensorDataType::Int64), spec("attention_mask", AiTensorDataType::Int64)},
                      text);
              }),
              "no error");
    EXPECT_EQ(errorOf([&] { checkSamTensorContract({spec("input_ids", AiTensorDataType::Int64)}, text); }),
              "Unexpected SAM3 tensor count.");
    EXPECT_EQ(errorOf([&] {
                  checkSamTensorContract(
                      {spec("Input_ids", AiTensorDataType::Int64), spec("attention_mask", AiTensorDataType::Int64)},
                      text);
              }),
              "SAM3 graph tensor name/type does not match its profile.");
    EXPECT_EQ(errorOf([&] { checkSamTensorContract({spec("pixel_values", AiTensorDataType::Float64)}, {"pixel_values"}); }),
              "SAM3 graph tensor name/type does not match its profile.");

    EXPECT_EQ(samGraphIndex("vision_encoder.onnx"), 0);
    EXPECT_EQ(samGraphIndex("text_encoder.onnx"), 1);
    EXPECT_EQ(samGraphIndex("decoder.onnx"), 2);
    EXPECT_EQ(errorOf([] { samGraphIndex("tracker_decoder.onnx"); }), "Unknown SAM3 graph.");
    EXPECT_EQ(samFpnTensorNames.size(), 4);
    EXPECT_EQ(samFpnTensorNames.at(3), "fpn_position_encoding_2");
}

TEST_F(AiSamSessionTest, SessionSettingsForceFullPrecisionAndBoundedArenas)
{
    AiSessionOptions caller;
    caller.provider = AiExecutionProvider::CUDA;
    caller.intraOpThreads = 3;
    caller.interOpThreads = 2;
    caller.enableMemoryPattern = false;
    caller.allowTf32 = true;
    const std::int64_t gib = 1073741824;
    const std::int64_t defaults[] = {6 * gib, 2 * gib, 3 * gib};
    for (qsizetype i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const AiSessionOptions graph = samGraphSessionOptions(caller, i);
        EXPECT_EQ(graph.memoryBudgetBytes, defaults[i]);
        EXPECT_FALSE(graph.allowTf32);
        EXPECT_TRUE(graph.arenaExtendSameAsRequested);
        EXPECT_TRUE(graph.shrinkArenaAfterRun);
        EXPECT_EQ(graph.provider, AiExecutionProvider::CUDA);
        EXPECT_EQ(graph.intraOpThreads, 3);
        EXPECT_EQ(graph.interOpThreads, 2);
        EXPECT_FALSE(graph.enableMemoryPattern);
    }
    caller.memoryBudgetBytes = gib;
    for (qsizetype i = 0; i < 3; ++i)
        EXPECT_EQ(samGraphSessionOptions(caller, i).memoryBudgetBytes, gib);
}

} // namespace
} // namespace Vantrel::AI
