#include "ai/vision/AiObjectDetectionDecoder.h"
#include "tests/ai/runtime/AiTestErrors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using Vantrel::AI::AiDetection;
using Vantrel::AI::AiObjectDetectionDecoder;
using Vantrel::AI::AiObjectDetectionOptions;
using Vantrel::AI::AiTensor;
using Vantrel::AI::AiTensorDataType;

namespace {

constexpr double kDecoderNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kDecoderInf = std::numeric_limits<double>::infinity();

template <typename T>
AiTensor decoderTensor(const char* name, AiTensorDataType type, const std::vector<T>& values,
                       QList<std::int64_t> shape = {})
{
    AiTensor t;
    t.name = QString::fromLatin1(name);
    t.dataType = type;
    t.shape = shape.isEmpty() ? QList<std::int64_t>{static_cast<std::int64_t>(values.size())} : shape;
    t.data = QByteArray(reinterpret_cast<const char*>(values.data()), static_cast<qsizetype>(values.size() * sizeof(T)));
    return t;
}

AiTensor decoderBoxes(const std::vector<float>& values)
{
    return decoderTensor("boxes", AiTensorDataType::Float32, values,
                         {static_cast<std::int64_t>(values.size() / 4), 4});
}

AiTensor decoderFloats(const char* name, const std::vector<float>& values)
{
    return decoderTensor(name, AiTensorDataType::Float32, values);
}

// Scores and classes as float tensors, one row per box.
QList<AiDetection> decodeRows(const std::vector<float>& boxes, const std::vector<float>& scores,
                              const std::vector<float>& classes, const AiObjectDetectionOptions& options = {},
                              const QList<QString>& labels = {})
{
    return AiObjectDetectionDecoder::decode(decoderBoxes(boxes), decoderFloats("scores", scores),
                                            decoderFloats("classes", classes), options, labels);
}

std::vector<std::array<double, 4>> decoderCorners(const QList<AiDetection>& detections)
{
    std::vector<std::array<double, 4>> corners;
    for (const AiDetection& d : detections)
        corners.push_back({d.minimumX, d.minimumY, d.maximumX, d.maximumY});
    return corners;
}

// Scores came in as floats: compared as floats.
std::vector<float> decoderScores(const QList<AiDetection>& detections)
{
    std::vector<float> scores;
    for (const AiDetection& d : detections)
        scores.push_back(float(d.score));
    return scores;
}

} // namespace

