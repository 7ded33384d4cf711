#pragma once

#include "analysis/platform/duckdb/DuckColumn.h"
#include "vantrel.data.duckdb_export.h"

#include <QList>
#include <QVariant>

#include <cstdint>

namespace Vantrel::Data::DuckDB {

// A fully read result: columns and rows of QVariant values (NULL → invalid QVariant).
class VANTREL_DATA_DUCKDB_EXPORT DuckQueryResult {
public:
    DuckQueryResult();
    DuckQueryResult(QList<DuckColumn> columns, QList<QList<QVariant>> rows);

    const QList<DuckColumn>& columns() const { return m_columns; }
    std::int64_t rowCount() const { return m_rows.size(); }
    // std::out_of_range for an index outside [0, rowCount()).
    const QList<QVariant>& row(std::int64_t index) const;

private:
    QList<DuckColumn> m_columns;
    QList<QList<QVariant>> m_rows;
};

} // namespace Vantrel::Data::DuckDB
