#include "ai/runtime/AiTensor.h"
#include "ai/runtime/AiTensorElementType.h"

#include <gtest/gtest.h>

using namespace Vantrel::AI;

namespace {

const QString kName = QStringLiteral("Tensor name is required.");
const QString kShape = QStringLiteral("Tensor shape is required.");
const QString kDim = QStringLiteral("Runtime tensor dimensions must be positive.");
const QString kBytes = QStringLiteral("Tensor byte size does not match its data type and shape.");

AiTensor make(const char* name, AiTensorDataType type, QList<std::int64_t> shape, qsizetype bytes)
{
    AiTensor t;
    t.name = QString::fromLatin1(name);
    t.dataType = type;
    t.shape = std::move(shape);
    t.data = QByteArray(bytes, '\0');
    return t;
}

QList<float> values(int n)
{
    QList<float> v;
    for (int i = 0; i < n; ++i)
        v.append(static_cast<float>(i) * 0.5f);
    return v;
}

struct TensorCase
{
    const char* label;
    AiTensor tensor;
    std::int64_t elements;
    std::int64_t bytes;
    QList<QString> errors;
};

void PrintTo(const TensorCase& c, std::ostream* os)
{
    *os << c.label;
}

class AiTensorCases : public ::testing::TestWithParam<TensorCase>
{
};

constexpr std::int64_t k2p40 = std::int64_t{1} << 40;

const TensorCase kCases[] = {
    {"default", AiTensor(), 0, 0, {kName, kShape}},
    {"zero dimension", make("x", AiTensorDataType::Float32, {1, 0, 4}, 0), 0, 0, {kDim}},
    {"two bad dimensions", make("x", AiTensorDataType::Float32, {0, -1}, 0), 0, 0, {kDim, kDim}},
    {"blank name", make("  ", AiTensorDataType::Float32, {2}, 8), 2, 8, {kName}},
    {"exact bytes", make("x", AiTensorDataType::Float32, {2, 3}, 24), 6, 24, {}},
    {"short bytes", make("x", AiTensorDataType::Float32, {2, 3}, 20), 6, 24, {kBytes}},
    {"fromFloat32 12", AiTensor::fromFloat32(QStringLiteral("x"), {1, 3, 2, 2}, values(12)), 12, 48, {}},
    {"fromFloat32 10", AiTensor::fromFloat32(QStringLiteral("x"), {1, 3, 2, 2}, values(10)), 12, 48, {kBytes}},
    {"uint8", make("x", AiTensorDataType::UInt8, {4}, 4), 4, 4, {}},
    {"int64", make("x", AiTensorDataType::Int64, {4}, 32), 4, 32, {}},
    {"float64", make("x", AiTensorDataType::Float64, {4}, 32), 4, 32, {}},
    {"int32 wrong", make("x", AiTensorDataType::Int32, {4}, 4), 4, 16, {kBytes}},
    // Overflowing shapes never validate, whatever the data holds.
    {"overflow empty", make("x", AiTensorDataType::Float32, {k2p40, k2p40}, 0), 0, -1, {kBytes}},
    {"overflow data", make("x", AiTensorDataType::Float32, {k2p40, k2p40}, 16), 0, -1, {kBytes}},
    {"byte overflow", make("x", AiTensorDataType::Int64, {std::int64_t{1} << 61}, 0), std::int64_t{1} << 61, -1, {kBytes}},
    {"largest count", make("x", AiTensorDataType::UInt8, {std::int64_t{1} << 62}, 0), std::int64_t{1} << 62,
     std::int64_t{1} << 62, {kBytes}},
};

} // namespace

TEST_P(AiTensorCases, CountsSizesAndMessages)
{
    const TensorCase& c = GetParam();
    EXPECT_EQ(c.tensor.elementCount(), c.elements);
    EXPECT_EQ(c.tensor.expectedByteSize(), c.bytes);
    EXPECT_EQ(c.tensor.validationErrors(), c.errors);
}

INSTANTIATE_TEST_SUITE_P(Table, AiTensorCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             std::string s = info.param.label;
                             for (char& ch : s)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return s;
                         });

TEST(AiTensor, FromFloat32KeepsValuesInOrder)
{
    const AiTensor t = AiTensor::fromFloat32(QStringLiteral("in"), {3}, {1.5f, -2.0f, 3.25f});
    EXPECT_EQ(t.dataType, AiTensorDataType::Float32);
    ASSERT_EQ(t.data.size(), 12);
    const auto* f = reinterpret_cast<const float*>(t.data.constData());
    EXPECT_EQ(f[0], 1.5f);
    EXPECT_EQ(f[1], -2.0f);
    EXPECT_EQ(f[2], 3.25f);
}

TEST(AiTensorElementType, TableBothWays)
{
    struct Row { AiTensorDataType type; std::int64_t size; std::int32_t onnx; };
    const Row rows[] = {{AiTensorDataType::Float32, 4, 1}, {AiTensorDataType::Float64, 8, 11},
                        {AiTensorDataType::Int32, 4, 6}, {AiTensorDataType::Int64, 8, 7},
                        {AiTensorDataType::UInt8, 1, 2}};
    for (const Row& r : rows) {
        EXPECT_EQ(AiTensorElementType::size(r.type), r.size);
        EXPECT_EQ(AiTensorElementType::onnxElementType(r.type), r.onnx);
        EXPECT_EQ(AiTensorElementType::fromOnnxElementType(r.onnx), r.type);
    }
    EXPECT_EQ(AiTensorElementType::size(static_cast<AiTensorDataType>(9)), 0);
    for (std::int32_t unsupported : {0, 3, 4, 5, 8, 9, 10, 12, 13, 16})
        EXPECT_FALSE(AiTensorElementType::fromOnnxElementType(unsupported).has_value()) << unsupported;
}
