#include "ai/runtime/AiTensor.h"

#include "ai/runtime/AiTensorElementType.h"

#include <cstring>
#include <limits>

namespace Vantrel::AI {

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// The product of the dimensions, or nothing when it overflows; 0 for a non-positive dimension.
std::optional<std::int64_t> checkedElementCount(const QList<std::int64_t>& shape)
{
    if (shape.isEmpty())
        return 0;
    std::int64_t product = 1;
    for (const std::int64_t dimension : shape) {
        if (dimension <= 0)
            return 0;
        if (product > kMax / dimension)
            return std::nullopt;
        product *= dimension;
    }
    return product;
}

} // namespace

std::int64_t AiTensor::elementCount() const
{
    return checkedElementCount(shape).value_or(0);
}

std::int64_t AiTensor::expectedByteSize() const
{
    const std::optional<std::int64_t> count = checkedElementCount(shape);
    if (!count)
        return -1;
    const std::int64_t elementSize = AiTensorElementType::size(dataType);
    if (elementSize > 0 && *count > kMax / elementSize)
        return -1;
    return *count * elementSize;
}

QList<QString> AiTensor::validationErrors() const
{
    QList<QString> errors;
    if (name.trimmed().isEmpty())
        errors.append(QStringLiteral("Tensor name is required."));
    if (shape.isEmpty())
        errors.append(QStringLiteral("Tensor shape is required."));
    for (const std::int64_t dimension : shape) {
        if (dimension <= 0)
            errors.append(QStringLiteral("Runtime tensor dimensions must be positive."));
    }
    if (static_cast<std::int64_t>(data.size()) != expectedByteSize())
        errors.append(QStringLiteral("Tensor byte size does not match its data type and shape."));
    return errors;
}

AiTensor AiTensor::fromFloat32(const QString& name, const QList<std::int64_t>& shape,
                               const QList<float>& values)
{
    AiTensor tensor;
    tensor.name = name;
    tensor.dataType = AiTensorDataType::Float32;
    tensor.shape = shape;
    tensor.data = QByteArray(reinterpret_cast<const char*>(values.constData()),
                             values.size() * static_cast<qsizetype>(sizeof(float)));
    return tensor;
}

} // namespace Vantrel::AI
