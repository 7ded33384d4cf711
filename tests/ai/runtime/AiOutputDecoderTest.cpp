#include "ai/runtime/AiOutputDecoder.h"
#include "AiTestErrors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Vantrel::AI;
using Vantrel::AI::Testing::errorOf;

namespace {

AiTensor logits(std::int64_t channels, std::int64_t h, std::int64_t w)
{
    QList<float> v;
    for (std::int64_t i = 0; i < channels * h * w; ++i)
        v.append(static_cast<float>((i * 13) % 17) * 0.4f - 3.0f);
    return AiTensor::fromFloat32(QStringLiteral("logits"), {1, channels, h, w}, v);
}

const float* floats(const AiTensor& t)
{
    return reinterpret_cast<const float*>(t.data.constData());
}

AiOutputDecoderSpec spec(const char* activation, QVariantMap options = {})
{
    AiOutputDecoderSpec s;
    s.activation = QString::fromLatin1(activation);
    s.options = std::move(options);
    return s;
}

} // namespace

TEST(AiOutputDecoder, SoftmaxSumsToOne)
{
    const AiTensor in = logits(3, 4, 5);
    const AiTensor out = AiOutputDecoder::decode(in, spec(" Softmax "));
    EXPECT_EQ(out.name, QStringLiteral("logits"));
    EXPECT_EQ(out.shape, in.shape);
    for (int p = 0; p < 20; ++p) {
        double sum = 0;
        for (int c = 0; c < 3; ++c)
            sum += floats(out)[c * 20 + p];
        EXPECT_NEAR(sum, 1.0, 1e-6);
    }
}

TEST(AiOutputDecoder, ChannelSelection)
{
    const AiTensor in = logits(3, 2, 2);
    AiOutputDecoderSpec s = spec("none", {{QStringLiteral("classIndex"), 2}});
    s.id = QStringLiteral("head");
    const AiTensor two = AiOutputDecoder::decode(in, s);
    EXPECT_EQ(two.name, QStringLiteral("head"));
    EXPECT_EQ(two.shape, (QList<std::int64_t>{1, 1, 2, 2}));
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(floats(two)[p], floats(in)[8 + p]);

    const AiTensor all = AiOutputDecoder::decode(in, spec("none", {{QStringLiteral("channel"), -1}}));
    EXPECT_EQ(all.shape, in.shape);
    EXPECT_EQ(all.data, in.data);

    const AiTensor wins =
        AiOutputDecoder::decode(in, spec("none", {{QStringLiteral("channel"), 0}, {QStringLiteral("classIndex"), 2}}));
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(floats(wins)[p], floats(in)[p]);

    // Softmax of one channel still normalises over all of them.
    const AiTensor soft = AiOutputDecoder::decode(in, spec("softmax", {{QStringLiteral("channel"), 1}}));
    const AiTensor softAll = AiOutputDecoder::decode(in, spec("softmax"));
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(floats(soft)[p], floats(softAll)[4 + p]);

    // Channel axis -3 of a rank-4 tensor is axis 1.
    AiOutputDecoderSpec negative = spec("none", {{QStringLiteral("channel"), 1}});
    negative.channelAxis = -3;
    EXPECT_EQ(AiOutputDecoder::decode(in, negative).shape, (QList<std::int64_t>{1, 1, 2, 2}));
    // The last axis as channels.
    AiOutputDecoderSpec last = spec("none", {{QStringLiteral("channel"), 1}});
    last.channelAxis = -1;
    const AiTensor lastOut = AiOutputDecoder::decode(in, last);
    EXPECT_EQ(lastOut.shape, (QList<std::int64_t>{1, 3, 2, 1}));
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(floats(lastOut)[k], floats(in)[k * 2 + 1]);
}

