#include "core/services/agent/VantrelGisOperation.h"

#include "core/services/agent/AgentInterop.h"
#include "core/services/agent/GisOperationCatalog.h"

using Vantrel::Core::Agent::AgentInterop;
using Vantrel::Core::Agent::GisOperationCatalog;

namespace {
struct GisOperationCatalogFamily;
} // namespace

extern "C" {

int VantrelGisOperation_CatalogJson(wchar_t* buffer, int capacity)
{
    return AgentInterop::textCall<GisOperationCatalogFamily>(buffer, capacity,
                                                             [] { return GisOperationCatalog::schemaJson(); });
}

int VantrelGisOperation_NormalizeJson(const wchar_t* planJson, wchar_t* buffer, int capacity)
{
    return AgentInterop::textCall<GisOperationCatalogFamily>(buffer, capacity, [planJson] {
        const QByteArray plan = Vantrel::Core::Interop::textFromWide(planJson).toUtf8();
        return QString::fromUtf8(GisOperationCatalog::serialize(GisOperationCatalog::parse(plan)));
    });
}

int VantrelGisOperation_LastError(wchar_t* buffer, int capacity)
{
    return AgentInterop::lastError<GisOperationCatalogFamily>(buffer, capacity);
}

} // extern "C"
