#pragma once

#include "ai/runtime/AiInputAdapterSettings.h"
#include "ai/runtime/AiMaterializationSettings.h"
#include "ai/runtime/AiModelProvenance.h"
#include "ai/runtime/AiNormalization.h"
#include "ai/runtime/AiOutputDecoderSettings.h"
#include "ai/runtime/AiTaskKind.h"
#include "ai/runtime/AiTensorDescriptor.h"
#include "ai/runtime/AiTileOptions.h"

#include "vantrel.ai_export.h"

#include <QList>
#include <QString>
#include <QVariantMap>

namespace Vantrel::AI {

// Describes one packaged ONNX model. Consumers trust it only once validationErrors() is empty.
struct VANTREL_AI_EXPORT AiModelManifest
{
    QString schemaVersion = QStringLiteral("1.0");
    QString id;
    QString version;
    AiTaskKind task = AiTaskKind::Unspecified;
    QString modelPath;
    QString modelSha256;
    QString description;
    QList<AiTensorSpec> inputs;
    QList<AiTensorSpec> outputs;
    QList<AiInputAdapterSpec> inputAdapters;
    QList<AiOutputDecoderSpec> outputDecoders;
    QList<AiMaterializationSpec> materializations;
    AiNormalization normalization;
    AiTileOptions tiling;
    QList<QString> labels;
    AiModelProvenance provenance;
    QVariantMap metadata;

    // One sentence per problem, in rule order; never touches the file system.
    QList<QString> validationErrors() const;
    bool isValid() const;
};

} // namespace Vantrel::AI
