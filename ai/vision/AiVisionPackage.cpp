#include "ai/vision/AiVisionPackage.h"

#include <stdexcept>

namespace Vantrel::AI {

void AiVisionPackage::requirePath(const QString& modelPackagePath)
{
    if (modelPackagePath.trimmed().isEmpty())
        throw std::invalid_argument("AI model package path is required.");
}

AiModelPackage AiVisionPackage::open(const QString& modelPackagePath)
{
    AiModelPackage package = AiModelPackage::open(modelPackagePath);
    const QList<QString> errors = package.validationErrors();
    if (!errors.isEmpty())
        throw std::invalid_argument(
            QStringLiteral("AI model package is invalid: %1").arg(errors.join(QStringLiteral("; "))).toStdString());
    return package;
}

void AiVisionPackage::requireDetectionTask(const AiModelManifest& manifest)
{
    if (manifest.task != AiTaskKind::ObjectDetection)
        throw std::invalid_argument("AI manifest task must be object_detection.");
}

} // namespace Vantrel::AI
