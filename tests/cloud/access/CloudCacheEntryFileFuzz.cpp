// Arbitrary bytes as a cache entry file: the decoder must reject or decode them
// without crashing and without allocating more than the input holds.
#include "cloud/access/CloudCacheEntryFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto entry = Vantrel::Cloud::CloudCacheEntryFile::decode(bytes);
    if (entry && entry->response.data.size() > qsizetype(size))
        __builtin_trap();
    return 0;
}
