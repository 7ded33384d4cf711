#include "ai/runtime/AiCompatibilityChecker.h"
#include "ai/runtime/AiModelExaminer.h"
#include "ai/runtime/AiModelPackageBuilder.h"

#include "support/ai/runtime/AiTestModels.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

using namespace Vantrel::AI;
using Vantrel::AI::Testing::modelPath;

namespace {

using Shape = QList<std::int64_t>;

AiTensorSpec tensor(const char* name, Shape shape, AiTensorLayout layout = AiTensorLayout::NCHW,
                    AiTensorDataType type = AiTensorDataType::Float32)
{
    return {QString::fromLatin1(name), type, layout, std::move(shape)};
}

AiNormalization normalization()
{
    return {{0.5, 0.5, 0.5}, {0.25, 0.25, 0.25}, 1.0};
}

// A manifest that matches conv3x3.onnx, with normalization and labels: Compatible.
AiModelPackageBuilder matchingBuilder()
{
    AiModelPackageBuilder b;
    b.id(QStringLiteral("conv"))
        .version(QStringLiteral("1.0"))
        .modelPath(QStringLiteral("conv3x3.onnx"))
        .addInput(tensor("x", {1, 3, -1, -1}))
        .addOutput(tensor("y", {1, 2, -1, -1}))
        .normalization(normalization())
        .labels({QStringLiteral("water"), QStringLiteral("land")});
    return b;
}

AiModelInspection inspectionWith(QList<AiTensorSpec> inputs, QList<AiTensorSpec> outputs)
{
    AiModelInspection inspection;
    inspection.modelPath = QStringLiteral("model.onnx");
    inspection.inputs = std::move(inputs);
    inspection.outputs = std::move(outputs);
    inspection.providers = {AiExecutionProvider::CPU};
    return inspection;
}

AiModelInspection conv3x3Inspection()
{
    static const AiModelInspection inspection = AiModelInspector::inspect(modelPath("conv3x3.onnx"));
    return inspection;
}

struct Case
{
    const char* name;
    std::function<AiModelManifest()> manifest;
    std::function<AiModelInspection()> inspection;
    AiCompatibilityStatus status;
    QList<QString> errors;
    QList<QString> warnings;
    QList<QString> required;
};

const QString kLabelsWarning =
    QStringLiteral("No class labels are defined; this is acceptable for non-classification models.");
const QString kNormalization = QStringLiteral("Input normalization mean and standard deviation.");

// A matching manifest whose one input declares the given shape.
AiModelManifest declaring(Shape input)
{
    AiModelManifest m = matchingBuilder().build();
    m.inputs = {tensor("x", std::move(input))};
    return m;
}

// An inspection whose one input has the given shape.
AiModelInspection inspectedAs(Shape input)
{
    return inspectionWith({tensor("x", std::move(input))}, {tensor("y", {1, 2, -1, -1})});
}

const Case kCases[] = {
    {"CompatibleWithTheRealModel", [] { return matchingBuilder().build(); }, conv3x3Inspection,
     AiCompatibilityStatus::Compatible, {}, {}, {}},
    {"InputNameNotFound",
     [] {
         AiModelManifest m = matchingBuilder().build();
         m.inputs = {tensor("image", {1, 3, 512, 512}, AiTensorLayout::Unknown, AiTensorDataType::UInt8)};
         return m;
     },
     conv3x3Inspection, AiCompatibilityStatus::Unsupported,
     {QStringLiteral("Declared input tensor 'image' was not found in the ONNX model.")}, {}, {}},
    {"OutputNameNotFoundAfterInputChecks",
     [] {
         AiModelManifest m = matchingBuilder().build();
         m.inputs = {tensor("x", {1, 3, -1, -1}, AiTensorLayout::NCHW, AiTensorDataType::Float64)};
         m.outputs = {tensor("logits", {1, 2, -1, -1})};
         return m;
     },
     conv3x3Inspection, AiCompatibilityStatus::Unsupported,
     {QStringLiteral("input tensor 'x' data type does not match the ONNX model."),
      QStringLiteral("Declared output tensor 'logits' was not found in the ONNX model.")},
     {}, {}},
    {"DynamicDeclaredAgainstDynamicInspected", [] { return declaring({-1, 3, 512, 512}); },
     [] { return inspectedAs({1, 3, -1, -1}); }, AiCompatibilityStatus::Compatible, {}, {}, {}},
    {"FixedSizesDiffer", [] { return declaring({1, 3, 512, 512}); }, [] { return inspectedAs({1, 3, 256, 256}); },
     AiCompatibilityStatus::Unsupported, {QStringLiteral("input tensor 'x' shape does not match the ONNX model.")},
     {}, {}},
    {"RanksDiffer", [] { return declaring({1, 3}); }, [] { return inspectedAs({1, 3, 1}); },
     AiCompatibilityStatus::Unsupported, {QStringLiteral("input tensor 'x' shape does not match the ONNX model.")},
     {}, {}},
    {"ZeroInspectedDimensionMatchesAnything", [] { return declaring({1, 3, 8, 8}); },
     [] { return inspectedAs({1, 3, 0, 8}); }, AiCompatibilityStatus::Compatible, {}, {}, {}},
    {"TypeShapeAndLayoutTogether",
     [] {
         AiModelManifest m = matchingBuilder().build();
         m.inputs = {tensor("x", {1, 4, 8, 8}, AiTensorLayout::Unknown, AiTensorDataType::Int32)};
         return m;
     },
     conv3x3Inspection, AiCompatibilityStatus::Unsupported,
     {QStringLiteral("input tensor 'x' data type does not match the ONNX model."),
      QStringLiteral("input tensor 'x' shape does not match the ONNX model.")},
     {}, {QStringLiteral("Tensor layout for input 'x'.")}},
    {"LayoutMissingOnRankFour",
     [] {
         AiModelManifest m = matchingBuilder().build();
         m.inputs[0].layout = AiTensorLayout::Unknown;
         m.outputs[0].layout = AiTensorLayout::Unknown;
         return m;
     },
     conv3x3Inspection, AiCompatibilityStatus::ConfigurationRequired, {}, {},
     {QStringLiteral("Tensor layout for input 'x'."), QStringLiteral("Tensor layout for output 'y'.")}},
    {"LayoutNotNeededBelowRankFour",
     [] {
         AiModelManifest m = matchingBuilder().build();
         m.inputs = {tensor("a", {1, 4}, AiTensorLayout::Unknown)};
         m.outputs = {tensor("c", {1, 4}, AiTensorLayout::Unknown)};
         return m;
     },
     [] { return inspectionWith({tensor("a", {1, 4}, AiTensorLayout::Unknown)}, {tensor("c", {1, 4})}); },
     AiCompatibilityStatus::Compatible, {}, {}, {}},
    {"InvalidManifestMakesNoComparison",
     [] {
         AiModelManifest m = matchingBuilder().build();
         m.version.clear();
         m.inputs = {tensor("image", {1, 3, 8, 8}, AiTensorLayout::Unknown)};
         return m;
     },
     conv3x3Inspection, AiCompatibilityStatus::Unsupported, {QStringLiteral("Model version is required.")}, {}, {}},
    {"FailedInspectionAddsItsError", [] { return matchingBuilder().build(); },
     [] {
         AiModelInspection i = inspectionWith({}, {});
         i.error = QStringLiteral("Could not read AI model file: m.onnx");
         return i;
     },
     AiCompatibilityStatus::Unsupported, {QStringLiteral("Could not read AI model file: m.onnx")}, {}, {}},
    {"NoNormalizationNeedsConfiguration",
     [] {
         AiModelManifest m = matchingBuilder().build();
         m.normalization = {};
         return m;
     },
     conv3x3Inspection, AiCompatibilityStatus::ConfigurationRequired, {}, {}, {kNormalization}},
    {"OnlyOneNormalizationListNeedsConfiguration",
     [] {
         AiModelManifest m = matchingBuilder().build();
         m.normalization.mean.clear();
         return m;
     },
     conv3x3Inspection, AiCompatibilityStatus::ConfigurationRequired, {}, {}, {kNormalization}},
    {"NoLabelsWarns",
     [] {
         AiModelManifest m = matchingBuilder().build();
         m.labels.clear();
         return m;
     },
     conv3x3Inspection, AiCompatibilityStatus::CompatibleWithWarnings, {}, {kLabelsWarning}, {}},
    {"InspectionWarningsComeFirst",
     [] {
         AiModelManifest m = matchingBuilder().build();
         m.labels.clear();
         return m;
     },
     [] {
         AiModelInspection i = conv3x3Inspection();
         i.warnings = {QStringLiteral("The model declares no outputs.")};
         return i;
     },
     AiCompatibilityStatus::CompatibleWithWarnings, {}, {QStringLiteral("The model declares no outputs."), kLabelsWarning},
     {}},
    {"ErrorsOutrankEverything",
     [] {
         AiModelManifest m = matchingBuilder().build();
         m.labels.clear();
         m.normalization = {};
         m.outputs[0].name = QStringLiteral("z");
         return m;
     },
     conv3x3Inspection, AiCompatibilityStatus::Unsupported,
     {QStringLiteral("Declared output tensor 'z' was not found in the ONNX model.")}, {kLabelsWarning},
     {kNormalization}},
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class AiCompatibilityCheckerCases : public testing::TestWithParam<Case>
{
};

} // namespace

TEST_P(AiCompatibilityCheckerCases, Verdict)
{
    const Case& c = GetParam();
    const AiCompatibilityReport report = AiCompatibilityChecker::check(c.manifest(), c.inspection());
    EXPECT_EQ(aiCompatibilityStatusName(report.status), aiCompatibilityStatusName(c.status));
    EXPECT_EQ(report.errors, c.errors);
    EXPECT_EQ(report.warnings, c.warnings);
    EXPECT_EQ(report.requiredConfiguration, c.required);
    EXPECT_EQ(report.isCompatible(), c.status == AiCompatibilityStatus::Compatible
                                         || c.status == AiCompatibilityStatus::CompatibleWithWarnings);
}

INSTANTIATE_TEST_SUITE_P(Table, AiCompatibilityCheckerCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(AiCompatibilityChecker, InvalidManifestListsEveryValidationMessage)
{
    AiModelManifest m;
    const AiCompatibilityReport report = AiCompatibilityChecker::check(m, conv3x3Inspection());
    EXPECT_EQ(report.errors, m.validationErrors());
    EXPECT_EQ(report.status, AiCompatibilityStatus::Unsupported);
}

TEST(AiCompatibilityReport, DefaultsAndNames)
{
    const AiCompatibilityReport report;
    EXPECT_EQ(report.status, AiCompatibilityStatus::Unsupported);
    EXPECT_FALSE(report.isCompatible());
    AiCompatibilityReport configured;
    configured.status = AiCompatibilityStatus::ConfigurationRequired;
    EXPECT_FALSE(configured.isCompatible());

    const struct
    {
        int value;
        const char* name;
    } names[] = {{0, "Compatible"}, {1, "CompatibleWithWarnings"}, {2, "ConfigurationRequired"},
                 {3, "Unsupported"}, {7, "Unsupported"},          {-1, "Unsupported"}};
    for (const auto& n : names)
        EXPECT_EQ(aiCompatibilityStatusName(static_cast<AiCompatibilityStatus>(n.value)), QString::fromLatin1(n.name));
}
