// Name functions of the AI enumerations; values outside a table get its fallback name.
#include "ai/runtime/AiCompatibilityStatus.h"
#include "ai/runtime/AiExecutionProvider.h"
#include "ai/runtime/AiModelProfileSource.h"
#include "ai/runtime/AiOutputKind.h"
#include "ai/runtime/AiTaskKind.h"
#include "ai/runtime/AiTensorDataType.h"
#include "ai/runtime/AiTensorLayout.h"

#include <array>

namespace Vantrel::AI {

namespace {

template <std::size_t N>
QString nameFrom(const std::array<const char*, N>& names, std::int32_t value, const char* fallback)
{
    if (value >= 0 && static_cast<std::size_t>(value) < N)
        return QString::fromLatin1(names[static_cast<std::size_t>(value)]);
    return QString::fromLatin1(fallback);
}

} // namespace

QString aiTaskKindName(AiTaskKind value)
{
    static constexpr std::array<const char*, 9> names{
        "unspecified", "classification", "multilabel_classification", "semantic_segmentation",
        "pixel_regression", "object_detection", "instance_segmentation", "change_detection",
        "raster_transform"};
    return nameFrom(names, static_cast<std::int32_t>(value), "unspecified");
}

QString aiTensorDataTypeName(AiTensorDataType value)
{
    static constexpr std::array<const char*, 5> names{"Float32", "Float64", "Int32", "Int64", "UInt8"};
    return nameFrom(names, static_cast<std::int32_t>(value), "Unknown");
}

QString aiTensorLayoutName(AiTensorLayout value)
{
    static constexpr std::array<const char*, 3> names{"Unknown", "NCHW", "NHWC"};
    return nameFrom(names, static_cast<std::int32_t>(value), "Unknown");
}

QString aiOutputKindName(AiOutputKind value)
{
    static constexpr std::array<const char*, 4> names{"Tensor", "Raster", "Mask", "Vector"};
    return nameFrom(names, static_cast<std::int32_t>(value), "Unknown");
}

QString aiExecutionProviderName(AiExecutionProvider value)
{
    static constexpr std::array<const char*, 5> names{"Auto", "CPU", "CUDA", "DirectML", "CoreML"};
    return nameFrom(names, static_cast<std::int32_t>(value), "Unknown");
}

QString aiCompatibilityStatusName(AiCompatibilityStatus value)
{
    static constexpr std::array<const char*, 4> names{"Compatible", "CompatibleWithWarnings", "ConfigurationRequired",
                                                      "Unsupported"};
    return nameFrom(names, static_cast<std::int32_t>(value), "Unsupported");
}

QString aiModelProfileSourceName(AiModelProfileSource value)
{
    static constexpr std::array<const char*, 3> names{"VantrelVerified", "OfficialAdapter", "Custom"};
    return nameFrom(names, static_cast<std::int32_t>(value), "Custom");
}

} // namespace Vantrel::AI
