// Arbitrary bytes as wchar_t text into the plan, materializer-options, change-detection and AI
// request readers.
#include "analysis/interop/AnalysisJsonReaders.h"
#include "analysis/interop/VantrelAnalysis.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
    if (size >= sizeof(wchar_t))
        std::memcpy(text.data(), data, (size / sizeof(wchar_t)) * sizeof(wchar_t));

    wchar_t buffer[64];
    VantrelAnalysis_PlanJson(text.data(), buffer, 64);
    VantrelAnalysis_MaterializeLayer(nullptr, text.data()); // fails after reading the options
    try {
        Vantrel::Analysis::Interop::parseChangeDetectionRequest(text.data());
    } catch (const std::invalid_argument&) {
    }
    try {
        Vantrel::Analysis::Interop::parseAiObjectDetectionRequest(text.data());
    } catch (const std::invalid_argument&) {
    }
    try {
        Vantrel::Analysis::Interop::parseAiInstanceVectorizationRequest(text.data());
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
