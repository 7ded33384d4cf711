#include "ai/interop/VantrelAI.h"

#include "ai/interop/InteropCall.h"
#include "ai/interop/RasterInferenceDocument.h"
#include "ai/interop/VlmCatalogQueryDocument.h"

#include "ai/runtime/AiExecutionProviderParser.h"
#include "ai/runtime/AiModelExaminer.h"
#include "ai/runtime/AiModelManifestWriter.h"
#include "ai/runtime/AiModelPackage.h"
#include "ai/runtime/AiSession.h"

#include <QJsonArray>
#include <QJsonObject>

#include <new>

using namespace Vantrel::AI;

namespace {

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

QJsonArray providerNames(const QList<AiExecutionProvider>& providers)
{
    QJsonArray names;
    for (const AiExecutionProvider provider : providers)
        names.append(aiExecutionProviderName(provider));
    return names;
}

QJsonObject providersDocument()
{
    return QJsonObject{{key("providers"), providerNames(AiSession::availableProviders())}};
}

QJsonObject diagnosticsDocument(const wchar_t* requestJson)
{
    const QJsonObject request = parseRequestObject(requestJson);
    AiSessionOptions options;
    options.provider = parseExecutionProvider(request.value(key("provider")).toString());
    options.intraOpThreads = request.value(key("intraOpThreads")).toInt(0);
    options.interOpThreads = request.value(key("interOpThreads")).toInt(0);
    options.enableMemoryPattern = request.value(key("enableMemoryPattern")).toBool(true);
    const std::int64_t memoryBudgetBytes = request.value(key("memoryBudgetBytes")).toInteger(0);
    const QString modelPath = request.value(key("modelPath")).toString();

    const AiRuntimeDiagnostics diagnostics = AiSession::diagnostics(modelPath, options, memoryBudgetBytes);
    QJsonObject document;
    document.insert(key("ready"), diagnostics.ready());
    document.insert(key("runtimeVersion"), diagnostics.runtimeVersion);
    document.insert(key("runtimeLibraryPath"), diagnostics.runtimeLibraryPath);
    document.insert(key("requestedProvider"), aiExecutionProviderName(diagnostics.requestedProvider));
    document.insert(key("selectedProvider"), aiExecutionProviderName(diagnostics.selectedProvider));
    document.insert(key("availableProviders"), providerNames(diagnostics.availableProviders));
    document.insert(key("requiredLibraries"), stringListJson(diagnostics.requiredLibraries));
    document.insert(key("missingLibraries"), stringListJson(diagnostics.missingLibraries));
    document.insert(key("modelPath"), diagnostics.modelPath);
    document.insert(key("modelSha256"), diagnostics.modelSha256);
    document.insert(key("modelCompatible"), diagnostics.modelCompatible);
    document.insert(key("projDataPath"), diagnostics.projDataPath);
    document.insert(key("gdalDataPath"), diagnostics.gdalDataPath);
    document.insert(key("memoryBudgetBytes"), static_cast<qint64>(diagnostics.memoryBudgetBytes));
    document.insert(key("isolatedWorker"), diagnostics.isolatedWorker);
    document.insert(key("warnings"), stringListJson(diagnostics.warnings));
    document.insert(key("errors"), stringListJson(diagnostics.errors));
    return document;
}

QJsonObject inspectionDocument(const wchar_t* packageDirectory)
{
    const QString directory = requiredWideText(packageDirectory);
    const AiModelPackage package = AiModelPackage::open(directory);
    // A model path that leads out of the package (by "..", an absolute path or
    // a link) is refused by name and never opened.
    AiModelInspection inspection;
    if (package.modelPathInsidePackage()) {
        inspection = AiModelInspector::inspect(package.modelPath());
    } else {
        inspection.modelPath = package.modelPath();
        try {
            inspection.providers = AiSession::availableProviders();
        } catch (const std::exception&) {
        }
        inspection.error = QStringLiteral("AI model path leaves the package directory: %1").arg(package.modelPath());
    }
    const QList<QString> validationErrors = package.validationErrors();

    QJsonObject document;
    document.insert(key("directoryPath"), package.directoryPath());
    document.insert(key("manifestPath"), package.manifestPath());
    document.insert(key("modelPath"), package.modelPath());
    document.insert(key("modelSha256"), inspection.modelSha256);
    document.insert(key("valid"), validationErrors.isEmpty());
    document.insert(key("validationErrors"), stringListJson(validationErrors));
    document.insert(key("inputs"), tensorSpecListJson(inspection.inputs));
    document.insert(key("outputs"), tensorSpecListJson(inspection.outputs));
    document.insert(key("providers"), providerNames(inspection.providers));
    document.insert(key("warnings"), stringListJson(inspection.warnings));
    document.insert(key("error"), inspection.error);
    // Last: an invalid manifest is refused here and fails the whole call.
    document.insert(key("manifest"), AiModelManifestWriter::toJsonObject(package.manifest()));
    return document;
}

} // namespace

extern "C" {

wchar_t* VantrelAI_GetAvailableProvidersJson(void)
{
    return runInteropCall(providersDocument);
}

wchar_t* VantrelAI_GetRuntimeDiagnosticsJson(const wchar_t* requestJson)
{
    return runInteropCall([requestJson] { return diagnosticsDocument(requestJson); });
}

wchar_t* VantrelAI_InspectModelPackageJson(const wchar_t* packageDirectory)
{
    return runInteropCall([packageDirectory] { return inspectionDocument(packageDirectory); });
}

wchar_t* VantrelAI_RunRasterInference(const wchar_t* requestJson, AiRasterProgressCallback progress, void* userData)
{
    return runInteropCall(
        [requestJson, progress, userData] { return rasterInferenceDocument(requestJson, progress, userData); });
}

wchar_t* VantrelAI_RunVlmCatalogQuery(const wchar_t* catalogJson, const wchar_t* queryJson)
{
    return runInteropCall([catalogJson, queryJson] { return vlmCatalogQueryDocument(catalogJson, queryJson); });
}

wchar_t* VantrelAI_GetLastError(void)
{
    try {
        return copyWideString(InteropLastError::text());
    } catch (...) {
        return nullptr;
    }
}

void VantrelAI_FreeString(void* text)
{
    ::operator delete(text);
}

} // extern "C"
