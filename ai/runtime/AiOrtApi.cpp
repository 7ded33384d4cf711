#include "ai/runtime/AiOrtApi.h"

#include <onnxruntime_c_api.h>

#include <QString>

#include <stdexcept>

static_assert(ORT_API_VERSION >= Vantrel::AI::AiOrtApi::kVersion, "the ONNX Runtime header is older than the API used");

namespace Vantrel::AI {

const OrtApi& AiOrtApi::get()
{
    static const OrtApi* const table = OrtGetApiBase()->GetApi(kVersion);
    return require(table);
}

const OrtApi& AiOrtApi::require(const OrtApi* table)
{
    if (!table)
        throw std::runtime_error(
            QStringLiteral("The loaded ONNX Runtime does not offer C API version %1.").arg(kVersion).toStdString());
    return *table;
}

void AiOrtApi::check(const OrtApi& api, OrtStatus* status)
{
    if (!status)
        return;
    const QString message = QString::fromUtf8(api.GetErrorMessage(status));
    api.ReleaseStatus(status);
    throw std::runtime_error(QStringLiteral("ONNX Runtime error: %1").arg(message).toStdString());
}

} // namespace Vantrel::AI