TEST(AiObjectDetectionDecoder, ValidationMessagesInStepOrder)
{
    using Vantrel::AI::Testing::errorOf;
    const AiTensor boxes = decoderBoxes({0, 0, 1, 1, 2, 2, 3, 3});
    const AiTensor scores = decoderFloats("scores", {0.9f, 0.8f});
    const AiTensor classes = decoderFloats("classes", {0, 1});
    AiTensor emptyBoxes = decoderTensor<float>("boxes", AiTensorDataType::Float32, {}, {0, 4});
    AiTensor wrongBytes = scores;
    wrongBytes.data.chop(1);
    AiTensor doubleBoxes = decoderTensor<double>("boxes", AiTensorDataType::Float64, {0, 0, 1, 1}, {1, 4});
    AiTensor oddType = decoderTensor<float>("scores", static_cast<AiTensorDataType>(5), {}, {2});

    struct Case
    {
        const char* label;
        AiTensor boxes, scores, classes;
        std::function<void(AiObjectDetectionOptions&)> change;
        std::string message;
    };
    const auto same = [](AiObjectDetectionOptions&) {};
    const Case cases[] = {
        {"no box", emptyBoxes, scores, classes, same, "Runtime tensor dimensions must be positive."},
        {"scores bytes", boxes, wrongBytes, classes, same, "Tensor byte size does not match its data type and shape."},
        {"boxes type", doubleBoxes, scores, classes, same, "AI detection boxes currently require a Float32 tensor."},
        {"score threshold", boxes, scores, classes, [](auto& o) { o.scoreThreshold = -0.01; },
         "AI detection score and NMS thresholds must be between 0 and 1."},
        {"nms threshold", boxes, scores, classes, [](auto& o) { o.nmsThreshold = 1.01; },
         "AI detection score and NMS thresholds must be between 0 and 1."},
        {"nan threshold", boxes, scores, classes, [](auto& o) { o.scoreThreshold = kDecoderNaN; },
         "AI detection score and NMS thresholds must be between 0 and 1."},
        {"cap", boxes, scores, classes, [](auto& o) { o.maximumDetections = 0; },
         "AI detection maximumDetections must be positive."},
        {"normalized", boxes, scores, classes, [](auto& o) { o.normalizedCoordinates = true; o.imageWidth = 64; },
         "Normalized AI detection coordinates require positive image dimensions."},
        {"box rank", decoderTensor<float>("boxes", AiTensorDataType::Float32, {0, 0, 1, 1, 2, 2, 3, 3}, {8}), scores,
         classes, same, "AI detection boxes must have shape [N,4] or [1,N,4]."},
        {"batch 2", decoderTensor<float>("boxes", AiTensorDataType::Float32, {0, 0, 1, 1, 2, 2, 3, 3}, {2, 1, 4}),
         scores, classes, same, "AI detection boxes must have shape [N,4] or [1,N,4]."},
        {"five values", decoderTensor<float>("boxes", AiTensorDataType::Float32, {0, 0, 1, 1, 2}, {1, 5}), scores,
         classes, same, "AI detection boxes must have shape [N,4] or [1,N,4]."},
        {"counts", boxes, decoderFloats("scores", {0.9f}), classes, same,
         "AI detection boxes, scores, and classes must contain the same number of detections."},
        {"class count", boxes, scores, decoderFloats("classes", {0, 1, 2}), same,
         "AI detection boxes, scores, and classes must contain the same number of detections."},
        {"score type", boxes, oddType, classes, same, "Unsupported AI detection tensor data type."},
        {"format", boxes, scores, classes, [](auto& o) { o.boxFormat = QStringLiteral("ltrb"); },
         "AI detection boxFormat must be xyxy, xywh, or cxcywh."},
    };
    for (const Case& c : cases) {
        AiObjectDetectionOptions options;
        c.change(options);
        EXPECT_EQ(errorOf([&] { AiObjectDetectionDecoder::decode(c.boxes, c.scores, c.classes, options, {}); }),
                  c.message)
            << c.label;
    }
    try {
        AiObjectDetectionDecoder::decode(emptyBoxes, scores, classes, {}, {});
        FAIL();
    } catch (const std::invalid_argument&) {
    }
}

TEST(AiObjectDetectionDecoder, ScoreFilterKeepsTheThresholdAndSkipsNonFiniteScores)
{
    const std::vector<float> boxes{0, 0, 1, 1, 2, 0, 3, 1, 4, 0, 5, 1, 6, 0, 7, 1, 8, 0, 9, 1};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    AiObjectDetectionOptions options;
    options.scoreThreshold = 0.5;
    EXPECT_EQ(decoderScores(decodeRows(boxes, {0.5f, 0.49999997f, 0.75f, 0.2f, 1.0f}, {0, 0, 0, 0, 0}, options)),
              (std::vector<float>{1.0f, 0.75f, 0.5f}));

    options.scoreThreshold = 0;
    const QList<AiDetection> kept = decodeRows(boxes, {nan, inf, -inf, 0.0f, 0.25f}, {0, 0, 0, 0, 0}, options);
    EXPECT_EQ(decoderScores(kept), (std::vector<float>{0.25f, 0.0f}));
    // Nothing reaches the threshold: an empty list, not an error.
    options.scoreThreshold = 1;
    EXPECT_TRUE(decodeRows(boxes, {0.9f, 0.1f, 0, 0, 0}, {0, 0, 0, 0, 0}, options).isEmpty());
}

