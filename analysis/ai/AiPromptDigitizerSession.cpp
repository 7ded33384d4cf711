#include "analysis/ai/AiPromptDigitizerSession.h"

#include "analysis/ai/AiPromptVectorizationAlgorithm.h"

#include <stdexcept>
#include <utility>

namespace Vantrel::Analysis {

AiPromptDigitizerSession::AiPromptDigitizerSession(AiPromptVectorizationRequest request)
    : m_request(std::move(request))
{
    if (m_request.rasterPath.trimmed().isEmpty())
        throw std::invalid_argument("A prompt digitizer session requires a raster path.");
}

AiPromptDigitizerSession::AiPromptDigitizerSession(AiPromptDigitizerSession&& other) noexcept = default;
AiPromptDigitizerSession& AiPromptDigitizerSession::operator=(AiPromptDigitizerSession&& other) noexcept = default;
AiPromptDigitizerSession::~AiPromptDigitizerSession() = default;

const AiPromptVectorizationRequest& AiPromptDigitizerSession::request() const
{
    return m_request;
}

void AiPromptDigitizerSession::validateMutable() const
{
    if (m_state == AiPromptDigitizerState::Accepted)
        throw std::logic_error("An accepted prompt digitizer session is immutable; reset it first.");
}

void AiPromptDigitizerSession::prepareMutation()
{
    validateMutable();
    m_history.append(static_cast<const AI::AiPromptSegmentationRequest&>(m_request));
    m_preview.reset();
    ++m_revision;
    m_state = AiPromptDigitizerState::Editing;
}

void AiPromptDigitizerSession::addPoint(double x, double y, bool positive)
{
    prepareMutation();
    AI::AiPromptPoint point;
    point.x = x;
    point.y = y;
    point.label = positive ? 1 : 0;
    m_request.points.append(point);
}

void AiPromptDigitizerSession::addBox(double a, double b, double c, double d)
{
    prepareMutation();
    AI::AiPromptBox box;
    box.minimumX = a;
    box.minimumY = b;
    box.maximumX = c;
    box.maximumY = d;
    m_request.boxes.append(box);
}

void AiPromptDigitizerSession::setText(const QString& text)
{
    prepareMutation();
    m_request.textPrompt = text.trimmed();
}

AiPromptDigitizerPreview AiPromptDigitizerSession::preview(const Core::Operations::OperationCancellationToken& cancellation,
                                                           std::function<void(const AnalysisProgress&)> progress)
{
    validateMutable();
    // Nothing changes unless the vectorization returns.
    auto result = std::make_unique<AiPromptVectorizationResult>(
        AiPromptVectorizationAlgorithm::runToMemory(m_request, cancellation, std::move(progress)));
    m_preview = std::move(result);
    m_state = AiPromptDigitizerState::Previewed;
    ++m_revision;

    AiPromptDigitizerPreview summary;
    summary.revision = m_revision;
    summary.confidence = m_preview->confidence;
    summary.promptKinds = m_preview->appliedPrompts;
    summary.polygonCount = m_preview->polygonCount;
    summary.warnings = m_preview->warnings;
    return summary;
}

void AiPromptDigitizerSession::rejectPreview()
{
    validateMutable();
    m_preview.reset();
    ++m_revision;
    m_state = AiPromptDigitizerState::Editing;
}

std::unique_ptr<Core::Layers::GisLayerVector> AiPromptDigitizerSession::accept()
{
    if (m_state != AiPromptDigitizerState::Previewed || !m_preview || !m_preview->layer)
        throw std::logic_error("A preview must be generated before it can be accepted.");
    std::unique_ptr<Core::Layers::GisLayerVector> layer = std::move(m_preview->layer);
    if (!layer->isEditing() && !layer->beginEdit())
        throw std::runtime_error("The accepted prompt layer could not enter edit mode.");
    m_preview.reset();
    m_history.clear();
    m_state = AiPromptDigitizerState::Accepted;
    return layer;
}

bool AiPromptDigitizerSession::undo()
{
    if (!canUndo())
        return false;
    static_cast<AI::AiPromptSegmentationRequest&>(m_request) = m_history.takeLast();
    m_preview.reset();
    ++m_revision;
    m_state = AiPromptDigitizerState::Editing;
    return true;
}

bool AiPromptDigitizerSession::canUndo() const
{
    return m_state != AiPromptDigitizerState::Accepted && !m_history.isEmpty();
}

void AiPromptDigitizerSession::reset()
{
    m_request.points.clear();
    m_request.boxes.clear();
    m_request.textPrompt.clear();
    m_history.clear();
    m_preview.reset();
    ++m_revision;
    m_state = AiPromptDigitizerState::Editing;
}

int AiPromptDigitizerSession::revision() const
{
    return m_revision;
}

AiPromptDigitizerState AiPromptDigitizerSession::state() const
{
    return m_state;
}

} // namespace Vantrel::Analysis