TEST(AiOutputDecoder, Activations)
{
    const AiTensor in = AiTensor::fromFloat32(QStringLiteral("t"), {1, 4}, {-80.0f, 0.0f, 0.5f, 80.0f});
    AiOutputDecoderSpec s = spec("sigmoid");
    const AiTensor sig = AiOutputDecoder::decode(in, s);
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(std::isfinite(floats(sig)[k]));
    EXPECT_NEAR(floats(sig)[0], 0.0f, 1e-30);
    EXPECT_EQ(floats(sig)[1], 0.5f);
    EXPECT_NEAR(floats(sig)[2], 1.0 / (1.0 + std::exp(-0.5)), 1e-7);
    EXPECT_EQ(floats(sig)[3], 1.0f);
    const AiTensor th = AiOutputDecoder::decode(in, spec("TANH"));
    EXPECT_NEAR(floats(th)[2], std::tanh(0.5), 1e-7);
    EXPECT_EQ(floats(th)[0], -1.0f);
    EXPECT_EQ(AiOutputDecoder::decode(in, spec(" identity")).data, in.data);
}

TEST(AiOutputDecoder, Refusals)
{
    const AiTensor in = logits(3, 2, 2);
    AiTensor ints = in;
    ints.dataType = AiTensorDataType::Int32;
    AiTensor scalar;
    scalar.name = QStringLiteral("s");
    AiOutputDecoderSpec axis5 = spec("none");
    axis5.channelAxis = 4;
    AiOutputDecoderSpec axisMinus5 = spec("none");
    axisMinus5.channelAxis = -5;
    AiTensor overflow;
    overflow.name = QStringLiteral("huge");
    overflow.shape = {std::int64_t{1} << 40, std::int64_t{1} << 40};
    struct Case
    {
        AiTensor tensor;
        AiOutputDecoderSpec spec;
        std::string message;
    };
    const Case cases[] = {
        {overflow, spec("none"), "Tensor byte size does not match its data type and shape."},
        {ints, spec("none"), "AI output decoding currently requires a Float32 tensor."},
        {scalar, spec("none"), "Tensor shape is required."},
        {in, axis5, "AI output decoder channelAxis is outside the tensor rank."},
        {in, axisMinus5, "AI output decoder channelAxis is outside the tensor rank."},
        {in, spec("none", {{QStringLiteral("channel"), 3}}), "AI output decoder channel is outside the tensor channel range."},
        {in, spec("none", {{QStringLiteral("channel"), -2}}), "AI output decoder channel cannot be negative."},
        {in, spec(" ReLU "), "Unsupported AI output activation ' ReLU '."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf([&] { AiOutputDecoder::decode(c.tensor, c.spec); }), c.message);
}

TEST(AiOutputDecoder, Threshold)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const AiTensor in = AiTensor::fromFloat32(QStringLiteral("p"), {1, 5}, {-0.5f, 0.0f, 0.49f, 0.5f, nan});
    const AiTensor zero = AiOutputDecoder::threshold(in, 0.0);
    EXPECT_EQ(zero.dataType, AiTensorDataType::Int32);
    EXPECT_EQ(zero.shape, in.shape);
    const auto* z = reinterpret_cast<const std::int32_t*>(zero.data.constData());
    EXPECT_EQ((QList<int>{z[0], z[1], z[2], z[3], z[4]}), (QList<int>{0, 1, 1, 1, 0}));
    const AiTensor half = AiOutputDecoder::threshold(in, 0.5);
    const auto* h = reinterpret_cast<const std::int32_t*>(half.data.constData());
    EXPECT_EQ((QList<int>{h[0], h[1], h[2], h[3], h[4]}), (QList<int>{0, 0, 0, 1, 0}));

    AiTensor ints = in;
    ints.dataType = AiTensorDataType::Int32;
    AiTensor broken = in;
    broken.data.chop(4);
    EXPECT_EQ(errorOf([&] { AiOutputDecoder::threshold(in, 1.5); }), "AI output threshold must be between 0 and 1.");
    EXPECT_EQ(errorOf([&] { AiOutputDecoder::threshold(in, -0.1); }), "AI output threshold must be between 0 and 1.");
    EXPECT_EQ(errorOf([&] { AiOutputDecoder::threshold(ints, 0.5); }), "AI output thresholding requires a Float32 tensor.");
    EXPECT_EQ(errorOf([&] { AiOutputDecoder::threshold(broken, 0.5); }),
              "Tensor byte size does not match its data type and shape.");
}