TEST(AiObjectDetectionDecoder, BoxFormatsAndCornerOrder)
{
    struct Case
    {
        const char* format;
        std::array<float, 4> in;
        std::array<double, 4> out;
    };
    const Case cases[] = {
        {"xyxy", {10, 20, 30, 40}, {10, 20, 30, 40}},
        {"xyxy", {30, 40, 10, 20}, {10, 20, 30, 40}}, // reversed corners are reordered
        {"xyxy", {30, 20, 10, 40}, {10, 20, 30, 40}},
        {" XYWH ", {10, 20, 5, 6}, {10, 20, 15, 26}},
        {"xywh", {10, 20, -5, -6}, {5, 14, 10, 20}},
        // The sum is rounded to single precision before it becomes a double.
        {"xywh", {0.1f, 0.2f, 0.2f, 0.1f}, {0.1f, 0.2f, double(0.1f + 0.2f), double(0.2f + 0.1f)}},
        {"cxcywh", {50, 40, 20, 10}, {40, 35, 60, 45}},
        {"CxCyWh", {0.1f, 0.1f, 0.3f, 0.3f},
         {double(0.1f) - double(0.3f) * 0.5, double(0.1f) - double(0.3f) * 0.5, double(0.3f) * 0.5 + double(0.1f),
          double(0.3f) * 0.5 + double(0.1f)}},
    };
    for (const Case& c : cases) {
        AiObjectDetectionOptions options;
        options.boxFormat = QString::fromLatin1(c.format);
        const QList<AiDetection> d = decodeRows({c.in[0], c.in[1], c.in[2], c.in[3]}, {0.9f}, {0}, options);
        ASSERT_EQ(d.size(), 1) << c.format;
        EXPECT_EQ(decoderCorners(d)[0], c.out) << c.format;
    }

    // Dropped, whatever the format: zero width or height, and any corner that
    // is not finite, as given or once the single-precision sum overflows.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case dropped[] = {
        {"xyxy", {5, 5, 5, 9}, {}},
        {"xyxy", {1, 1, 4, 1}, {}},
        {"xywh", {5, 5, 0, 9}, {}},
        {"xyxy", {nan, 0, 10, 10}, {}},
        {"xyxy", {-inf, 0, inf, 10}, {}},
        {"xyxy", {0, 0, 10, nan}, {}},
        {"cxcywh", {5, 5, inf, 2}, {}},
        {"xywh", {3e38f, 0, 3e38f, 10}, {}},
    };
    for (const Case& c : dropped) {
        AiObjectDetectionOptions options;
        options.boxFormat = QString::fromLatin1(c.format);
        EXPECT_TRUE(decodeRows({c.in[0], c.in[1], c.in[2], c.in[3]}, {0.9f}, {0}, options).isEmpty())
            << c.format << " " << c.in[0] << " " << c.in[1] << " " << c.in[2] << " " << c.in[3];
    }
}

// A box with a NaN corner overlaps nothing (its IoU is NaN): kept, it would
// suppress no one and take a place under the cap from a valid detection.
TEST(AiObjectDetectionDecoder, NonFiniteBoxesAreDroppedBeforeSuppression)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> boxes{nan, 0, 10, 10, -inf, 0, inf, 10, 0, 0, 10, 10};
    AiObjectDetectionOptions options;
    for (const int cap : {300, 1}) {
        options.maximumDetections = cap;
        const QList<AiDetection> d = decodeRows(boxes, {0.9f, 0.8f, 0.7f}, {0, 0, 0}, options);
        EXPECT_EQ(decoderScores(d), (std::vector<float>{0.7f})) << cap;
        EXPECT_EQ(decoderCorners(d), (std::vector<std::array<double, 4>>{{0, 0, 10, 10}})) << cap;
    }
}

TEST(AiObjectDetectionDecoder, NormalizedCoordinatesScaleByTheImage)
{
    AiObjectDetectionOptions options;
    options.normalizedCoordinates = true;
    options.imageWidth = 200;
    options.imageHeight = 100;
    const QList<AiDetection> d = decodeRows({0.75f, 0.5f, 0.25f, 0.125f}, {0.9f}, {0}, options);
    ASSERT_EQ(d.size(), 1);
    EXPECT_EQ(decoderCorners(d)[0], (std::array<double, 4>{50, 12.5, 150, 50}));
}

TEST(AiObjectDetectionDecoder, UnknownFormatOnlyOnceAScorePasses)
{
    AiObjectDetectionOptions options;
    options.boxFormat = QStringLiteral("ltrb");
    options.scoreThreshold = 0.5;
    EXPECT_TRUE(decodeRows({0, 0, 1, 1}, {0.4f}, {0}, options).isEmpty());
    EXPECT_EQ(Vantrel::AI::Testing::errorOf([&] { decodeRows({0, 0, 1, 1, 0, 0, 2, 2}, {0.4f, 0.6f}, {0, 0}, options); }),
              "AI detection boxFormat must be xyxy, xywh, or cxcywh.");
}

