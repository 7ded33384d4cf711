#include "analysis/interop/VantrelAnalysis.h"

#include "analysis/ai/AiInstanceVectorizationAlgorithm.h"
#include "analysis/ai/AiRasterObjectDetectionLayerAlgorithm.h"
#include "analysis/engine/AnalysisExecutor.h"
#include "analysis/engine/AnalysisPlanner.h"
#include "analysis/interop/AnalysisHandles.h"
#include "analysis/interop/AnalysisJsonReaders.h"
#include "analysis/interop/AnalysisJsonWriters.h"
#include "analysis/materialize/AnalysisLayerMaterializer.h"
#include "analysis/raster/ChangeDetectionAlgorithm.h"

#include "core/foundation/operations/InteropText.h"
#include "core/foundation/operations/OperationCancellationToken.h"

#include <memory>
#include <stdexcept>
#include <vector>

using namespace Vantrel::Analysis;
using namespace Vantrel::Analysis::Interop;

namespace {

struct AnalysisFamily;
using LastError = Vantrel::Core::Interop::InteropLastError<AnalysisFamily>;

// Only std::exception is expected from the bodies; anything else still must not cross the C
// boundary, so it ends as a failure with this text.
const QString Unexpected = QStringLiteral("Unexpected error in the analysis library.");

AnalysisResultHandle& resultOf(VantrelAnalysisResult* result)
{
    if (!result)
        throw std::invalid_argument("Analysis result is null.");
    return *reinterpret_cast<AnalysisResultHandle*>(result);
}

AnalysisJobHandle& jobOf(VantrelAnalysisJob* job)
{
    if (!job)
        throw std::invalid_argument("Analysis job is null.");
    return *reinterpret_cast<AnalysisJobHandle*>(job);
}

AnalysisLayerHandle& layerOf(VantrelAnalysisLayer* layer)
{
    if (!layer)
        throw std::invalid_argument("Analysis layer is null.");
    return *reinterpret_cast<AnalysisLayerHandle*>(layer);
}

int copyDocument(const QJsonObject& document, wchar_t* buffer, int capacity)
{
    const QString text = toCompactJsonText(document);
    // A UTF-32 length never exceeds the UTF-16 one, so this check covers the copy too.
    checkCallerBufferLength(text.size());
    return Vantrel::Core::Interop::copyTextToWide(text, buffer, capacity);
}

template <typename Document>
int documentCall(wchar_t* buffer, int capacity, Document&& document) noexcept
{
    return LastError::guard(-1, Unexpected, [&] { return copyDocument(document(), buffer, capacity); });
}

VantrelAnalysisResult* newResult(AnalysisResult result)
{
    auto handle = std::make_unique<AnalysisResultHandle>();
    handle->result = std::move(result);
    return reinterpret_cast<VantrelAnalysisResult*>(handle.release());
}

// Adapts the algorithm's reports (any record with a percent and a message: the analysis
// library's own or the AI library's) to the host's callback, on the calling thread.
template <typename Report>
std::function<void(const Report&)> hostProgress(VantrelAnalysisProgressCallback callback, void* user)
{
    if (!callback)
        return {};
    return [callback, user](const Report& progress) {
        std::vector<wchar_t> message(static_cast<size_t>(progress.message.size()) + 1, L'\0');
        const int length = progress.message.toWCharArray(message.data());
        message[static_cast<size_t>(length)] = L'\0';
        callback(progress.percent, message.data(), user);
    };
}

} // namespace

