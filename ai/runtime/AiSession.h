#pragma once

#include "ai/runtime/AiExecutionProvider.h"
#include "ai/runtime/AiInferenceInterrupted.h"
#include "ai/runtime/AiInferenceResult.h"
#include "ai/runtime/AiRunControl.h"
#include "ai/runtime/AiRuntimeDiagnostics.h"
#include "ai/runtime/AiSessionOptions.h"
#include "ai/runtime/AiTensor.h"
#include "ai/runtime/AiTensorDescriptor.h"

#include "vantrel.ai_export.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

namespace Vantrel::AI {

// One ONNX model opened with ONNX Runtime, run on named tensors. The only code that talks
// to the runtime. Move-only; run() is const and keeps all per-run state in the call.
class VANTREL_AI_EXPORT AiSession
{
public:
    AiSession(const QString& modelPath, const AiSessionOptions& options);
    AiSession(AiSession&& other) noexcept;
    AiSession& operator=(AiSession&& other) noexcept;
    AiSession(const AiSession&) = delete;
    AiSession& operator=(const AiSession&) = delete;
    ~AiSession();

    AiInferenceResult run(const QList<AiTensor>& inputs) const;
    // Throws AiInferenceInterrupted when the control stops the run.
    AiInferenceResult run(const QList<AiTensor>& inputs, const AiRunControl& control) const;

    QList<AiTensorSpec> inputs() const;
    QList<AiTensorSpec> outputs() const;
    AiExecutionProvider provider() const;
    QString modelPath() const;

    static QList<AiExecutionProvider> availableProviders();
    static bool isProviderAvailable(AiExecutionProvider provider);
    static QString runtimeVersion();
    static AiRuntimeDiagnostics diagnostics(const QString& modelPath, const AiSessionOptions& options,
                                            std::int64_t memoryBudgetBytes);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace Vantrel::AI
