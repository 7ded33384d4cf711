#include "ai/runtime/AiTensorElementType.h"

#include <array>

namespace Vantrel::AI {

namespace {

struct Entry
{
    AiTensorDataType type;
    std::int64_t size;
    std::int32_t onnx;
};

constexpr std::array<Entry, 5> kTable{{
    {AiTensorDataType::Float32, 4, 1},
    {AiTensorDataType::Float64, 8, 11},
    {AiTensorDataType::Int32, 4, 6},
    {AiTensorDataType::Int64, 8, 7},
    {AiTensorDataType::UInt8, 1, 2},
}};

const Entry* find(AiTensorDataType type)
{
    for (const Entry& entry : kTable) {
        if (entry.type == type)
            return &entry;
    }
    return nullptr;
}

} // namespace

std::int64_t AiTensorElementType::size(AiTensorDataType type)
{
    const Entry* entry = find(type);
    return entry ? entry->size : 0;
}

std::int32_t AiTensorElementType::onnxElementType(AiTensorDataType type)
{
    const Entry* entry = find(type);
    return entry ? entry->onnx : 0;
}

std::optional<AiTensorDataType> AiTensorElementType::fromOnnxElementType(std::int32_t onnxType)
{
    for (const Entry& entry : kTable) {
        if (entry.onnx == onnxType)
            return entry.type;
    }
    return std::nullopt;
}

} // namespace Vantrel::AI