extern "C" {

int VantrelAnalysis_PlanJson(const wchar_t* requestJson, wchar_t* buffer, int capacity)
{
    return documentCall(buffer, capacity, [&] {
        const QList<AnalysisBackendCapability> capabilities = AnalysisPlanner::defaultCapabilities(true, true);
        const AnalysisRequest request = parseAnalysisRequest(requestJson);
        return planToJson(AnalysisPlanner::plan(request, capabilities));
    });
}

VantrelAnalysisResult* VantrelAnalysis_Execute(const wchar_t* requestJson)
{
    return LastError::guard<VantrelAnalysisResult*>(nullptr, Unexpected, [&] {
        const AnalysisExecutor executor = AnalysisExecutor::createDefault();
        const Vantrel::Core::Operations::OperationCancellationToken token;
        const AnalysisRequest request = parseAnalysisRequest(requestJson);
        return newResult(executor.execute(request, token, {}));
    });
}

int VantrelAnalysis_ResultJson(VantrelAnalysisResult* result, wchar_t* buffer, int capacity)
{
    return documentCall(buffer, capacity, [&] { return resultToJson(resultOf(result).result); });
}

void VantrelAnalysis_DestroyResult(VantrelAnalysisResult* result)
{
    delete reinterpret_cast<AnalysisResultHandle*>(result);
}

VantrelAnalysisJob* VantrelAnalysis_Start(const wchar_t* requestJson)
{
    return LastError::guard<VantrelAnalysisJob*>(nullptr, Unexpected, [&] {
        auto handle = std::make_unique<AnalysisJobHandle>();
        const AnalysisExecutor executor = AnalysisExecutor::createDefault();
        AnalysisJobHandle* target = handle.get();
        auto progress = [target](const AnalysisProgress& report) {
            const std::lock_guard<std::mutex> lock(target->mutex);
            target->progress.stage = report.stage;
            target->progress.percent = report.percent;
            target->progress.backend = report.backend;
            target->progress.message = report.message;
        };
        const AnalysisRequest request = parseAnalysisRequest(requestJson);
        handle->job = executor.executeAsync(request, progress);
        return reinterpret_cast<VantrelAnalysisJob*>(handle.release());
    });
}

int VantrelAnalysis_JobIsFinished(VantrelAnalysisJob* job)
{
    return LastError::guard(-1, Unexpected, [&] { return jobOf(job).job.isFinished() ? 1 : 0; });
}

int VantrelAnalysis_JobCancel(VantrelAnalysisJob* job)
{
    return LastError::guard(0, Unexpected, [&] {
        jobOf(job).job.cancel();
        return 1;
    });
}

int VantrelAnalysis_JobProgressJson(VantrelAnalysisJob* job, wchar_t* buffer, int capacity)
{
    return documentCall(buffer, capacity, [&] {
        AnalysisJobHandle& handle = jobOf(job);
        const std::lock_guard<std::mutex> lock(handle.mutex);
        return progressToJson(handle.progress);
    });
}

VantrelAnalysisResult* VantrelAnalysis_JobWait(VantrelAnalysisJob* job)
{
    return LastError::guard<VantrelAnalysisResult*>(nullptr, Unexpected, [&] {
        AnalysisJobHandle& handle = jobOf(job);
        return newResult(handle.job.wait());
    });
}

void VantrelAnalysis_DestroyJob(VantrelAnalysisJob* job)
{
    std::unique_ptr<AnalysisJobHandle> handle(reinterpret_cast<AnalysisJobHandle*>(job));
    if (!handle)
        return;
    // The job thread writes into the handle until it has finished, so the handle must wait.
    try {
        if (!handle->job.isFinished()) {
            handle->job.cancel();
            (void)handle->job.wait();
        }
    } catch (...) {
        // Only a failed copy of the discarded result can throw; the job has finished by then.
    }
}

VantrelAnalysisLayer* VantrelAnalysis_MaterializeLayer(VantrelAnalysisResult* result, const wchar_t* optionsJson)
{
    return LastError::guard<VantrelAnalysisLayer*>(nullptr, Unexpected, [&] {
        const AnalysisLayerMaterializerOptions options = parseMaterializerOptions(optionsJson);
        auto handle = std::make_unique<AnalysisLayerHandle>();
        const AnalysisResultHandle& source = resultOf(result);
        handle->materialization = AnalysisLayerMaterializer::materialize(source.result, options);
        return reinterpret_cast<VantrelAnalysisLayer*>(handle.release());
    });
}

void* VantrelAnalysis_LayerPointer(VantrelAnalysisLayer* layer)
{
    return LastError::guard<void*>(nullptr, Unexpected,
                                   [&] { return static_cast<void*>(layerOf(layer).materialization.layer.get()); });
}

int VantrelAnalysis_LayerDiagnosticsJson(VantrelAnalysisLayer* layer, wchar_t* buffer, int capacity)
{
    return documentCall(buffer, capacity, [&] {
        const AnalysisLayerHandle& handle = layerOf(layer);
        return layerDiagnosticsToJson(handle.materialization, handle.diagnostics);
    });
}

int VantrelAnalysis_LayerFeaturesJson(VantrelAnalysisLayer* layer, wchar_t* buffer, int capacity)
{
    return LastError::guard(-1, Unexpected, [&] {
        return copyLayerFeaturesJson(layerOf(layer).materialization.layer.get(), buffer, capacity);
    });
}

void VantrelAnalysis_DestroyLayer(VantrelAnalysisLayer* layer)
{
    delete reinterpret_cast<AnalysisLayerHandle*>(layer);
}

VantrelAnalysisLayer* VantrelAnalysis_RunChangeDetectionToMemory(const wchar_t* requestJson,
                                                                 VantrelAnalysisProgressCallback progress, void* user)
{
    return LastError::guard<VantrelAnalysisLayer*>(nullptr, Unexpected, [&] {
        const auto report = hostProgress<AnalysisProgress>(progress, user);
        const Vantrel::Core::Operations::OperationCancellationToken token;
        const ChangeDetectionRequest request = parseChangeDetectionRequest(requestJson);
        ChangeDetectionResult result = ChangeDetectionAlgorithm::runToMemory(request, token, report);
        QJsonObject diagnostics = changeDetectionDiagnosticsToJson(result);
        return reinterpret_cast<VantrelAnalysisLayer*>(
            makeLayerHandle(std::move(result.layer), result.changedPixelCount, result.polygonCount,
                            result.skippedGeometryCount, result.warnings, std::move(diagnostics))
                .release());
    });
}

VantrelAnalysisLayer* VantrelAnalysis_RunAiInstanceVectorizationToMemory(const wchar_t* requestJson,
                                                                         VantrelAnalysisProgressCallback progress,
                                                                         void* user)
{
    return LastError::guard<VantrelAnalysisLayer*>(nullptr, Unexpected, [&] {
        const auto report = hostProgress<AnalysisProgress>(progress, user);
        const Vantrel::Core::Operations::OperationCancellationToken token;
        const AiInstanceVectorizationRequest request = parseAiInstanceVectorizationRequest(requestJson);
        AiInstanceVectorizationAlgorithm::MemoryResult result =
            AiInstanceVectorizationAlgorithm::runToMemory(request, token, report);
        QJsonObject diagnostics = instanceVectorizationDiagnosticsToJson(result);
        return reinterpret_cast<VantrelAnalysisLayer*>(makeLayerHandle(std::move(result.layer),
                                                                       result.segmentation.instanceCount,
                                                                       result.polygonCount, 0, result.warnings,
                                                                       std::move(diagnostics))
                                                           .release());
    });
}

VantrelAnalysisLayer* VantrelAnalysis_RunAiObjectDetectionToMemory(const wchar_t* requestJson,
                                                                   VantrelAnalysisProgressCallback progress,
                                                                   void* user)
{
    return LastError::guard<VantrelAnalysisLayer*>(nullptr, Unexpected, [&] {
        const auto report = hostProgress<Vantrel::AI::AiRasterObjectDetectionProgress>(progress, user);
        const AiRasterObjectDetectionLayerRequest request = parseAiObjectDetectionRequest(requestJson);
        AiRasterObjectDetectionLayerResult result = AiRasterObjectDetectionLayerAlgorithm::run(request, report);
        QJsonObject diagnostics = objectDetectionDiagnosticsToJson(request, result);
        return reinterpret_cast<VantrelAnalysisLayer*>(
            makeLayerHandle(std::move(result.layer), result.pixelDetections.size(), result.featureCount,
                            result.skippedCount, result.warnings, std::move(diagnostics))
                .release());
    });
}

int VantrelAnalysis_LastError(wchar_t* buffer, int capacity)
{
    return LastError::copyToNoThrow(buffer, capacity);
}

} // extern "C"
