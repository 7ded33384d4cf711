#pragma once

#include "analysis/ai/AiPromptDigitizerPreview.h"
#include "analysis/ai/AiPromptDigitizerState.h"
#include "analysis/ai/AiPromptVectorizationRequest.h"
#include "analysis/ai/AiPromptVectorizationResult.h"
#include "analysis/engine/AnalysisProgress.h"
#include "core/foundation/operations/OperationCancellationToken.h"
#include "core/layers/layers/GisLayerVector.h"
#include "vantrel.analysis_export.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace Vantrel::Analysis {

// Interactive prompt digitizing on one raster: prompts are changed with undo, previewed as
// polygons and finally accepted as an editable layer, after which the session is frozen until
// reset. Not synchronised: one thread at a time.
class VANTREL_ANALYSIS_EXPORT AiPromptDigitizerSession {
public:
    explicit AiPromptDigitizerSession(AiPromptVectorizationRequest request);
    AiPromptDigitizerSession(AiPromptDigitizerSession&& other) noexcept;
    AiPromptDigitizerSession& operator=(AiPromptDigitizerSession&& other) noexcept;
    AiPromptDigitizerSession(const AiPromptDigitizerSession&) = delete;
    AiPromptDigitizerSession& operator=(const AiPromptDigitizerSession&) = delete;
    ~AiPromptDigitizerSession();

    const AiPromptVectorizationRequest& request() const;

    void addPoint(double x, double y, bool positive);
    void addBox(double a, double b, double c, double d);
    // Trimmed; an empty text removes the text prompt.
    void setText(const QString& text);

    AiPromptDigitizerPreview preview(const Core::Operations::OperationCancellationToken& cancellation,
                                     std::function<void(const AnalysisProgress&)> progress);
    void rejectPreview();
    // The preview's layer, in edit mode.
    std::unique_ptr<Core::Layers::GisLayerVector> accept();

    bool undo();
    bool canUndo() const;
    void reset();
    int revision() const;
    AiPromptDigitizerState state() const;

private:
    void prepareMutation();
    void validateMutable() const;

    AiPromptVectorizationRequest m_request;
    QList<AI::AiPromptSegmentationRequest> m_history;
    std::unique_ptr<AiPromptVectorizationResult> m_preview;
    AiPromptDigitizerState m_state = AiPromptDigitizerState::Editing;
    std::int32_t m_revision = 0;
};

} // namespace Vantrel::Analysis
