#include "core/foundation/operations/VantrelFeatureBatch.h"

#include "core/foundation/operations/FeatureBatch.h"
#include "core/foundation/operations/FeatureBatchJson.h"
#include "core/foundation/operations/InteropText.h"
#include "core/foundation/serialization/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <exception>
#include <stdexcept>
#include <memory>

using Vantrel::Core::Operations::FeatureBatch;
using Vantrel::Core::Operations::FeatureBatchJson;

namespace {

struct FeatureBatchFamily;
using LastError = Vantrel::Core::Interop::InteropLastError<FeatureBatchFamily>;

const FeatureBatch* fromHandle(const VantrelFeatureBatch* handle)
{
    return reinterpret_cast<const FeatureBatch*>(handle);
}

// Text that is not a batch object must not come back as an empty batch
// with no error: the host would take its data for read. Null or blank text
// still reads as the empty batch.
void checkBatchJson(const QString& text)
{
    if (text.trimmed().isEmpty())
        return;
    QJsonParseError parseError;
    const QJsonDocument document = Vantrel::Core::Serialization::JsonText::parse(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw std::invalid_argument(
            QStringLiteral("FeatureBatch JSON is not valid: %1").arg(parseError.errorString()).toStdString());
    if (!document.isObject())
        throw std::invalid_argument("FeatureBatch JSON must be an object");
    const QJsonValue columns = document.object().value(QLatin1String("columns"));
    if (!columns.isUndefined() && !columns.isArray())
        throw std::invalid_argument("FeatureBatch columns must be an array");
    // Values that are not an array would read as an empty column: the rows
    // are lost without a word. (Other mistyped members keep their defaults.)
    const QJsonArray list = columns.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QJsonValue values = list.at(i).toObject().value(QLatin1String("values"));
        if (!values.isUndefined() && !values.isNull() && !values.isArray())
            throw std::invalid_argument(
                QStringLiteral("FeatureBatch column %1 member 'values' must be an array").arg(i).toStdString());
    }
}

} // namespace

extern "C" {

VantrelFeatureBatch* VantrelFeatureBatch_FromJson(const wchar_t* json)
{
    LastError::clear();
    try {
        const QString text = Vantrel::Core::Interop::textFromWide(json);
        checkBatchJson(text);
        auto batch = std::make_unique<FeatureBatch>(FeatureBatchJson::fromJson(text));
        return reinterpret_cast<VantrelFeatureBatch*>(batch.release());
    } catch (const std::exception& error) {
        LastError::set(error);
    } catch (...) {
        LastError::set(QStringLiteral("Unexpected FeatureBatch failure."));
    }
    return nullptr;
}

int VantrelFeatureBatch_ToJson(const VantrelFeatureBatch* batch, wchar_t* buffer, int capacity)
{
    try {
        if (!batch) {
            LastError::set(QStringLiteral("FeatureBatch is null"));
            return -1;
        }
        return Vantrel::Core::Interop::copyTextToWide(FeatureBatchJson::toJson(*fromHandle(batch)), buffer,
                                                      capacity);
    } catch (const std::exception& error) {
        LastError::set(error);
    } catch (...) {
        LastError::set(QStringLiteral("Unexpected FeatureBatch failure."));
    }
    return -1;
}

int64_t VantrelFeatureBatch_RowCount(const VantrelFeatureBatch* batch)
{
    return batch ? fromHandle(batch)->rowCount() : -1;
}

void VantrelFeatureBatch_Destroy(VantrelFeatureBatch* batch)
{
    delete reinterpret_cast<FeatureBatch*>(batch);
}

int VantrelFeatureBatch_LastError(wchar_t* buffer, int capacity)
{
    return LastError::copyToNoThrow(buffer, capacity);
}

} // extern "C"
