// Arbitrary bytes as one wchar_t document, given to VantrelAiQa_Create, _Ingest and _Review on one
// handle (a default workflow when the document is no valid policy), then the snapshot.
#include "analysis/interop/VantrelAiQa.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
    if (size >= sizeof(wchar_t))
        std::memcpy(text.data(), data, (size / sizeof(wchar_t)) * sizeof(wchar_t));

    VantrelAiQaWorkflow* workflow = VantrelAiQa_Create(text.data());
    if (!workflow)
        workflow = VantrelAiQa_Create(L"{}");
    VantrelAiQa_Ingest(workflow, text.data());
    VantrelAiQa_Review(workflow, text.data());
    VantrelAiQa_Ingest(workflow, text.data()); // the same ids again
    wchar_t buffer[64];
    VantrelAiQa_SnapshotJson(workflow, buffer, 64);
    VantrelAiQa_LastError(buffer, 64);
    VantrelAiQa_Destroy(workflow);
    return 0;
}
