// Feeds arbitrary bytes, read as UTF-8, to VantrelFeatureBatch_FromJson and writes
// every batch it accepts back out through a size query and a full buffer.
#include "core/foundation/operations/VantrelFeatureBatch.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::wstring json =
        QString::fromUtf8(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)))
            .toStdWString();
    VantrelFeatureBatch* batch = VantrelFeatureBatch_FromJson(json.c_str());
    if (!batch) {
        if (VantrelFeatureBatch_LastError(nullptr, 0) <= 0)
            std::abort(); // a refused batch always says why
        return 0;
    }
    if (VantrelFeatureBatch_RowCount(batch) < 0)
        std::abort();
    const int length = VantrelFeatureBatch_ToJson(batch, nullptr, 0);
    if (length < 0)
        std::abort();
    std::vector<wchar_t> buffer(size_t(length) + 1);
    if (VantrelFeatureBatch_ToJson(batch, buffer.data(), length + 1) != length || buffer[size_t(length)] != L'\0')
        std::abort();
    VantrelFeatureBatch_Destroy(batch);
    return 0;
}