TEST(AiObjectDetectionDecoder, SuppressionThresholdsAndClasses)
{
    // Box 1 overlaps box 0 (IoU 2/3) and box 2 a little (1/9); box 2 only touches box 0.
    const std::vector<float> boxes{0, 0, 10, 10, 2, 0, 12, 10, 10, 0, 20, 10};
    const std::vector<float> scores{0.9f, 0.8f, 0.7f};
    struct Case
    {
        const char* label;
        double nms;
        bool agnostic;
        std::vector<float> classes;
        std::vector<float> kept;
    };
    const Case cases[] = {
        {"default", 0.45, false, {0, 0, 0}, {0.9f, 0.7f}},
        {"nms 1 keeps even identical boxes", 1.0, false, {0, 0, 0}, {0.9f, 0.8f, 0.7f}},
        {"nms 0: any overlap, touching kept", 0.0, false, {0, 0, 0}, {0.9f, 0.7f}},
        {"other class kept", 0.45, false, {0, 1, 0}, {0.9f, 0.8f, 0.7f}},
        {"agnostic", 0.45, true, {0, 1, 0}, {0.9f, 0.7f}},
        {"overlap just below the threshold", 0.8, false, {0, 0, 0}, {0.9f, 0.8f, 0.7f}},
    };
    for (const Case& c : cases) {
        AiObjectDetectionOptions options;
        options.nmsThreshold = c.nms;
        options.classAgnosticNms = c.agnostic;
        EXPECT_EQ(decoderScores(decodeRows(boxes, scores, c.classes, options)), c.kept) << c.label;
    }
    AiObjectDetectionOptions one;
    one.nmsThreshold = 1.0;
    EXPECT_EQ(decodeRows({0, 0, 4, 4, 0, 0, 4, 4}, {0.6f, 0.7f}, {0, 0}, one).size(), 2);
    // IoU exactly at the threshold does not suppress: 50 / 150 = 1/3 is not above 1/3.
    one.nmsThreshold = 50.0 / 150.0;
    EXPECT_EQ(decodeRows({0, 0, 10, 10, 5, 0, 15, 10}, {0.6f, 0.7f}, {0, 0}, one).size(), 2);
}

TEST(AiObjectDetectionDecoder, CapStopsAtTheFirstSurvivorsInScoreOrder)
{
    std::vector<float> boxes, scores, classes;
    for (int i = 0; i < 10; ++i) {
        boxes.insert(boxes.end(), {float(i * 10), 0, float(i * 10 + 5), 5});
        scores.push_back(0.3f + 0.05f * float((i * 7) % 10));
        classes.push_back(0);
    }
    // A suppressed candidate between survivors does not count: it overlaps the 0.75 box.
    boxes.insert(boxes.end(), {70, 0, 75, 5.5f});
    scores.push_back(0.74f);
    classes.push_back(0);
    AiObjectDetectionOptions options;
    options.maximumDetections = 3;
    const QList<AiDetection> d = decodeRows(boxes, scores, classes, options);
    ASSERT_EQ(d.size(), 3);
    EXPECT_FLOAT_EQ(float(d[0].score), 0.75f);
    EXPECT_FLOAT_EQ(float(d[1].score), 0.70f);
    EXPECT_FLOAT_EQ(float(d[2].score), 0.65f);
}

TEST(AiObjectDetectionDecoder, EqualScoresKeepTensorOrder)
{
    const QList<AiDetection> d =
        decodeRows({0, 0, 1, 1, 2, 0, 3, 1, 4, 0, 5, 1, 6, 0, 7, 1}, {0.5f, 0.7f, 0.5f, 0.5f}, {3, 1, 2, 0});
    std::vector<int> classes;
    for (const AiDetection& x : d)
        classes.push_back(x.classIndex);
    EXPECT_EQ(classes, (std::vector<int>{1, 3, 2, 0}));
}

TEST(AiObjectDetectionDecoder, ClassRoundingAndLabels)
{
    struct Case
    {
        double value;
        int index;
    };
    // Half away from zero, low 32 bits kept; what has no 64-bit integer names no class.
    const Case cases[] = {
        {2.5, 3},       {-2.5, -3},         {2.4999, 2},          {0.5, 1},
        {-0.5, -1},     {kDecoderNaN, -1},  {kDecoderInf, -1},    {-kDecoderInf, -1},
        {1e30, -1},     {-1e30, -1},        {4294967297.0, 1},    {4294967295.0, -1},
        {2147483648.0, std::numeric_limits<std::int32_t>::min()}, {-9223372036854775808.0, 0},
        {9223372036854775808.0, -1},        {9223372036854774784.0, -1024}, {1.4, 1},
    };
    std::vector<float> boxes, scores;
    std::vector<double> classes;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        boxes.insert(boxes.end(), {float(i * 10), 0, float(i * 10 + 5), 5});
        scores.push_back(0.9f - 0.01f * float(i));
        classes.push_back(cases[i].value);
    }
    // A Float64 classes tensor and a label list of three.
    const QList<AiDetection> d = AiObjectDetectionDecoder::decode(
        decoderBoxes(boxes), decoderFloats("scores", scores),
        decoderTensor("classes", AiTensorDataType::Float64, classes), {},
        {QStringLiteral("zero"), QStringLiteral("one"), QStringLiteral("two")});
    ASSERT_EQ(std::size_t(d.size()), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(d[qsizetype(i)].classIndex, cases[i].index) << cases[i].value;
        const int index = cases[i].index;
        const QString names[] = {QStringLiteral("zero"), QStringLiteral("one"), QStringLiteral("two")};
        EXPECT_EQ(d[qsizetype(i)].label, index >= 0 && index < 3 ? names[index] : QString()) << cases[i].value;
    }
}

