#pragma once

#include "ai/runtime/AiModelManifest.h"

#include "vantrel.ai_export.h"

namespace Vantrel::AI {

// Assembles a manifest field by field; build() validates and stays repeatable.
class VANTREL_AI_EXPORT AiModelPackageBuilder
{
public:
    AiModelPackageBuilder& schemaVersion(const QString& value);
    AiModelPackageBuilder& id(const QString& value);
    AiModelPackageBuilder& version(const QString& value);
    AiModelPackageBuilder& description(const QString& value);
    AiModelPackageBuilder& modelPath(const QString& value);
    AiModelPackageBuilder& modelSha256(const QString& value);
    AiModelPackageBuilder& task(AiTaskKind value);
    AiModelPackageBuilder& addInput(const AiTensorSpec& value);
    AiModelPackageBuilder& addOutput(const AiTensorSpec& value);
    AiModelPackageBuilder& addInputAdapter(const AiInputAdapterSpec& value);
    AiModelPackageBuilder& addOutputDecoder(const AiOutputDecoderSpec& value);
    AiModelPackageBuilder& addMaterialization(const AiMaterializationSpec& value);
    AiModelPackageBuilder& normalization(const AiNormalization& value);
    AiModelPackageBuilder& tiling(const AiTileOptions& value);
    AiModelPackageBuilder& provenance(const AiModelProvenance& value);
    AiModelPackageBuilder& labels(const QList<QString>& value);
    AiModelPackageBuilder& metadata(const QMap<QString, QVariant>& value);
    AiModelPackageBuilder& metadataValue(const QString& key, const QVariant& value);

    AiModelManifest build() const;

private:
    AiModelManifest m_manifest;
};

} // namespace Vantrel::AI
