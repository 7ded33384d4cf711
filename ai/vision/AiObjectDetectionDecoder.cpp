#include "ai/vision/AiObjectDetectionDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

namespace Vantrel::AI {

namespace {

enum class BoxFormat { Xyxy, Xywh, CxCyWh };

struct Candidate
{
    double minX;
    double minY;
    double maxX;
    double maxY;
    double score;
    std::int64_t index; // tensor row: equal scores keep their tensor order
    std::int32_t classIndex;
};

// Highest score first; the row breaks ties so that the order is total and repeatable.
bool ranksBefore(const Candidate& a, const Candidate& b)
{
    return a.score > b.score || (a.score == b.score && a.index < b.index);
}

template <typename T>
double load(const char* data, std::int64_t i)
{
    T value;
    std::memcpy(&value, data + i * static_cast<std::int64_t>(sizeof(T)), sizeof(T));
    return static_cast<double>(value);
}

// Element i of a scores or classes tensor, widened to double. The type is checked when
// a value is first needed, so a tensor that is never read raises nothing.
double valueAt(const AiTensor& tensor, std::int64_t i)
{
    const char* data = tensor.data.constData();
    switch (tensor.dataType) {
    case AiTensorDataType::Float32:
        return load<float>(data, i);
    case AiTensorDataType::Float64:
        return load<double>(data, i);
    case AiTensorDataType::Int32:
        return load<std::int32_t>(data, i);
    case AiTensorDataType::Int64:
        return load<std::int64_t>(data, i);
    case AiTensorDataType::UInt8:
        return load<std::uint8_t>(data, i);
    }
    throw std::invalid_argument("Unsupported AI detection tensor data type.");
}

std::optional<BoxFormat> boxFormatOf(const QString& text)
{
    const QString format = text.trimmed().toLower();
    if (format == QLatin1String("xyxy"))
        return BoxFormat::Xyxy;
    if (format == QLatin1String("xywh"))
        return BoxFormat::Xywh;
    if (format == QLatin1String("cxcywh"))
        return BoxFormat::CxCyWh;
    return std::nullopt;
}

void throwIfInvalid(const AiTensor& tensor)
{
    const QList<QString> errors = tensor.validationErrors();
    if (!errors.isEmpty())
        throw std::invalid_argument(errors.join(QLatin1Char(' ')).toStdString());
}

std::int64_t boxCount(const QList<std::int64_t>& shape)
{
    if (shape.size() == 2 && shape[1] == 4)
        return shape[0];
    if (shape.size() == 3 && shape[0] == 1 && shape[2] == 4)
        return shape[1];
    throw std::invalid_argument("AI detection boxes must have shape [N,4] or [1,N,4].");
}

double area(const Candidate& c)
{
    return std::max(0.0, c.maxX - c.minX) * std::max(0.0, c.maxY - c.minY);
}

double intersectionOverUnion(const Candidate& c, double areaC, const Candidate& k, double areaK)
{
    const double iw = std::max(0.0, std::min(c.maxX, k.maxX) - std::max(c.minX, k.minX));
    const double ih = std::max(0.0, std::min(c.maxY, k.maxY) - std::max(c.minY, k.minY));
    const double inter = iw * ih;
    const double unionArea = areaC + areaK - inter;
    return unionArea > 0.0 ? inter / unionArea : 0.0;
}

// Greedy suppression over candidates in rank order. Candidates are ranked a block at a
// time: the survivors usually fill the result long before the whole list would be sorted.
std::vector<Candidate> suppress(std::vector<Candidate>& candidates, const AiObjectDetectionOptions& options)
{
    const auto limit = static_cast<std::size_t>(options.maximumDetections);
    std::vector<Candidate> kept;
    std::vector<double> keptArea;
    kept.reserve(std::min(limit, candidates.size()));
    keptArea.reserve(kept.capacity());

    auto first = candidates.begin();
    const auto end = candidates.end();
    constexpr std::ptrdiff_t kMaxBlock = std::numeric_limits<std::ptrdiff_t>::max();
    std::ptrdiff_t block = std::max<std::ptrdiff_t>(256, 2 * static_cast<std::ptrdiff_t>(options.maximumDetections));
    while (first != end && kept.size() < limit) {
        const auto blockEnd = end - first > block ? first + block : end;
        if (blockEnd != end)
            std::nth_element(first, blockEnd, end, ranksBefore);
        std::sort(first, blockEnd, ranksBefore);
        for (auto it = first; it != blockEnd && kept.size() < limit; ++it) {
            const Candidate& c = *it;
            const double areaC = area(c);
            bool suppressed = false;
            for (std::size_t k = 0; k < kept.size(); ++k) {
                if (!options.classAgnosticNms && kept[k].classIndex != c.classIndex)
                    continue;
                if (intersectionOverUnion(c, areaC, kept[k], keptArea[k]) > options.nmsThreshold) {
                    suppressed = true;
                    break;
                }
            }
            if (!suppressed) {
                kept.push_back(c);
                keptArea.push_back(areaC);
            }
        }
        first = blockEnd;
        block = block > kMaxBlock / 2 ? kMaxBlock : block * 2;
    }
    return kept;
}

// Class values round half away from zero and keep their low 32 bits; a value with no
// 64-bit integer (NaN, infinite, too large) gives -1, which names no label.
std::int32_t classIndexOf(double value)
{
    // 2^63: the first double past the 64-bit range; no double lies strictly between
    // -2^63 - 1 and -2^63, so the lower bound is exact too.
    constexpr double kLimit = 9223372036854775808.0;
    if (!(value >= -kLimit && value < kLimit))
        return -1;
    const auto rounded = static_cast<std::uint64_t>(std::llround(value));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(rounded));
}

} // namespace

