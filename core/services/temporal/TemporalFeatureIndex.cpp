#include "core/services/temporal/TemporalFeatureIndex.h"

#include <QElapsedTimer>
#include <QVariant>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace Vantrel::Core::Temporal {

namespace {

std::int64_t findColumn(const QList<Operations::FeatureColumn>& columns, const QString& name)
{
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (columns.at(i).name == name)
            return i;
    }
    return -1;
}

bool isNullCell(const QVariant& cell)
{
    return !cell.isValid() || cell.isNull();
}

// The variant's own conversion first, then ISO 8601 text; numbers are never epoch times.
QDateTime cellTime(const QVariant& cell)
{
    QDateTime time = cell.toDateTime();
    if (!time.isValid() && cell.canConvert<QString>()) {
        const QString text = cell.toString();
        time = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!time.isValid())
            time = QDateTime::fromString(text, Qt::ISODate);
    }
    return time.isValid() ? time.toUTC() : QDateTime();
}

} // namespace

TemporalFeatureIndex::TemporalFeatureIndex(const Operations::FeatureBatch& batch, TemporalIndexOptions options)
    : m_batch(batch)
    , m_options(std::move(options))
{
    if (m_options.startField.trimmed().isEmpty())
        throw std::invalid_argument("Temporal start field is required.");
    const std::int64_t startColumn = findColumn(m_batch.columns(), m_options.startField);
    if (startColumn < 0)
        throw std::invalid_argument("Temporal start field does not exist.");

    const bool interval = m_options.mode == TemporalIndexMode::Interval;
    std::int64_t endColumn = startColumn;
    if (interval) {
        if (m_options.endField.trimmed().isEmpty())
            throw std::invalid_argument("Temporal interval mode requires an end field.");
        endColumn = findColumn(m_batch.columns(), m_options.endField);
        if (endColumn < 0)
            throw std::invalid_argument("Temporal end field does not exist.");
    }

    const std::int64_t rows = m_batch.rowCount();
    m_entries.reserve(rows);
    for (std::int64_t row = 0; row < rows; ++row) {
        const QVariant startCell = m_batch.value(row, startColumn);
        const QVariant endCell = endColumn == startColumn ? startCell : m_batch.value(row, endColumn);
        if (isNullCell(startCell) || isNullCell(endCell)) {
            ++m_capabilities.nullFeatureCount;
            if (!m_options.allowNull)
                throw std::invalid_argument("Temporal field contains null values.");
            continue;
        }
        const QDateTime start = cellTime(startCell);
        const QDateTime end = endColumn == startColumn ? start : cellTime(endCell);
        if (!start.isValid() || !end.isValid() || start > end)
            throw std::invalid_argument("Temporal feature contains an invalid time range.");

        m_entries.append({start.toMSecsSinceEpoch(), end.toMSecsSinceEpoch(), row});
        if (!m_capabilities.minimumUtc.isValid() || start < m_capabilities.minimumUtc)
            m_capabilities.minimumUtc = start;
        if (!m_capabilities.maximumUtc.isValid() || end > m_capabilities.maximumUtc)
            m_capabilities.maximumUtc = end;
    }

    std::sort(m_entries.begin(), m_entries.end(), [](const TemporalIndexEntry& a, const TemporalIndexEntry& b) {
        return a.start != b.start ? a.start < b.start : a.row < b.row;
    });

    m_capabilities.enabled = true;
    m_capabilities.indexed = true;
    m_capabilities.mode = m_options.mode;
    m_capabilities.startField = m_options.startField;
    m_capabilities.endField = interval ? m_options.endField : m_options.startField;
    m_capabilities.indexedFeatureCount = m_entries.size();
}

TemporalQueryResult TemporalFeatureIndex::query(const TemporalRange& range) const
{
    if (!range.isValid())
        throw std::invalid_argument("Temporal query range is invalid.");

    QElapsedTimer timer;
    timer.start();
    const std::int64_t a = range.start.toMSecsSinceEpoch();
    const std::int64_t b = range.end.toMSecsSinceEpoch();
    const auto startBefore = [](const TemporalIndexEntry& entry, std::int64_t time) { return entry.start < time; };
    const auto timeBefore = [](std::int64_t time, const TemporalIndexEntry& entry) { return time < entry.start; };

    TemporalQueryResult result;
    const auto last = std::upper_bound(m_entries.cbegin(), m_entries.cend(), b, timeBefore);
    if (m_options.mode == TemporalIndexMode::Interval) {
        result.examinedEntries = last - m_entries.cbegin();
        for (auto it = m_entries.cbegin(); it != last; ++it) {
            if (it->end >= a)
                result.rowIndices.append(it->row);
        }
    } else {
        const auto first = std::lower_bound(m_entries.cbegin(), last, a, startBefore);
        result.examinedEntries = last - first;
        result.rowIndices.reserve(result.examinedEntries);
        for (auto it = first; it != last; ++it)
            result.rowIndices.append(it->row);
    }
    std::sort(result.rowIndices.begin(), result.rowIndices.end());
    result.elapsedMicroseconds = timer.nsecsElapsed() / 1000;
    return result;
}

Operations::FeatureBatch TemporalFeatureIndex::filter(const TemporalRange& range) const
{
    const TemporalQueryResult matched = query(range);
    QList<Operations::FeatureColumn> columns = m_batch.columns();
    for (Operations::FeatureColumn& column : columns) {
        QList<QVariant> values;
        values.reserve(matched.rowIndices.size());
        for (const std::int64_t row : matched.rowIndices)
            values.append(column.values.at(row));
        column.values = std::move(values);
    }
    return Operations::FeatureBatch(std::move(columns), m_batch.crs(), m_batch.geometryColumn());
}

} // namespace Vantrel::Core::Temporal
