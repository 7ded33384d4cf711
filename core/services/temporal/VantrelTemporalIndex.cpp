#include "core/services/temporal/VantrelTemporalIndex.h"

#include "core/services/temporal/ServiceInterop.h"
#include "core/services/temporal/TemporalFeatureIndex.h"
#include "core/services/temporal/TemporalJson.h"

#include <QJsonArray>

#include <memory>
#include <stdexcept>

using namespace Vantrel::Core::Temporal;
using Vantrel::Core::Interop::textFromWide;
using Vantrel::Core::Operations::FeatureBatch;

namespace {

struct TemporalIndexFamily;
using Boundary = ServiceInterop<TemporalIndexFamily>;

QJsonObject objectOrEmpty(const wchar_t* json)
{
    return TemporalJson::readObject(textFromWide(json)).value_or(QJsonObject());
}

const TemporalFeatureIndex& indexOf(const VantrelTemporalIndex* handle)
{
    if (!handle)
        throw std::invalid_argument("Temporal index is null.");
    return *reinterpret_cast<const TemporalFeatureIndex*>(handle);
}

TemporalIndexOptions optionsFrom(const QJsonObject& object)
{
    TemporalIndexOptions options;
    options.mode = object.value(QLatin1String("mode")).toString() == QLatin1String("interval")
        ? TemporalIndexMode::Interval
        : TemporalIndexMode::Instant;
    options.startField = object.value(QLatin1String("startField")).toString();
    options.endField = object.value(QLatin1String("endField")).toString();
    options.allowNull = object.value(QLatin1String("allowNull")).toBool(true);
    return options;
}

QString queryText(const VantrelTemporalIndex* handle, const wchar_t* queryJson)
{
    const QJsonObject request = objectOrEmpty(queryJson);
    TemporalRange range;
    range.start = TemporalJson::parseUtc(request.value(QLatin1String("startUtc")).toString());
    range.end = TemporalJson::parseUtc(request.value(QLatin1String("endUtc")).toString());

    const TemporalQueryResult result = indexOf(handle).query(range);
    QJsonArray rows;
    for (const std::int64_t row : result.rowIndices)
        rows.append(qint64(row));
    QJsonObject response;
    response.insert(QLatin1String("rowIndices"), rows);
    response.insert(QLatin1String("matchCount"), qint64(result.rowIndices.size()));
    response.insert(QLatin1String("examinedEntries"), qint64(result.examinedEntries));
    response.insert(QLatin1String("elapsedMicroseconds"), qint64(result.elapsedMicroseconds));
    return TemporalJson::compact(response);
}

} // namespace

extern "C" {

VantrelTemporalIndex* VantrelTemporalIndex_Create(const VantrelFeatureBatch* batch, const wchar_t* optionsJson)
{
    return Boundary::guarded(static_cast<VantrelTemporalIndex*>(nullptr), [&] {
        if (!batch)
            throw std::invalid_argument("FeatureBatch is null.");
        const auto& source = *reinterpret_cast<const FeatureBatch*>(batch);
        auto index = std::make_unique<TemporalFeatureIndex>(source, optionsFrom(objectOrEmpty(optionsJson)));
        return reinterpret_cast<VantrelTemporalIndex*>(index.release());
    });
}

int VantrelTemporalIndex_QueryJson(const VantrelTemporalIndex* index, const wchar_t* queryJson, wchar_t* buffer,
                                   int capacity)
{
    return Boundary::textCall(buffer, capacity, [&] { return queryText(index, queryJson); });
}

int VantrelTemporalIndex_CapabilitiesJson(const VantrelTemporalIndex* index, wchar_t* buffer, int capacity)
{
    return Boundary::textCall(buffer, capacity,
                              [&] { return TemporalJson::compact(indexOf(index).capabilities().toJson()); });
}

void VantrelTemporalIndex_Destroy(VantrelTemporalIndex* index)
{
    delete reinterpret_cast<TemporalFeatureIndex*>(index);
}

int VantrelTemporalIndex_LastError(wchar_t* buffer, int capacity)
{
    return Boundary::lastError(buffer, capacity);
}

} // extern "C"
