#pragma once

#include "ai/runtime/AiExecutionProvider.h"
#include "ai/runtime/AiInferenceResult.h"
#include "ai/runtime/AiRunControl.h"
#include "ai/runtime/AiSamModelPackage.h"
#include "ai/runtime/AiSessionOptions.h"
#include "ai/runtime/AiTensor.h"
#include "ai/runtime/AiTensorDescriptor.h"

#include "vantrel.ai_export.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace Vantrel::AI {

// The three text-profile graphs in index order: vision encoder, text encoder, decoder.
VANTREL_AI_EXPORT extern const QStringList samTextGraphNames;
// The vision encoder's outputs, which are also the decoder's first four inputs.
VANTREL_AI_EXPORT extern const QStringList samFpnTensorNames;

// Position of a graph in samTextGraphNames; throws std::invalid_argument "Unknown SAM3 graph.".
VANTREL_AI_EXPORT qsizetype samGraphIndex(const QString& graph);

// Names and order must match exactly; "input_ids" and "attention_mask" are Int64, every other
// tensor Float32. Throws std::invalid_argument.
VANTREL_AI_EXPORT void checkSamTensorContract(const QList<AiTensorSpec>& specs, const QStringList& expectedNames);

// The settings every SAM3 graph is opened with: the caller's, with TF32 off, an exact-growth
// arena released after each run, and defaultArenaBytes as the arena limit when the caller gave
// none. Internal; exported for tests (a session does not report its options back).
VANTREL_AI_EXPORT AiSessionOptions samForcedSessionOptions(const AiSessionOptions& options,
                                                           std::int64_t defaultArenaBytes);
// samForcedSessionOptions with the text-profile graph's own default arena limit.
VANTREL_AI_EXPORT AiSessionOptions samGraphSessionOptions(const AiSessionOptions& options, qsizetype graphIndex);

// The three ONNX Runtime sessions of a verified text-profile SAM3 package, checked against
// the fixed tensor contract. Move-only; a moved-from session must not be used.
class VANTREL_AI_EXPORT AiSamSession
{
public:
    AiSamSession(const QString& manifestPath, const AiSessionOptions& options);
    AiSamSession(AiSamSession&& other) noexcept;
    AiSamSession& operator=(AiSamSession&& other) noexcept;
    AiSamSession(const AiSamSession&) = delete;
    AiSamSession& operator=(const AiSamSession&) = delete;
    ~AiSamSession();

    QList<AiTensorSpec> inputs(const QString& graph) const;
    QList<AiTensorSpec> outputs(const QString& graph) const;
    AiSamModelPackage package() const;
    // The provider the vision encoder runs on.
    AiExecutionProvider provider() const;
    AiInferenceResult runGraph(const QString& graph, const QList<AiTensor>& inputs, const AiRunControl& control) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace Vantrel::AI
