#pragma once

#include "ai/runtime/AiTensorDataType.h"

#include "vantrel.ai_export.h"

#include <cstdint>
#include <optional>

namespace Vantrel::AI {

// The one table between the library's element types and ONNX Runtime's element numbers
// (ONNXTensorElementDataType values, kept as plain integers).
struct VANTREL_AI_EXPORT AiTensorElementType
{
    // Bytes per element; 0 for a value outside the table.
    static std::int64_t size(AiTensorDataType type);
    // ONNX Runtime's number for the type; 0 (undefined) for a value outside the table.
    static std::int32_t onnxElementType(AiTensorDataType type);
    // The library's type for an ONNX Runtime number, or nothing when it cannot be represented.
    static std::optional<AiTensorDataType> fromOnnxElementType(std::int32_t onnxType);
};

} // namespace Vantrel::AI
