#include "viewer3d/analyses/CityBooleanAnalyses.h"

#include "viewer3d/geometry/CancelPoll3D.h"

#include <QUuid>

#include <stdexcept>

namespace Vantrel3D {

namespace {

// Bounds the memory held for Boolean results and the work of drawing them.
constexpr std::size_t kBooleanAnalysisLayers = 32;
constexpr std::uint64_t kBooleanAnalysisTriangles = 100000;

} // namespace

CityBooleanAnalyses::CityBooleanAnalyses() = default;
CityBooleanAnalyses::CityBooleanAnalyses(const CityBooleanAnalyses& other) = default;
CityBooleanAnalyses::CityBooleanAnalyses(CityBooleanAnalyses&& other) noexcept = default;
CityBooleanAnalyses& CityBooleanAnalyses::operator=(const CityBooleanAnalyses& other) = default;
CityBooleanAnalyses& CityBooleanAnalyses::operator=(CityBooleanAnalyses&& other) noexcept = default;
CityBooleanAnalyses::~CityBooleanAnalyses() = default;

const std::vector<CityBooleanAnalyses::Layer>& CityBooleanAnalyses::layers() const
{
    return m_layers;
}

void CityBooleanAnalyses::clear()
{
    // First to last, in commit order.
    for (Layer& layer : m_layers)
        layer.reset();
    m_layers.clear();
}

void CityBooleanAnalyses::commit(const CityBooleanSubmission& submission, const QByteArray& resultBytes,
    const SceneRevision& sceneRevision, const std::function<void()>& cancel)
{
    if (!sceneRevision)
        throw std::invalid_argument("Missing Boolean scene revision provider");
    const std::function<void()> sceneCheck = [&submission, &sceneRevision, &cancel] {
        pollCancel3D(cancel);
        const std::pair<QString, std::uint64_t> current = sceneRevision();
        if (current.first != submission.sceneId || current.second != submission.revision)
            throw std::runtime_error("Boolean result belongs to a stale scene");
    };
    sceneCheck();

    auto layer = std::make_shared<CityBooleanAnalysisLayer>();
    layer->id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    layer->sceneId = submission.sceneId;
    layer->revision = submission.revision;
    layer->operation = submission.expectation.operation;
    layer->reference = submission.snapshots[0].reference;
    layer->result = readValidatedBooleanResult(resultBytes, submission.expectation, sceneCheck);
    layer->resultBytes = resultBytes;
    layer->expectation = submission.expectation;
    layer->sourceSha256 = {submission.snapshots[0].sha256, submission.snapshots[1].sha256};

    layer->faces.reserve(layer->result.provenance.size());
    for (const BooleanTriangleProvenance& entry : layer->result.provenance) {
        sceneCheck();
        if (entry.operand > 1)
            throw std::out_of_range("Boolean provenance operand out of range");
        // at(): a source triangle beyond the snapshot's faces throws std::out_of_range.
        layer->faces.push_back(submission.snapshots[entry.operand].faces.at(entry.sourceTriangle));
    }

    std::uint64_t triangles = layer->result.geometry.triangles.size();
    for (const Layer& held : m_layers)
        triangles += held->result.geometry.triangles.size();
    if (m_layers.size() >= kBooleanAnalysisLayers || triangles > kBooleanAnalysisTriangles)
        throw std::runtime_error("Boolean analysis collection budget exceeded");

    sceneCheck();
    m_layers.push_back(std::move(layer));
}

} // namespace Vantrel3D
