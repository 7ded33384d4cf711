#pragma once

#include "ai/runtime/AiTensorDataType.h"

#include "vantrel.ai_export.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

namespace Vantrel::AI {

// A named tensor exchanged with an ONNX session: row-major elements in native byte order.
struct VANTREL_AI_EXPORT AiTensor
{
    QString name;
    AiTensorDataType dataType = AiTensorDataType::Float32;
    QList<std::int64_t> shape;
    QByteArray data;

    // 0 for an empty shape, a non-positive dimension or an overflowing product.
    std::int64_t elementCount() const;
    // -1 when the element count overflowed or the byte count would; never matches real data then.
    std::int64_t expectedByteSize() const;
    QList<QString> validationErrors() const;

    static AiTensor fromFloat32(const QString& name, const QList<std::int64_t>& shape,
                                const QList<float>& values);
};

} // namespace Vantrel::AI
