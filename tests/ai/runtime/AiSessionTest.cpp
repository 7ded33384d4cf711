#include "ai/runtime/AiOrtApi.h"
#include "ai/runtime/AiSession.h"
#include "AiTestErrors.h"
#include "support/ai/runtime/AiTestModels.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace Vantrel::AI;
using Vantrel::AI::Testing::errorOf;
using Vantrel::AI::Testing::modelPath;

namespace {

QList<float> ramp(int n, float scale = 0.01f)
{
    QList<float> v;
    for (int i = 0; i < n; ++i)
        v.append(static_cast<float>((i * 37) % 101) * scale - 0.3f);
    return v;
}

QList<float> floats(const AiTensor& t)
{
    const auto* f = reinterpret_cast<const float*>(t.data.constData());
    return QList<float>(f, f + t.data.size() / 4);
}

AiSession open(const char* name, AiSessionOptions options = {})
{
    return AiSession(modelPath(name), options);
}

class Counter
{
public:
    std::function<bool()> query(bool answer)
    {
        return [this, answer] {
            ++calls;
            return answer;
        };
    }
    std::atomic<int> calls{0};
};

} // namespace

TEST(AiSession, OpensOnCpuAndDescribesTensors)
{
    const AiSession session = open("conv3x3.onnx");
    EXPECT_EQ(session.provider(), AiExecutionProvider::CPU);
    EXPECT_EQ(session.modelPath(), modelPath("conv3x3.onnx"));
    ASSERT_EQ(session.inputs().size(), 1);
    const AiTensorSpec in = session.inputs()[0];
    EXPECT_EQ(in.name, QStringLiteral("x"));
    EXPECT_EQ(in.dataType, AiTensorDataType::Float32);
    EXPECT_EQ(in.layout, AiTensorLayout::NCHW);
    EXPECT_EQ(in.shape, (QList<std::int64_t>{1, 3, -1, -1}));
    ASSERT_EQ(session.outputs().size(), 1);
    EXPECT_EQ(session.outputs()[0].shape, (QList<std::int64_t>{1, 2, -1, -1}));

    const AiSession rank2 = open("rank2.onnx");
    EXPECT_EQ(rank2.inputs()[0].layout, AiTensorLayout::Unknown);
    const AiSession argmax = open("argmax.onnx");
    EXPECT_EQ(argmax.outputs()[0].dataType, AiTensorDataType::Int64);
}

