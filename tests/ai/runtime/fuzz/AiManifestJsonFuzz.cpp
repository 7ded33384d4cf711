// Feeds arbitrary bytes to the manifest reader; a manifest that validates must write
// out and read back.
#include "ai/runtime/AiModelManifestLoader.h"
#include "ai/runtime/AiModelManifestWriter.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

using namespace Vantrel::AI;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    AiModelManifest manifest;
    try {
        manifest = AiModelManifestLoader::fromJson(
            QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    } catch (const std::invalid_argument&) {
        return 0;
    }
    if (!manifest.validationErrors().isEmpty())
        return 0;
    try {
        const AiModelManifest again = AiModelManifestLoader::fromJson(AiModelManifestWriter::toJson(manifest, false));
        if (again.validationErrors() != manifest.validationErrors())
            std::abort();
    } catch (...) {
        std::abort();
    }
    return 0;
}
