#include "core/services/semantic/VantrelSpatialEmbeddingIndex.h"

#include "core/services/semantic/SpatialEmbeddingIndex.h"
#include "core/services/semantic/SpatialEmbeddingJson.h"
#include "core/services/temporal/ServiceInterop.h"
#include "core/services/temporal/TemporalJson.h"

#include <memory>
#include <stdexcept>

using namespace Vantrel::Core::Semantic;
using Vantrel::Core::Interop::textFromWide;
using Vantrel::Core::Temporal::TemporalJson;

namespace {

struct SpatialEmbeddingFamily;
using Boundary = Vantrel::Core::Temporal::ServiceInterop<SpatialEmbeddingFamily>;

QJsonObject payload(const wchar_t* json)
{
    const std::optional<QJsonObject> object = TemporalJson::readObject(textFromWide(json));
    if (!object)
        throw std::invalid_argument("Semantic payload must be a JSON object");
    return *object;
}

void checkHandle(const VantrelSpatialEmbeddingIndex* handle)
{
    if (!handle)
        throw std::invalid_argument("Spatial embedding index is null");
}

} // namespace

extern "C" {

VantrelSpatialEmbeddingIndex* VantrelSpatialEmbeddingIndex_Create(int32_t dimensions, int32_t signatureBits)
{
    return Boundary::guarded(static_cast<VantrelSpatialEmbeddingIndex*>(nullptr), [&] {
        auto index = std::make_unique<SpatialEmbeddingIndex>(dimensions, signatureBits);
        return reinterpret_cast<VantrelSpatialEmbeddingIndex*>(index.release());
    });
}

int VantrelSpatialEmbeddingIndex_AddJson(VantrelSpatialEmbeddingIndex* index, const wchar_t* recordJson)
{
    return Boundary::guarded(0, [&] {
        const QJsonObject object = payload(recordJson);
        checkHandle(index);
        reinterpret_cast<SpatialEmbeddingIndex*>(index)->add(SpatialEmbeddingJson::record(object));
        return 1;
    });
}

int VantrelSpatialEmbeddingIndex_QueryJson(const VantrelSpatialEmbeddingIndex* index, const wchar_t* queryJson,
                                           wchar_t* buffer, int capacity)
{
    return Boundary::textCall(buffer, capacity, [&] {
        const SpatialEmbeddingQuery query = SpatialEmbeddingJson::query(payload(queryJson));
        checkHandle(index);
        const auto& target = *reinterpret_cast<const SpatialEmbeddingIndex*>(index);
        return TemporalJson::compact(SpatialEmbeddingJson::result(target.query(query)));
    });
}

void VantrelSpatialEmbeddingIndex_Destroy(VantrelSpatialEmbeddingIndex* index)
{
    delete reinterpret_cast<SpatialEmbeddingIndex*>(index);
}

int VantrelSpatialEmbeddingIndex_LastError(wchar_t* buffer, int capacity)
{
    return Boundary::lastError(buffer, capacity);
}

} // extern "C"