TEST(AiSession, OpeningRefusals)
{
    AiSessionOptions negative;
    negative.memoryBudgetBytes = -1;
    AiSessionOptions directMl;
    directMl.provider = AiExecutionProvider::DirectML;
    AiSessionOptions coreMl;
    coreMl.provider = AiExecutionProvider::CoreML;
    const QString missing = modelPath("missing.onnx");
    struct Case
    {
        QString path;
        AiSessionOptions options;
        std::string message;
    };
    const Case cases[] = {
        {modelPath("identity.onnx"), negative, "Negative CUDA arena limit."},
        // A missing file is reported before the provider test.
        {missing, directMl, "ONNX model file does not exist: " + missing.toStdString()},
        {modelPath("identity.onnx"), directMl, "Requested ONNX execution provider is unavailable: DirectML"},
        {modelPath("identity.onnx"), coreMl, "Requested ONNX execution provider is unavailable: CoreML"},
        {modelPath("bool_input.onnx"), {}, "The ONNX model uses an unsupported tensor data type."},
        {modelPath("float16_input.onnx"), {}, "The ONNX model uses an unsupported tensor data type."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf([&] { AiSession(c.path, c.options); }), c.message) << c.path.toStdString();
    EXPECT_EQ(errorOf([&] { open("truncated.onnx"); }).rfind("ONNX Runtime error: ", 0), 0u);

    // The runtime would block on a FIFO and read a device for ever: only regular files open.
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("model.onnx"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& path : {fifo, QStringLiteral("/dev/zero")})
        EXPECT_EQ(errorOf([&] { AiSession(path, AiSessionOptions()); }),
                  "ONNX model file is not a regular file: " + path.toStdString());
}

TEST(AiSession, CudaOpensOrFailsClearly)
{
    AiSessionOptions cuda;
    cuda.provider = AiExecutionProvider::CUDA;
    const std::string error = errorOf([&] { open("identity.onnx", cuda); });
    if (error != "no error") {
        const bool known = error == "Requested ONNX execution provider is unavailable: CUDA"
                           || error.rfind("ONNX Runtime error: ", 0) == 0;
        EXPECT_TRUE(known) << error;
    }
}

TEST(AiSession, IdentityAndConvolutionValues)
{
    const AiSession identity = open("identity.onnx");
    const AiTensor in = AiTensor::fromFloat32(QStringLiteral("x"), {1, 3, 8, 8}, ramp(192));
    const QByteArray before = in.data;
    const AiInferenceResult r = identity.run({in});
    EXPECT_EQ(r.provider, AiExecutionProvider::CPU);
    EXPECT_GE(r.elapsedMilliseconds, 0);
    ASSERT_EQ(r.outputs.size(), 1);
    EXPECT_EQ(r.outputs[0].name, QStringLiteral("y"));
    EXPECT_EQ(r.outputs[0].shape, (QList<std::int64_t>{1, 3, 8, 8}));
    EXPECT_EQ(r.outputs[0].data, in.data);
    EXPECT_EQ(in.data, before);

    const int h = 5, w = 7;
    const QList<float> x = ramp(3 * h * w);
    AiInferenceResult conv;
    {
        const AiSession session = open("conv3x3.onnx");
        conv = session.run({AiTensor::fromFloat32(QStringLiteral("x"), {1, 3, h, w}, x)});
    }
    // The result outlives its session.
    ASSERT_EQ(conv.outputs[0].shape, (QList<std::int64_t>{1, 2, h, w}));
    const QList<float> y = floats(conv.outputs[0]);
    for (int o = 0; o < 2; ++o)
        for (int r0 = 0; r0 < h; ++r0)
            for (int c0 = 0; c0 < w; ++c0) {
                double sum = Testing::convBias(o);
                for (int i = 0; i < 3; ++i)
                    for (int ky = 0; ky < 3; ++ky)
                        for (int kx = 0; kx < 3; ++kx) {
                            const int rr = r0 + ky - 1, cc = c0 + kx - 1;
                            if (rr >= 0 && rr < h && cc >= 0 && cc < w)
                                sum += Testing::convWeight(o, i, ky, kx) * x[(i * h + rr) * w + cc];
                        }
                EXPECT_NEAR(y[(o * h + r0) * w + c0], sum, 1e-5);
            }
}

TEST(AiSession, InputRefusals)
{
    const AiSession add = open("add.onnx");
    const AiTensor a = AiTensor::fromFloat32(QStringLiteral("a"), {1, 4}, {1, 2, 3, 4});
    const AiTensor b = AiTensor::fromFloat32(QStringLiteral("b"), {1, 4}, {1, 1, 1, 1});
    AiTensor wrongType = b;
    wrongType.dataType = AiTensorDataType::Int32;
    AiTensor broken = AiTensor::fromFloat32(QStringLiteral(" "), {1, 0}, {1});
    struct Case
    {
        QList<AiTensor> inputs;
        std::string message;
    };
    const Case cases[] = {
        {{a}, "Inference input count does not match the ONNX model."},
        {{a, a}, "Inference tensor names must be unique."},
        {{a, broken}, "Tensor name is required. Runtime tensor dimensions must be positive. "
                      "Tensor byte size does not match its data type and shape."},
        {{a, AiTensor::fromFloat32(QStringLiteral("B"), {1, 4}, {1, 1, 1, 1})}, "Missing ONNX input tensor: b"},
        {{a, wrongType}, "ONNX input tensor type mismatch: b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf([&] { add.run(c.inputs); }), c.message);

    const AiInferenceResult sum = add.run({b, a});
    EXPECT_EQ(floats(sum.outputs[0]), (QList<float>{2, 3, 4, 5}));

    const AiSession identity = open("identity.onnx");
    const std::string rank = errorOf([&] { identity.run({AiTensor::fromFloat32(QStringLiteral("x"), {3, 8, 8}, ramp(192))}); });
    EXPECT_EQ(rank.rfind("ONNX Runtime error: ", 0), 0u) << rank;
}

TEST(AiSession, EmptyAndScalarOutputs)
{
    const AiSession zero = open("zero_channels.onnx");
    const AiInferenceResult z = zero.run({AiTensor::fromFloat32(QStringLiteral("x"), {1, 3, 2, 2}, ramp(12))});
    EXPECT_EQ(z.outputs[0].shape, (QList<std::int64_t>{1, 0, 2, 2}));
    EXPECT_TRUE(z.outputs[0].data.isEmpty());

    const AiSession scalar = open("scalar_output.onnx");
    const AiInferenceResult s = scalar.run({AiTensor::fromFloat32(QStringLiteral("x"), {1, 4}, {1, 2, 3, 4})});
    EXPECT_TRUE(s.outputs[0].shape.isEmpty());
    EXPECT_TRUE(s.outputs[0].data.isEmpty());
}

TEST(AiSession, Int64Output)
{
    const AiSession argmax = open("argmax.onnx");
    QList<float> x(3 * 2, 0.0f);
    x[0 * 2 + 0] = 1.0f; // pixel 0: channel 0
    x[2 * 2 + 1] = 1.0f; // pixel 1: channel 2
    const AiInferenceResult r = argmax.run({AiTensor::fromFloat32(QStringLiteral("x"), {1, 3, 1, 2}, x)});
    ASSERT_EQ(r.outputs[0].dataType, AiTensorDataType::Int64);
    ASSERT_EQ(r.outputs[0].data.size(), 16);
    const auto* v = reinterpret_cast<const std::int64_t*>(r.outputs[0].data.constData());
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[1], 2);
}

TEST(AiSession, StoppingRuns)
{
    const AiSession loop = open("endless_loop.onnx");
    const QList<AiTensor> in{AiTensor::fromFloat32(QStringLiteral("x"), {1}, {0.0f})};

    Counter already;
    try {
        loop.run(in, {0, already.query(true)});
        FAIL();
    } catch (const AiInferenceInterrupted& e) {
        EXPECT_EQ(e.reason(), AiInferenceStopReason::Cancelled);
        EXPECT_STREQ(e.what(), "AI inference cancelled.");
    }
    EXPECT_EQ(already.calls, 1);

    EXPECT_EQ(errorOf([&] { loop.run(in, {-1, {}}); }), "Negative inference deadline.");

    try {
        loop.run(in, {50, {}});
        FAIL();
    } catch (const AiInferenceInterrupted& e) {
        EXPECT_EQ(e.reason(), AiInferenceStopReason::DeadlineExceeded);
        EXPECT_STREQ(e.what(), "AI inference deadline exceeded.");
    }

    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        cancel = true;
    });
    try {
        loop.run(in, {0, [&] { return cancel.load(); }});
        ADD_FAILURE();
    } catch (const AiInferenceInterrupted& e) {
        EXPECT_EQ(e.reason(), AiInferenceStopReason::Cancelled);
    }
    canceller.join();

    std::atomic<int> calls{0};
    try {
        loop.run(in, {0, [&]() -> bool {
                          if (++calls > 1)
                              throw std::out_of_range("query failed on the watchdog");
                          return false;
                      }});
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "query failed on the watchdog");
    }
}

TEST(AiSession, BoundedRunThatFinishes)
{
    const AiSession identity = open("identity.onnx");
    const AiTensor in = AiTensor::fromFloat32(QStringLiteral("x"), {1, 3, 8, 8}, ramp(192));
    const AiInferenceResult r = identity.run({in}, {60000, [] { return false; }});
    EXPECT_EQ(r.outputs[0].data, in.data);
}

TEST(AiSession, MoveOnly)
{
    AiSession a = open("identity.onnx");
    AiSession b = std::move(a);
    EXPECT_EQ(b.inputs().size(), 1);
    AiSession c = open("add.onnx");
    c = std::move(b);
    EXPECT_EQ(c.modelPath(), modelPath("identity.onnx"));
}

TEST(AiOrtApi, MissingTableIsAnError)
{
    EXPECT_EQ(errorOf([] { AiOrtApi::require(nullptr); }), "The loaded ONNX Runtime does not offer C API version 26.");
    EXPECT_NO_THROW(AiOrtApi::get());
}
