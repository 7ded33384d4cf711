#include "ai/runtime/AiRasterInferenceSupport.h"

#include "ai/runtime/AiSdkVersion.h"
#include "ai/runtime/AiSession.h"
#include "ai/runtime/AiSha256.h"

#include <QDateTime>
#include <QFileInfo>
#include <QUuid>

#include <stdexcept>

#include <unistd.h>

namespace Vantrel::AI {

std::int64_t AiRasterInferenceSupport::currentThreadHash()
{
    const auto id = static_cast<std::uint32_t>(gettid());
    std::uint64_t hash = 14695981039346656037ULL;
    for (int byte = 0; byte < 4; ++byte) {
        hash ^= (id >> (8 * byte)) & 0xffU;
        hash *= 1099511628211ULL;
    }
    return static_cast<std::int64_t>(hash & ~(std::uint64_t{1} << 63));
}

bool AiRasterInferenceSupport::isCancelled(const AiRasterInferenceRequest& request)
{
    if (request.operationContext.isCancellationRequested())
        return true;
    return request.cancellationRequested && request.cancellationRequested();
}

void AiRasterInferenceSupport::fillProvenance(AiInferenceExecutionProvenance& p, const AiRasterInferenceRequest& request,
                                              const QList<int>& bands, const QString& projectionWkt,
                                              std::int32_t outputMode)
{
    p.executionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    p.recordedAtUtc = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    p.modelId = request.modelId;
    p.modelVersion = request.modelVersion;
    p.modelRevision = request.modelRevision;
    p.modelSha256 = request.modelSha256;
    p.modelPath = QFileInfo(request.modelPath).absoluteFilePath();
    p.sourcePath = QFileInfo(request.rasterPath).absoluteFilePath();
    p.crs = projectionWkt;
    p.sdkVersion = QString::fromLatin1(kAiSdkVersion);
    p.runtimeVersion = AiSession::runtimeVersion();
    p.tiling = request.tiling;
    p.inputBands = bands;
    p.outputMode = outputMode;
    if (p.modelSha256.isEmpty()) {
        QString hex;
        // An unreadable model leaves the digest empty; the session reports the real problem.
        if (AiSha256::ofFile(request.modelPath, hex) == AiSha256::FileStatus::Ok)
            p.modelSha256 = hex;
    }
}

void AiRasterInferenceSupport::finishProvenance(AiRasterInferenceResult& result)
{
    AiInferenceExecutionProvenance& p = result.provenance;
    p.provider = result.provider;
    p.outputWidth = result.width;
    p.outputHeight = result.height;
    p.outputBandCount = result.bandCount;
    p.outputDataType = result.dataType;
    p.elapsedMilliseconds = result.elapsedMilliseconds;
    p.peakMemoryBytes = result.peakMemoryBytes;
    p.cancelled = result.cancelled;
}

const AiTensor& AiRasterInferenceSupport::selectOutput(const QList<AiTensor>& outputs, const QString& name)
{
    if (outputs.isEmpty())
        throw std::runtime_error("The ONNX model returned no output tensors.");
    if (name.isEmpty())
        return outputs.first();
    for (const AiTensor& t : outputs) {
        if (t.name == name)
            return t;
    }
    throw std::invalid_argument(QStringLiteral("ONNX output tensor was not found: %1").arg(name).toStdString());
}

std::int32_t AiRasterInferenceSupport::percent(std::int64_t done, std::int64_t total)
{
    return total > 0 ? static_cast<std::int32_t>(done * 100 / total) : 0;
}

} // namespace Vantrel::AI
