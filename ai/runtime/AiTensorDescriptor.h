#pragma once

#include "ai/runtime/AiTensorDataType.h"
#include "ai/runtime/AiTensorLayout.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace Vantrel::AI {

// A declared tensor, or what a session reports for one; -1 marks a dynamic dimension.
struct AiTensorSpec
{
    QString name;
    AiTensorDataType dataType = AiTensorDataType::Float32;
    AiTensorLayout layout = AiTensorLayout::Unknown;
    QList<std::int64_t> shape;
};

} // namespace Vantrel::AI
