#include "globe/vector/VectorAttributeRowSinks.h"

#include "globe/vector/VectorRecordKey.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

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

// Exact equality of two values as a row holds them: texts (null apart from
// empty), integers and doubles by their bits, nulls. Other types never match.
bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.metaType() != b.metaType())
        return false;
    switch (a.metaType().id()) {
    case QMetaType::UnknownType:
        return true;
    case QMetaType::QString: {
        const QString& text = *static_cast<const QString*>(a.constData());
        const QString& other = *static_cast<const QString*>(b.constData());
        return text.isNull() == other.isNull() && text == other;
    }
    case QMetaType::Int:
        return *static_cast<const int*>(a.constData()) == *static_cast<const int*>(b.constData());
    case QMetaType::LongLong:
        return *static_cast<const qlonglong*>(a.constData()) == *static_cast<const qlonglong*>(b.constData());
    case QMetaType::Double:
        return std::bit_cast<quint64>(*static_cast<const double*>(a.constData()))
            == std::bit_cast<quint64>(*static_cast<const double*>(b.constData()));
    default:
        return false;
    }
}

// A hash of the value for the types sameValue matches; false for others.
bool valueHash(const QVariant& value, std::size_t& hash)
{
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
        hash = 0;
        return true;
    case QMetaType::QString:
        hash = qHash(*static_cast<const QString*>(value.constData()));
        return true;
    case QMetaType::Int:
        hash = qHash(*static_cast<const int*>(value.constData()));
        return true;
    case QMetaType::LongLong:
        hash = qHash(*static_cast<const qlonglong*>(value.constData()));
        return true;
    case QMetaType::Double:
        hash = qHash(std::bit_cast<quint64>(*static_cast<const double*>(value.constData())));
        return true;
    default:
        return false;
    }
}

// Records of one read that hold the same values share one map: layers repeat
// their category values over thousands of features, and a map of its own per
// row cost a map, a node and a text; implicit sharing parts them on the first
// write. A few recent records are kept, by a hash of their values. The rows
// of a read name the same fields: their values are found by those names,
// since walking a hash of a few entries visits every bucket.
class SharedRecords {
public:
    QMap<QString, QVariant> record(const QHash<QString, QVariant>& row)
    {
        if (!findValues(row)) {
            m_keys = row.keys();
            std::sort(m_keys.begin(), m_keys.end());
            findValues(row);
        }
        std::size_t hash = 0;
        for (const QVariant* value : m_values) {
            std::size_t one = 0;
            if (!valueHash(*value, one))
                return builtRecord();
            hash = (hash ^ one ^ std::size_t(value->metaType().id())) * 0x9e3779b97f4a7c15ull + 1;
        }
        Slot& slot = m_slots[hash % m_slots.size()];
        if (!slot.used || slot.hash != hash || !sameContent(slot.record))
            slot = Slot{hash, true, builtRecord()};
        return slot.record;
    }

private:
    struct Slot {
        std::size_t hash = 0;
        bool used = false;
        QMap<QString, QVariant> record;
    };

    // The row's values in the order of m_keys; false when it names other fields.
    bool findValues(const QHash<QString, QVariant>& row)
    {
        m_values.clear();
        if (row.size() != m_keys.size())
            return false;
        for (const QString& key : std::as_const(m_keys)) {
            const auto found = row.constFind(key);
            if (found == row.cend())
                return false;
            m_values.push_back(&found.value());
        }
        return true;
    }

    QMap<QString, QVariant> builtRecord() const
    {
        QMap<QString, QVariant> record;
        for (std::size_t i = 0; i < m_values.size(); ++i)
            record.insert(record.cend(), m_keys.at(qsizetype(i)), *m_values[i]); // keys sorted: no search
        return record;
    }

    bool sameContent(const QMap<QString, QVariant>& record) const
    {
        if (std::size_t(record.size()) != m_values.size())
            return false;
        std::size_t i = 0;
        for (auto value = record.cbegin(); value != record.cend(); ++value, ++i) {
            if (value.key() != m_keys.at(qsizetype(i)) || !sameValue(value.value(), *m_values[i]))
                return false;
        }
        return true;
    }

    QList<QString> m_keys;
    std::vector<const QVariant*> m_values;
    std::array<Slot, 64> m_slots;
};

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
        records.insert(vectorRecordKey(recordId), rowRecord(row));
        return true;
    };
}

VectorRecordRowSink vectorAttributePageRowSink(const std::atomic<bool>& cancel, VectorAttributeRecords& records)
{
    return [&cancel, &records, shared = std::make_shared<SharedRecords>()](
               int recordId, const QHash<QString, QVariant>& row) {
        if (cancel.load()) {
            return false;
        }
        QString key = vectorRecordKey(recordId);
        // Ids mostly come ascending, and so do their keys between powers of
        // ten: such a key goes at the end without a search.
        const bool last = !records.isEmpty() && records.lastKey() < key;
        records.insert(last ? records.cend() : records.cbegin(), std::move(key), shared->record(row));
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
        storeListed(page, vectorRecordKey(recordId), row);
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
