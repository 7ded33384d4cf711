#include "analysis/platform/duckdb/DuckQueryResult.h"

#include <stdexcept>

namespace Vantrel::Data::DuckDB {

DuckQueryResult::DuckQueryResult() = default;

DuckQueryResult::DuckQueryResult(QList<DuckColumn> columns, QList<QList<QVariant>> rows)
    : m_columns(std::move(columns)), m_rows(std::move(rows))
{
}

const QList<QVariant>& DuckQueryResult::row(std::int64_t index) const
{
    if (index < 0 || index >= m_rows.size())
        throw std::out_of_range("DuckDB result row index is out of range.");
    return m_rows[static_cast<qsizetype>(index)];
}

} // namespace Vantrel::Data::DuckDB
