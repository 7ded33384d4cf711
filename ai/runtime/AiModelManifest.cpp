#include "ai/runtime/AiModelManifest.h"

#include <algorithm>

namespace Vantrel::AI {

namespace {

bool isBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

bool supportsSchemaMajor(const QString& schemaVersion)
{
    const qsizetype dot = schemaVersion.indexOf(QLatin1Char('.'));
    const QString major = dot < 0 ? schemaVersion : schemaVersion.left(dot);
    bool ok = false;
    const int value = major.toInt(&ok, 10);
    return ok && value == 1;
}

bool hasTensorNamed(const QList<AiTensorSpec>& tensors, const QString& name)
{
    return std::any_of(tensors.cbegin(), tensors.cend(),
                       [&](const AiTensorSpec& spec) { return spec.name == name; });
}

void checkTensors(const QList<AiTensorSpec>& tensors, const QString& label, QList<QString>& errors)
{
    for (qsizetype i = 0; i < tensors.size(); ++i) {
        const AiTensorSpec& spec = tensors.at(i);
        if (isBlank(spec.name))
            errors.append(QStringLiteral("%1 tensor %2 has no name.").arg(label).arg(i));
        if (spec.shape.isEmpty())
            errors.append(QStringLiteral("%1 tensor '%2' has no shape.").arg(label, spec.name));
        for (const std::int64_t dimension : spec.shape) {
            if (dimension == 0 || dimension < -1)
                errors.append(QStringLiteral("%1 tensor '%2' contains an invalid dimension.")
                                  .arg(label, spec.name));
        }
    }
}

} // namespace

QList<QString> AiModelManifest::validationErrors() const
{
    QList<QString> errors;
    if (!supportsSchemaMajor(schemaVersion))
        errors.append(QStringLiteral(
                          "Unsupported AI model manifest schemaVersion '%1'; supported major version is 1.")
                          .arg(schemaVersion));
    if (isBlank(id))
        errors.append(QStringLiteral("Model id is required."));
    if (isBlank(version))
        errors.append(QStringLiteral("Model version is required."));
    if (isBlank(modelPath))
        errors.append(QStringLiteral("Model path is required."));
    if (inputs.isEmpty())
        errors.append(QStringLiteral("At least one input tensor is required."));
    if (outputs.isEmpty())
        errors.append(QStringLiteral("At least one output tensor is required."));
    if (tiling.width < 1 || tiling.height < 1)
        errors.append(QStringLiteral("Tile width and height must be positive."));
    if (!(tiling.overlapX >= 0 && tiling.overlapX < tiling.width && tiling.overlapY >= 0
          && tiling.overlapY < tiling.height))
        errors.append(QStringLiteral("Tile overlap must be non-negative and smaller than the tile size."));

    checkTensors(inputs, QStringLiteral("Input"), errors);
    checkTensors(outputs, QStringLiteral("Output"), errors);

    if (schemaVersion != QStringLiteral("1.0")) {
        if (task == AiTaskKind::Unspecified)
            errors.append(QStringLiteral("Task is required for manifest schema 1.1 and later."));
        if (inputAdapters.isEmpty())
            errors.append(QStringLiteral(
                "At least one input adapter is required for manifest schema 1.1 and later."));
        if (outputDecoders.isEmpty())
            errors.append(QStringLiteral(
                "At least one output decoder is required for manifest schema 1.1 and later."));
    }

    for (const AiInputAdapterSpec& adapter : inputAdapters) {
        if (!hasTensorNamed(inputs, adapter.tensor))
            errors.append(QStringLiteral("Input adapter references unknown tensor '%1'.").arg(adapter.tensor));
        if (isBlank(adapter.source))
            errors.append(QStringLiteral("Input adapter for '%1' requires a source.").arg(adapter.tensor));
        for (const std::int32_t band : adapter.bands) {
            if (band <= 0)
                errors.append(QStringLiteral("Input adapter bands are one-based and must be positive."));
        }
    }

    QList<QString> decoderIds;
    for (const AiOutputDecoderSpec& decoder : outputDecoders) {
        if (isBlank(decoder.id))
            errors.append(QStringLiteral("Output decoder id is required."));
        else if (decoderIds.contains(decoder.id))
            errors.append(QStringLiteral("Output decoder id '%1' is duplicated.").arg(decoder.id));
        else
            decoderIds.append(decoder.id);
        if (!hasTensorNamed(outputs, decoder.tensor))
            errors.append(QStringLiteral("Output decoder '%1' references unknown tensor '%2'.")
                              .arg(decoder.id, decoder.tensor));
        if (isBlank(decoder.activation))
            errors.append(QStringLiteral("Output decoder '%1' requires an explicit activation.").arg(decoder.id));
        if (decoder.threshold < 0.0 || decoder.threshold > 1.0)
            errors.append(QStringLiteral("Output decoder '%1' threshold must be between 0 and 1.").arg(decoder.id));
    }

    if (task == AiTaskKind::ObjectDetection) {
        for (const char* role : {"boxes", "scores", "classes"}) {
            const QString wanted = QString::fromLatin1(role);
            qsizetype count = 0;
            for (const AiOutputDecoderSpec& decoder : outputDecoders) {
                const auto it = decoder.options.constFind(QStringLiteral("role"));
                if (it != decoder.options.constEnd() && it->toString().trimmed().toLower() == wanted)
                    ++count;
            }
            if (count == 0)
                errors.append(QStringLiteral("Object-detection output role '%1' is required.").arg(wanted));
            else if (count > 1)
                errors.append(QStringLiteral("Object-detection output role '%1' must be unique.").arg(wanted));
        }
    }

    for (const AiMaterializationSpec& materialization : materializations) {
        if (!decoderIds.contains(materialization.decoder))
            errors.append(QStringLiteral("Materialization references unknown decoder '%1'.")
                              .arg(materialization.decoder));
    }

    if (!normalization.mean.isEmpty() && !normalization.standardDeviation.isEmpty()
        && normalization.mean.size() != normalization.standardDeviation.size())
        errors.append(QStringLiteral("Normalization mean and standard deviation sizes must match."));
    for (const double deviation : normalization.standardDeviation) {
        if (deviation == 0.0)
            errors.append(QStringLiteral("Normalization standard deviation cannot be zero."));
    }
    return errors;
}

bool AiModelManifest::isValid() const
{
    return validationErrors().isEmpty();
}

} // namespace Vantrel::AI
