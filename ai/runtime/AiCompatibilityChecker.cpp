#include "ai/runtime/AiCompatibilityChecker.h"

namespace Vantrel::AI {

namespace {

// Dynamic or non-positive dimensions on either side match anything.
bool shapesMatch(const QList<std::int64_t>& declared, const QList<std::int64_t>& inspected)
{
    if (declared.size() != inspected.size())
        return false;
    for (qsizetype i = 0; i < declared.size(); ++i) {
        if (declared[i] > 0 && inspected[i] >= 1 && declared[i] != inspected[i])
            return false;
    }
    return true;
}

void compareTensors(const QString& label, const QList<AiTensorSpec>& declared, const QList<AiTensorSpec>& inspected,
                    AiCompatibilityReport& report)
{
    for (const AiTensorSpec& spec : declared) {
        const AiTensorSpec* found = nullptr;
        for (const AiTensorSpec& candidate : inspected) {
            if (candidate.name == spec.name) {
                found = &candidate;
                break;
            }
        }
        if (!found) {
            report.errors.append(
                QStringLiteral("Declared %1 tensor '%2' was not found in the ONNX model.").arg(label, spec.name));
            continue;
        }
        if (found->dataType != spec.dataType)
            report.errors.append(
                QStringLiteral("%1 tensor '%2' data type does not match the ONNX model.").arg(label, spec.name));
        if (!shapesMatch(spec.shape, found->shape))
            report.errors.append(QStringLiteral("%1 tensor '%2' shape does not match the ONNX model.").arg(label, spec.name));
        if (spec.layout == AiTensorLayout::Unknown && spec.shape.size() == 4)
            report.requiredConfiguration.append(QStringLiteral("Tensor layout for %1 '%2'.").arg(label, spec.name));
    }
}

} // namespace

AiCompatibilityReport AiCompatibilityChecker::check(const AiModelManifest& manifest, const AiModelInspection& inspection)
{
    AiCompatibilityReport report;
    report.errors = manifest.validationErrors();
    if (!inspection.error.isEmpty())
        report.errors.append(inspection.error);
    report.warnings = inspection.warnings;
    if (report.errors.isEmpty()) {
        compareTensors(QStringLiteral("input"), manifest.inputs, inspection.inputs, report);
        compareTensors(QStringLiteral("output"), manifest.outputs, inspection.outputs, report);
    }
    if (manifest.normalization.mean.isEmpty() || manifest.normalization.standardDeviation.isEmpty())
        report.requiredConfiguration.append(QStringLiteral("Input normalization mean and standard deviation."));
    if (manifest.labels.isEmpty())
        report.warnings.append(
            QStringLiteral("No class labels are defined; this is acceptable for non-classification models."));

    if (!report.errors.isEmpty())
        report.status = AiCompatibilityStatus::Unsupported;
    else if (!report.requiredConfiguration.isEmpty())
        report.status = AiCompatibilityStatus::ConfigurationRequired;
    else if (!report.warnings.isEmpty())
        report.status = AiCompatibilityStatus::CompatibleWithWarnings;
    else
        report.status = AiCompatibilityStatus::Compatible;
    return report;
}

} // namespace Vantrel::AI
