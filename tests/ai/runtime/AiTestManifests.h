#pragma once

#include "ai/runtime/AiModelManifest.h"

namespace Vantrel::AI::Testing {

// A small segmentation manifest that passes every rule.
inline AiModelManifest validManifest()
{
    AiModelManifest m;
    m.schemaVersion = QStringLiteral("1.1");
    m.id = QStringLiteral("landcover");
    m.version = QStringLiteral("2.0.1");
    m.task = AiTaskKind::SemanticSegmentation;
    m.modelPath = QStringLiteral("model.onnx");
    m.inputs = {{QStringLiteral("x"), AiTensorDataType::Float32, AiTensorLayout::NCHW, {1, 3, -1, -1}}};
    m.outputs = {{QStringLiteral("y"), AiTensorDataType::Float32, AiTensorLayout::NCHW, {1, 4, -1, -1}}};
    AiInputAdapterSpec adapter;
    adapter.tensor = QStringLiteral("x");
    adapter.bands = {1, 2, 3};
    m.inputAdapters = {adapter};
    AiOutputDecoderSpec decoder;
    decoder.id = QStringLiteral("classes");
    decoder.tensor = QStringLiteral("y");
    decoder.activation = QStringLiteral("softmax");
    m.outputDecoders = {decoder};
    return m;
}

} // namespace Vantrel::AI::Testing