TEST(AiObjectDetectionDecoder, ScoreAndClassTypesWiden)
{
    const AiTensor boxes = decoderBoxes({0, 0, 1, 1, 2, 0, 3, 1});
    const AiTensor f64 = decoderTensor<double>("s", AiTensorDataType::Float64, {0.75, 0.5});
    const AiTensor i32 = decoderTensor<std::int32_t>("c", AiTensorDataType::Int32, {7, -2});
    const AiTensor i64 = decoderTensor<std::int64_t>("c", AiTensorDataType::Int64, {(std::int64_t{1} << 40) + 5, 2});
    const AiTensor u8 = decoderTensor<std::uint8_t>("s", AiTensorDataType::UInt8, {1, 0});

    QList<AiDetection> d = AiObjectDetectionDecoder::decode(boxes, f64, i32, {}, {});
    ASSERT_EQ(d.size(), 2);
    EXPECT_EQ(d[0].score, 0.75);
    EXPECT_EQ(d[0].classIndex, 7);
    EXPECT_EQ(d[1].classIndex, -2);

    // Int64 2^40 + 5 keeps its low 32 bits; UInt8 scores 1 and 0.
    d = AiObjectDetectionDecoder::decode(boxes, u8, i64, {}, {});
    ASSERT_EQ(d.size(), 1);
    EXPECT_EQ(d[0].score, 1.0);
    EXPECT_EQ(d[0].classIndex, 5);

    // An unsupported classes type is reported only when a class is read.
    AiTensor odd = decoderTensor<float>("c", static_cast<AiTensorDataType>(5), {}, {2});
    AiObjectDetectionOptions high;
    high.scoreThreshold = 1.0;
    EXPECT_TRUE(AiObjectDetectionDecoder::decode(boxes, f64, odd, high, {}).isEmpty());
    EXPECT_EQ(Vantrel::AI::Testing::errorOf([&] { AiObjectDetectionDecoder::decode(boxes, f64, odd, {}, {}); }),
              "Unsupported AI detection tensor data type.");
}

TEST(AiObjectDetectionDecoder, RankThreeBoxesAndFreeCountShapes)
{
    const AiTensor boxes = decoderTensor<float>("b", AiTensorDataType::Float32, {0, 0, 2, 2, 5, 5, 9, 9}, {1, 2, 4});
    const AiTensor scores = decoderTensor<float>("s", AiTensorDataType::Float32, {0.3f, 0.6f}, {2, 1});
    const AiTensor classes = decoderTensor<float>("c", AiTensorDataType::Float32, {1, 2}, {1, 2});
    const QList<AiDetection> d = AiObjectDetectionDecoder::decode(boxes, scores, classes, {}, {});
    ASSERT_EQ(d.size(), 2);
    EXPECT_EQ(decoderCorners(d)[0], (std::array<double, 4>{5, 5, 9, 9}));
    EXPECT_EQ(d[0].classIndex, 2);
}

