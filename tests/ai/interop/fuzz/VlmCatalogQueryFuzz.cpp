// Feeds arbitrary wchar_t text to the VLM catalog query builder: the units before the first
// NUL are the catalog, those after it the query. Only standard exceptions may come out.
#include "ai/interop/VlmCatalogQueryDocument.h"

#include <QJsonObject>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<wchar_t> units(size / sizeof(wchar_t));
    if (!units.empty())
        std::memcpy(units.data(), data, units.size() * sizeof(wchar_t));
    const auto split = std::find(units.begin(), units.end(), L'\0');
    std::vector<wchar_t> catalog(units.begin(), split);
    std::vector<wchar_t> query(split == units.end() ? split : split + 1, units.end());
    catalog.push_back(L'\0');
    query.push_back(L'\0');
    try {
        (void)Vantrel::AI::vlmCatalogQueryDocument(catalog.data(), query.data());
    } catch (const std::exception&) {
    }
    return 0;
}
