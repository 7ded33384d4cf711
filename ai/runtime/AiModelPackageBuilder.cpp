#include "ai/runtime/AiModelPackageBuilder.h"

#include <stdexcept>

namespace Vantrel::AI {

#define VANTREL_AI_SET(name, type, field)                                       \
    AiModelPackageBuilder& AiModelPackageBuilder::name(type value)             \
    {                                                                           \
        m_manifest.field = value;                                               \
        return *this;                                                           \
    }
#define VANTREL_AI_ADD(name, type, field)                                       \
    AiModelPackageBuilder& AiModelPackageBuilder::name(type value)             \
    {                                                                           \
        m_manifest.field.append(value);                                         \
        return *this;                                                           \
    }

VANTREL_AI_SET(schemaVersion, const QString&, schemaVersion)
VANTREL_AI_SET(id, const QString&, id)
VANTREL_AI_SET(version, const QString&, version)
VANTREL_AI_SET(description, const QString&, description)
VANTREL_AI_SET(modelPath, const QString&, modelPath)
VANTREL_AI_SET(modelSha256, const QString&, modelSha256)
VANTREL_AI_SET(task, AiTaskKind, task)
VANTREL_AI_ADD(addInput, const AiTensorSpec&, inputs)
VANTREL_AI_ADD(addOutput, const AiTensorSpec&, outputs)
VANTREL_AI_ADD(addInputAdapter, const AiInputAdapterSpec&, inputAdapters)
VANTREL_AI_ADD(addOutputDecoder, const AiOutputDecoderSpec&, outputDecoders)
VANTREL_AI_ADD(addMaterialization, const AiMaterializationSpec&, materializations)
VANTREL_AI_SET(normalization, const AiNormalization&, normalization)
VANTREL_AI_SET(tiling, const AiTileOptions&, tiling)
VANTREL_AI_SET(provenance, const AiModelProvenance&, provenance)
VANTREL_AI_SET(labels, const QList<QString>&, labels)
VANTREL_AI_SET(metadata, const QVariantMap&, metadata)

#undef VANTREL_AI_SET
#undef VANTREL_AI_ADD

AiModelPackageBuilder& AiModelPackageBuilder::metadataValue(const QString& key, const QVariant& value)
{
    m_manifest.metadata.insert(key, value);
    return *this;
}

AiModelManifest AiModelPackageBuilder::build() const
{
    const QList<QString> errors = m_manifest.validationErrors();
    if (!errors.isEmpty())
        throw std::invalid_argument(
            QStringLiteral("Invalid AI model package: %1").arg(errors.join(QLatin1Char(' '))).toStdString());
    return m_manifest;
}

} // namespace Vantrel::AI
