#include "ai/runtime/AiOutputDecoder.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace Vantrel::AI {

namespace {

enum class Activation { Identity, Sigmoid, Tanh, Softmax };

void throwIfInvalid(const AiTensor& tensor)
{
    const QList<QString> errors = tensor.validationErrors();
    if (!errors.isEmpty())
        throw std::invalid_argument(errors.join(QLatin1Char(' ')).toStdString());
}

std::int64_t selectedChannel(const QVariantMap& options)
{
    auto it = options.constFind(QStringLiteral("channel"));
    if (it == options.constEnd())
        it = options.constFind(QStringLiteral("classIndex"));
    return it == options.constEnd() ? -1 : it->toLongLong();
}

Activation activationOf(const QString& raw)
{
    const QString a = raw.trimmed().toLower();
    if (a == QLatin1String("none") || a == QLatin1String("identity"))
        return Activation::Identity;
    if (a == QLatin1String("sigmoid"))
        return Activation::Sigmoid;
    if (a == QLatin1String("tanh"))
        return Activation::Tanh;
    if (a == QLatin1String("softmax"))
        return Activation::Softmax;
    throw std::invalid_argument(QStringLiteral("Unsupported AI output activation '%1'.").arg(raw).toStdString());
}

float sigmoid(float v)
{
    // Two branches so that exp never overflows.
    if (v >= 0.0f)
        return 1.0f / (1.0f + std::exp(-v));
    const float e = std::exp(v);
    return e / (e + 1.0f);
}

} // namespace

AiTensor AiOutputDecoder::decode(const AiTensor& tensor, const AiOutputDecoderSpec& spec)
{
    throwIfInvalid(tensor);
    if (tensor.dataType != AiTensorDataType::Float32)
        throw std::invalid_argument("AI output decoding currently requires a Float32 tensor.");
    const qsizetype rank = tensor.shape.size();
    if (rank == 0)
        throw std::invalid_argument("AI output decoding requires a ranked tensor.");
    std::int64_t axis = spec.channelAxis;
    if (axis < 0)
        axis += rank;
    if (axis < 0 || axis >= rank)
        throw std::invalid_argument("AI output decoder channelAxis is outside the tensor rank.");
    const std::int64_t channels = tensor.shape[axis];
    if (channels < 1)
        throw std::invalid_argument("AI output decoder requires a fixed positive channel count.");
    const std::int64_t channel = selectedChannel(spec.options);
    if (channel >= channels)
        throw std::invalid_argument("AI output decoder channel is outside the tensor channel range.");
    if (channel < -1)
        throw std::invalid_argument("AI output decoder channel cannot be negative.");
    const Activation activation = activationOf(spec.activation);

    std::int64_t outer = 1;
    for (qsizetype d = 0; d < axis; ++d)
        outer *= tensor.shape[d];
    std::int64_t inner = 1;
    for (qsizetype d = axis + 1; d < rank; ++d)
        inner *= tensor.shape[d];
    const std::int64_t outChannels = channel >= 0 ? 1 : channels;

    AiTensor result;
    result.name = spec.id.isEmpty() ? tensor.name : spec.id;
    result.dataType = AiTensorDataType::Float32;
    result.shape = tensor.shape;
    if (channel >= 0)
        result.shape[axis] = 1;
    result.data = QByteArray(static_cast<qsizetype>(outer * outChannels * inner * 4), Qt::Uninitialized);
    const auto* in = reinterpret_cast<const float*>(tensor.data.constData());
    auto* out = reinterpret_cast<float*>(result.data.data());
    const std::int64_t first = channel >= 0 ? channel : 0;
    const std::int64_t end = channel >= 0 ? channel + 1 : channels;

    for (std::int64_t o = 0; o < outer; ++o) {
        for (std::int64_t i = 0; i < inner; ++i) {
            const float* column = in + o * channels * inner + i;
            float m = -std::numeric_limits<float>::infinity();
            float s = 0.0f;
            if (activation == Activation::Softmax) {
                for (std::int64_t c = 0; c < channels; ++c)
                    m = std::max(m, column[c * inner]);
                for (std::int64_t c = 0; c < channels; ++c)
                    s += std::exp(column[c * inner] - m);
            }
            for (std::int64_t c = first; c < end; ++c) {
                const float v = column[c * inner];
                float r = v;
                switch (activation) {
                case Activation::Softmax:
                    r = std::exp(v - m) / s;
                    break;
                case Activation::Sigmoid:
                    r = sigmoid(v);
                    break;
                case Activation::Tanh:
                    r = std::tanh(v);
                    break;
                case Activation::Identity:
                    break;
                }
                out[(o * outChannels + (c - first)) * inner + i] = r;
            }
        }
    }
    return result;
}

AiTensor AiOutputDecoder::threshold(const AiTensor& tensor, double t)
{
    if (!(t >= 0.0 && t <= 1.0))
        throw std::invalid_argument("AI output threshold must be between 0 and 1.");
    if (tensor.dataType != AiTensorDataType::Float32)
        throw std::invalid_argument("AI output thresholding requires a Float32 tensor.");
    throwIfInvalid(tensor);
    AiTensor result;
    result.name = tensor.name;
    result.dataType = AiTensorDataType::Int32;
    result.shape = tensor.shape;
    const qsizetype n = tensor.data.size() / 4;
    result.data = QByteArray(n * 4, Qt::Uninitialized);
    const auto* in = reinterpret_cast<const float*>(tensor.data.constData());
    auto* out = reinterpret_cast<std::int32_t*>(result.data.data());
    for (qsizetype k = 0; k < n; ++k)
        out[k] = static_cast<double>(in[k]) >= t ? 1 : 0;
    return result;
}

} // namespace Vantrel::AI
