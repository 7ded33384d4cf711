#include "ai/runtime/AiModelExaminer.h"

#include "ai/runtime/AiSession.h"
#include "ai/runtime/AiSha256.h"

#include <exception>

namespace Vantrel::AI {

AiModelInspection AiModelInspector::inspect(const QString& modelPath)
{
    AiModelInspection inspection;
    inspection.modelPath = modelPath;
    try {
        // Inside the guard too: a runtime without the expected API table is reported, not thrown.
        inspection.providers = AiSession::availableProviders();
        inspection.modelSha256 = AiSha256::ofModelFile(modelPath);
        AiSessionOptions options;
        options.provider = AiExecutionProvider::CPU;
        const AiSession session(modelPath, options);
        inspection.inputs = session.inputs();
        inspection.outputs = session.outputs();
        if (inspection.inputs.isEmpty())
            inspection.warnings.append(QStringLiteral("The model declares no inputs."));
        if (inspection.outputs.isEmpty())
            inspection.warnings.append(QStringLiteral("The model declares no outputs."));
    } catch (const std::exception& e) {
        inspection.error = QString::fromUtf8(e.what());
    }
    return inspection;
}

} // namespace Vantrel::AI
