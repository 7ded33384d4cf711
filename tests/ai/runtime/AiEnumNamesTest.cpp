#include "ai/runtime/AiExecutionProvider.h"
#include "ai/runtime/AiOutputKind.h"
#include "ai/runtime/AiTaskKind.h"
#include "ai/runtime/AiTensorDataType.h"
#include "ai/runtime/AiTensorLayout.h"

#include <gtest/gtest.h>

using namespace Vantrel::AI;

namespace {

template <typename E>
E as(int value)
{
    return static_cast<E>(value);
}

struct NameCase
{
    const char* family;
    QString (*name)(int);
    int value;
    const char* expected;
};

const NameCase kNameCases[] = {
    {"task", [](int v) { return aiTaskKindName(as<AiTaskKind>(v)); }, 0, "unspecified"},
    {"task", [](int v) { return aiTaskKindName(as<AiTaskKind>(v)); }, 2, "multilabel_classification"},
    {"task", [](int v) { return aiTaskKindName(as<AiTaskKind>(v)); }, 5, "object_detection"},
    {"task", [](int v) { return aiTaskKindName(as<AiTaskKind>(v)); }, 8, "raster_transform"},
    {"task", [](int v) { return aiTaskKindName(as<AiTaskKind>(v)); }, 9, "unspecified"},
    {"task", [](int v) { return aiTaskKindName(as<AiTaskKind>(v)); }, 42, "unspecified"},
    {"task", [](int v) { return aiTaskKindName(as<AiTaskKind>(v)); }, -1, "unspecified"},
    {"type", [](int v) { return aiTensorDataTypeName(as<AiTensorDataType>(v)); }, 0, "Float32"},
    {"type", [](int v) { return aiTensorDataTypeName(as<AiTensorDataType>(v)); }, 1, "Float64"},
    {"type", [](int v) { return aiTensorDataTypeName(as<AiTensorDataType>(v)); }, 2, "Int32"},
    {"type", [](int v) { return aiTensorDataTypeName(as<AiTensorDataType>(v)); }, 3, "Int64"},
    {"type", [](int v) { return aiTensorDataTypeName(as<AiTensorDataType>(v)); }, 4, "UInt8"},
    {"type", [](int v) { return aiTensorDataTypeName(as<AiTensorDataType>(v)); }, 5, "Unknown"},
    {"type", [](int v) { return aiTensorDataTypeName(as<AiTensorDataType>(v)); }, -1, "Unknown"},
    {"layout", [](int v) { return aiTensorLayoutName(as<AiTensorLayout>(v)); }, 0, "Unknown"},
    {"layout", [](int v) { return aiTensorLayoutName(as<AiTensorLayout>(v)); }, 1, "NCHW"},
    {"layout", [](int v) { return aiTensorLayoutName(as<AiTensorLayout>(v)); }, 2, "NHWC"},
    {"layout", [](int v) { return aiTensorLayoutName(as<AiTensorLayout>(v)); }, 42, "Unknown"},
    {"kind", [](int v) { return aiOutputKindName(as<AiOutputKind>(v)); }, 0, "Tensor"},
    {"kind", [](int v) { return aiOutputKindName(as<AiOutputKind>(v)); }, 3, "Vector"},
    {"kind", [](int v) { return aiOutputKindName(as<AiOutputKind>(v)); }, 4, "Unknown"},
    {"kind", [](int v) { return aiOutputKindName(as<AiOutputKind>(v)); }, -1, "Unknown"},
    {"provider", [](int v) { return aiExecutionProviderName(as<AiExecutionProvider>(v)); }, 0, "Auto"},
    {"provider", [](int v) { return aiExecutionProviderName(as<AiExecutionProvider>(v)); }, 1, "CPU"},
    {"provider", [](int v) { return aiExecutionProviderName(as<AiExecutionProvider>(v)); }, 3, "DirectML"},
    {"provider", [](int v) { return aiExecutionProviderName(as<AiExecutionProvider>(v)); }, 4, "CoreML"},
    {"provider", [](int v) { return aiExecutionProviderName(as<AiExecutionProvider>(v)); }, 42, "Unknown"},
};

} // namespace

TEST(AiEnumNames, NamesAndFallbacks)
{
    for (const NameCase& c : kNameCases)
        EXPECT_EQ(c.name(c.value).toStdString(), c.expected) << c.family << " " << c.value;
}
