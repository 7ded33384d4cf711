#pragma once

#include "vantrel.ai_export.h"

struct OrtApi;
struct OrtStatus;

namespace Vantrel::AI {

// The process-wide ONNX Runtime C API table. Internal to the library; exported for tests.
class VANTREL_AI_EXPORT AiOrtApi
{
public:
    static constexpr int kVersion = 26;

    // Fetched once; throws std::runtime_error when the loaded runtime lacks the version.
    static const OrtApi& get();
    // The check behind get(), separate so that a missing table can be tested.
    static const OrtApi& require(const OrtApi* table);
    // Turns a failure status into std::runtime_error "ONNX Runtime error: ..." (and frees it).
    static void check(const OrtApi& api, OrtStatus* status);
};

} // namespace Vantrel::AI