void AiObjectDetectionDecoder::applyDetectionOptions(AiObjectDetectionOptions& options, const QVariantMap& map)
{
    auto apply = [&map](const char* key, auto&& set) {
        const auto it = map.constFind(QString::fromLatin1(key));
        if (it != map.constEnd())
            set(*it);
    };
    apply("boxFormat", [&](const QVariant& v) { options.boxFormat = v.toString(); });
    apply("scoreThreshold", [&](const QVariant& v) { options.scoreThreshold = v.toDouble(); });
    apply("nmsThreshold", [&](const QVariant& v) { options.nmsThreshold = v.toDouble(); });
    apply("maximumDetections", [&](const QVariant& v) { options.maximumDetections = v.toInt(); });
    apply("normalizedCoordinates", [&](const QVariant& v) { options.normalizedCoordinates = v.toBool(); });
    apply("classAgnosticNms", [&](const QVariant& v) { options.classAgnosticNms = v.toBool(); });
    apply("imageWidth", [&](const QVariant& v) { options.imageWidth = v.toInt(); });
    apply("imageHeight", [&](const QVariant& v) { options.imageHeight = v.toInt(); });
}

QList<AiDetection> AiObjectDetectionDecoder::decode(const AiTensor& boxes, const AiTensor& scores,
                                                    const AiTensor& classes, const AiObjectDetectionOptions& options,
                                                    const QList<QString>& labels)
{
    throwIfInvalid(boxes);
    throwIfInvalid(scores);
    throwIfInvalid(classes);
    if (boxes.dataType != AiTensorDataType::Float32)
        throw std::invalid_argument("AI detection boxes currently require a Float32 tensor.");
    const auto inUnitRange = [](double v) { return v >= 0.0 && v <= 1.0; };
    if (!inUnitRange(options.scoreThreshold) || !inUnitRange(options.nmsThreshold))
        throw std::invalid_argument("AI detection score and NMS thresholds must be between 0 and 1.");
    if (options.maximumDetections <= 0)
        throw std::invalid_argument("AI detection maximumDetections must be positive.");
    if (options.normalizedCoordinates && (options.imageWidth <= 0 || options.imageHeight <= 0))
        throw std::invalid_argument("Normalized AI detection coordinates require positive image dimensions.");
    const std::int64_t n = boxCount(boxes.shape);
    if (scores.elementCount() != n || classes.elementCount() != n)
        throw std::invalid_argument("AI detection boxes, scores, and classes must contain the same number of detections.");

    const std::optional<BoxFormat> format = boxFormatOf(options.boxFormat);
    const char* boxData = boxes.data.constData();
    std::vector<Candidate> candidates;
    candidates.reserve(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        const double score = valueAt(scores, i);
        if (!std::isfinite(score) || score < options.scoreThreshold)
            continue;
        const std::int32_t classIndex = classIndexOf(valueAt(classes, i));
        if (!format)
            throw std::invalid_argument("AI detection boxFormat must be xyxy, xywh, or cxcywh.");
        float b[4];
        std::memcpy(b, boxData + i * 16, sizeof b);
        Candidate c{};
        switch (*format) {
        case BoxFormat::Xyxy:
            c.minX = b[0];
            c.minY = b[1];
            c.maxX = b[2];
            c.maxY = b[3];
            break;
        case BoxFormat::Xywh: {
            // The sums stay in single precision, as the model's own arithmetic would.
            const float right = b[0] + b[2];
            const float bottom = b[1] + b[3];
            c.minX = b[0];
            c.minY = b[1];
            c.maxX = right;
            c.maxY = bottom;
            break;
        }
        case BoxFormat::CxCyWh:
            c.minX = double(b[0]) - double(b[2]) * 0.5;
            c.minY = double(b[1]) - double(b[3]) * 0.5;
            c.maxX = double(b[2]) * 0.5 + double(b[0]);
            c.maxY = double(b[3]) * 0.5 + double(b[1]);
            break;
        }
        if (options.normalizedCoordinates) {
            c.minX *= options.imageWidth;
            c.maxX *= options.imageWidth;
            c.minY *= options.imageHeight;
            c.maxY *= options.imageHeight;
        }
        // A NaN corner makes every overlap NaN, so such a box would suppress
        // nothing and could take a valid detection's place under the cap.
        if (!std::isfinite(c.minX) || !std::isfinite(c.minY) || !std::isfinite(c.maxX) || !std::isfinite(c.maxY))
            continue;
        if (c.minX > c.maxX)
            std::swap(c.minX, c.maxX);
        if (c.minY > c.maxY)
            std::swap(c.minY, c.maxY);
        if (c.minX >= c.maxX || c.minY >= c.maxY)
            continue;
        c.score = score;
        c.classIndex = classIndex;
        c.index = i;
        candidates.push_back(c);
    }

    const std::vector<Candidate> kept = suppress(candidates, options);
    QList<AiDetection> result;
    result.reserve(static_cast<qsizetype>(kept.size()));
    for (const Candidate& c : kept) {
        AiDetection d;
        d.minimumX = c.minX;
        d.minimumY = c.minY;
        d.maximumX = c.maxX;
        d.maximumY = c.maxY;
        d.score = c.score;
        d.classIndex = c.classIndex;
        if (c.classIndex >= 0 && c.classIndex < labels.size())
            d.label = labels[c.classIndex];
        result.append(std::move(d));
    }
    return result;
}

} // namespace Vantrel::AI
