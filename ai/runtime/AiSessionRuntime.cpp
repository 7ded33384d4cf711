// The static questions of AiSession about the installed runtime.
#include "ai/runtime/AiSession.h"

#include "ai/runtime/AiOrtApi.h"
#include "ai/runtime/AiSha256.h"

#include <onnxruntime_c_api.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace Vantrel::AI {

namespace {

// The file of the loaded runtime library, found from its entry point.
QString loadedRuntimePath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&OrtGetApiBase), &info) == 0 || !info.dli_fname)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
}

} // namespace

QList<AiExecutionProvider> AiSession::availableProviders()
{
    const OrtApi& api = AiOrtApi::get();
    QList<AiExecutionProvider> providers{AiExecutionProvider::CPU};
    char** names = nullptr;
    int count = 0;
    AiOrtApi::check(api, api.GetAvailableProviders(&names, &count));
    for (int i = 0; i < count; ++i) {
        const QByteArray name(names[i]);
        if (name == "CUDAExecutionProvider")
            providers.append(AiExecutionProvider::CUDA);
        else if (name == "DmlExecutionProvider")
            providers.append(AiExecutionProvider::DirectML);
        else if (name == "CoreMLExecutionProvider")
            providers.append(AiExecutionProvider::CoreML);
    }
    AiOrtApi::check(api, api.ReleaseAvailableProviders(names, count));
    return providers;
}

bool AiSession::isProviderAvailable(AiExecutionProvider provider)
{
    return provider == AiExecutionProvider::Auto || availableProviders().contains(provider);
}

QString AiSession::runtimeVersion()
{
    AiOrtApi::get();
    return QString::fromUtf8(OrtGetApiBase()->GetVersionString());
}

AiRuntimeDiagnostics AiSession::diagnostics(const QString& modelPath, const AiSessionOptions& options,
                                            std::int64_t memoryBudgetBytes)
{
    AiRuntimeDiagnostics report;
    report.runtimeVersion = runtimeVersion();
    report.requestedProvider = options.provider;
    report.selectedProvider =
        options.provider == AiExecutionProvider::Auto ? AiExecutionProvider::CPU : options.provider;
    report.availableProviders = availableProviders();
    report.modelPath = QFileInfo(modelPath).absoluteFilePath();
    report.memoryBudgetBytes = memoryBudgetBytes;
    report.projDataPath = qEnvironmentVariable("PROJ_DATA");
    report.gdalDataPath = qEnvironmentVariable("GDAL_DATA");
    report.runtimeLibraryPath = loadedRuntimePath();
    const QFileInfo runtimeFile(report.runtimeLibraryPath);

    report.requiredLibraries.append(runtimeFile.fileName().isEmpty() ? QStringLiteral("libonnxruntime.so.1")
                                                                     : runtimeFile.fileName());
    if (report.selectedProvider == AiExecutionProvider::CUDA)
        report.requiredLibraries << QStringLiteral("libonnxruntime_providers_shared.so")
                                 << QStringLiteral("libonnxruntime_providers_cuda.so");
    else if (report.selectedProvider == AiExecutionProvider::DirectML)
        report.requiredLibraries << QStringLiteral("DirectML.dll");
    const QDir runtimeFolder = runtimeFile.absoluteDir();
    for (const QString& library : report.requiredLibraries) {
        if (report.runtimeLibraryPath.isEmpty() || !QFileInfo::exists(runtimeFolder.filePath(library)))
            report.missingLibraries.append(library);
    }

    if (!isProviderAvailable(report.selectedProvider))
        report.errors.append(QStringLiteral("Requested provider is unavailable: %1")
                                 .arg(aiExecutionProviderName(report.selectedProvider)));
    if (!report.missingLibraries.isEmpty())
        report.errors.append(
            QStringLiteral("Required runtime libraries are missing: %1").arg(report.missingLibraries.join(QStringLiteral(", "))));
    if (memoryBudgetBytes < 0)
        report.errors.append(QStringLiteral("Memory budget must not be negative."));
    else if (memoryBudgetBytes == 0)
        report.warnings.append(QStringLiteral("Inference memory budget is unlimited."));
    if (report.projDataPath.isEmpty())
        report.warnings.append(QStringLiteral("PROJ_DATA is not explicitly configured; runtime defaults will be used."));
    if (report.gdalDataPath.isEmpty())
        report.warnings.append(QStringLiteral("GDAL_DATA is not explicitly configured; runtime defaults will be used."));

    if (modelPath.trimmed().isEmpty()) {
        report.warnings.append(QStringLiteral("No model was supplied for compatibility inspection."));
        return report;
    }
    QString hex;
    if (AiSha256::ofFile(report.modelPath, hex) == AiSha256::FileStatus::OpenFailed) {
        report.errors.append(QStringLiteral("ONNX model file cannot be read: %1").arg(report.modelPath));
        return report;
    }
    report.modelSha256 = hex;
    try {
        AiSession session(modelPath, options);
        report.modelCompatible = true;
    } catch (const std::exception& e) {
        report.errors.append(QStringLiteral("Model compatibility check failed: %1").arg(QString::fromUtf8(e.what())));
    }
    return report;
}

} // namespace Vantrel::AI