TEST(AiObjectDetectionDecoder, ApplyDetectionOptionsOverlaysPresentKeys)
{
    AiObjectDetectionOptions options;
    AiObjectDetectionDecoder::applyDetectionOptions(
        options, {{QStringLiteral("boxFormat"), QStringLiteral("cxcywh")},
                  {QStringLiteral("nmsThreshold"), QStringLiteral("0.3")},
                  {QStringLiteral("maximumDetections"), 12.0},
                  {QStringLiteral("normalizedCoordinates"), true},
                  {QStringLiteral("imageHeight"), 480},
                  {QStringLiteral("unrelated"), 5}});
    EXPECT_EQ(options.boxFormat, QStringLiteral("cxcywh"));
    EXPECT_EQ(options.scoreThreshold, 0.25);
    EXPECT_EQ(options.nmsThreshold, 0.3);
    EXPECT_EQ(options.maximumDetections, 12);
    EXPECT_TRUE(options.normalizedCoordinates);
    EXPECT_FALSE(options.classAgnosticNms);
    EXPECT_EQ(options.imageWidth, 0);
    EXPECT_EQ(options.imageHeight, 480);

    // Values that do not convert become 0 or false, which decode reports where it matters.
    AiObjectDetectionDecoder::applyDetectionOptions(
        options, {{QStringLiteral("maximumDetections"), QStringLiteral("many")},
                  {QStringLiteral("classAgnosticNms"), QStringLiteral("true")},
                  {QStringLiteral("scoreThreshold"), QVariantList{}}});
    EXPECT_EQ(options.maximumDetections, 0);
    EXPECT_TRUE(options.classAgnosticNms);
    EXPECT_EQ(options.scoreThreshold, 0.0);
}

namespace {

struct DecoderReferenceBox
{
    double minX, minY, maxX, maxY, score;
    int classIndex;
};

// The textbook form: take the best remaining box, drop everything it overlaps, repeat.
std::vector<DecoderReferenceBox> decoderBruteForce(std::vector<DecoderReferenceBox> left, double nms, bool agnostic,
                                                   std::size_t cap)
{
    const auto iou = [](const DecoderReferenceBox& a, const DecoderReferenceBox& b) {
        const double iw = std::max(0.0, std::min(a.maxX, b.maxX) - std::max(a.minX, b.minX));
        const double ih = std::max(0.0, std::min(a.maxY, b.maxY) - std::max(a.minY, b.minY));
        const double inter = iw * ih;
        const double u = (a.maxX - a.minX) * (a.maxY - a.minY) + (b.maxX - b.minX) * (b.maxY - b.minY) - inter;
        return u > 0 ? inter / u : 0.0;
    };
    std::vector<DecoderReferenceBox> kept;
    while (!left.empty() && kept.size() < cap) {
        auto best = left.begin();
        for (auto it = left.begin(); it != left.end(); ++it) {
            if (it->score > best->score)
                best = it;
        }
        const DecoderReferenceBox chosen = *best;
        left.erase(best);
        kept.push_back(chosen);
        std::erase_if(left, [&](const DecoderReferenceBox& b) {
            return (agnostic || b.classIndex == chosen.classIndex) && iou(chosen, b) > nms;
        });
    }
    return kept;
}

} // namespace

TEST(AiObjectDetectionDecoder, SuppressionEqualsTheBruteForceReference)
{
    std::mt19937 random(206);
    std::uniform_real_distribution<float> position(0.0f, 500.0f);
    std::uniform_real_distribution<float> size(4.0f, 60.0f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> boxes, scores, classes;
    std::vector<DecoderReferenceBox> reference;
    for (int i = 0; i < 2000; ++i) {
        const float x = position(random), y = position(random), w = size(random), h = size(random);
        boxes.insert(boxes.end(), {x, y, x + w, y + h});
        scores.push_back(unit(random));
        classes.push_back(float(i % 5));
        if (scores.back() >= 0.1f)
            reference.push_back({x, y, double(x + w), double(y + h), scores.back(), i % 5});
    }
    for (const bool agnostic : {false, true}) {
        for (const int cap : {5000, 40}) {
            AiObjectDetectionOptions options;
            options.scoreThreshold = 0.1;
            options.nmsThreshold = 0.3;
            options.classAgnosticNms = agnostic;
            options.maximumDetections = cap;
            const QList<AiDetection> got = decodeRows(boxes, scores, classes, options);
            const std::vector<DecoderReferenceBox> want = decoderBruteForce(reference, 0.3, agnostic, std::size_t(cap));
            ASSERT_EQ(std::size_t(got.size()), want.size()) << agnostic << " " << cap;
            EXPECT_GT(want.size(), 30u);
            for (std::size_t i = 0; i < want.size(); ++i) {
                const AiDetection& g = got[qsizetype(i)];
                ASSERT_EQ((std::array<double, 6>{g.minimumX, g.minimumY, g.maximumX, g.maximumY, g.score,
                                                 double(g.classIndex)}),
                          (std::array<double, 6>{want[i].minX, want[i].minY, want[i].maxX, want[i].maxY,
                                                 want[i].score, double(want[i].classIndex)}))
                    << i;
            }
        }
    }
}
