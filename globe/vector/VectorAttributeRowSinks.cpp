#include "globe/vector/VectorAttributeRowSinks.h"

#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

namespace {

// The row's values ordered by field name, copied as they are.
QMap<QString, QVariant> rowRecord(const QHash<QString, QVariant>& row)
{
    QMap<QString, QVariant> record;
    for (auto value = row.cbegin(); value != row.cend(); ++value) {
        record.insert(value.key(), value.value());
    }
    return record;
}

void storeListed(VectorSourceSession::AttributeOrdinalPage& page, const QString& key,
    const QHash<QString, QVariant>& row)
{
    QMap<QString, QVariant> record = rowRecord(row);
    page.keys.append(key);
    page.rows.insert(key, std::move(record));
}

} // namespace

VectorRecordRowSink vectorImportRowSink(const std::atomic<bool>& cancel, VectorAttributeRecords& records)
{
    return [&cancel, &records](int recordId, const QHash<QString, QVariant>& row) {
        if (cancel.load()) {
            throw std::runtime_error("Operation cancelled.");
        }
        records.insert(QString::number(recordId), rowRecord(row));
        return true;
    };
}

VectorRecordRowSink vectorAttributePageRowSink(const std::atomic<bool>& cancel, VectorAttributeRecords& records)
{
    return [&cancel, &records](int recordId, const QHash<QString, QVariant>& row) {
        if (cancel.load()) {
            return false;
        }
        QString key = QString::number(recordId);
        // Ids mostly come ascending, and so do their keys between powers of
        // ten: such a key goes at the end without a search.
        const bool last = !records.isEmpty() && records.lastKey() < key;
        records.insert(last ? records.cend() : records.cbegin(), std::move(key), rowRecord(row));
        return true;
    };
}

VectorRecordRowSink vectorOrdinalPageRowSink(
    const std::atomic<bool>& cancel, VectorSourceSession::AttributeOrdinalPage& page)
{
    return [&cancel, &page](int recordId, const QHash<QString, QVariant>& row) {
        if (cancel.load()) {
            return false;
        }
        storeListed(page, QString::number(recordId), row);
        return true;
    };
}

VectorProviderRowSink vectorProviderPageRowSink(
    const std::atomic<bool>& cancel, VectorSourceSession::AttributeOrdinalPage& page, long long& counter)
{
    return [&cancel, &page, &counter](long long, const QHash<QString, QVariant>& row) {
        if (cancel.load()) {
            return false;
        }
        const QString key = QStringLiteral("source-row:%1").arg(counter);
        ++counter;
        storeListed(page, key, row);
        return true;
    };
}

} // namespace Vantrel3D::GlobeRuntime
