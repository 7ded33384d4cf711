// Arbitrary bytes as a STAC page fetched from a fixed URL.
#include "cloud/access/StacClient.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const auto result = Vantrel::Cloud::StacClient::parseItemCollection(
            bytes, QUrl(QStringLiteral("https://stac.example/api/search")));
        if (result.nextPage.isValid() && result.nextPage.scheme() != QLatin1String("http")
            && result.nextPage.scheme() != QLatin1String("https"))
            __builtin_trap();
    } catch (const std::runtime_error&) {
    }
    return 0;
}
