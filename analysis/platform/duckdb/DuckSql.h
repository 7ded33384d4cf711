#pragma once

#include "vantrel.data.duckdb_export.h"

#include <QString>

namespace Vantrel::Data::DuckDB::Sql {

// "name" with inner double quotes doubled.
VANTREL_DATA_DUCKDB_EXPORT QString identifier(const QString& name);
// 'text' with inner single quotes doubled.
VANTREL_DATA_DUCKDB_EXPORT QString literal(const QString& text);
// A double as an SQL number that reads back to the same value.
VANTREL_DATA_DUCKDB_EXPORT QString number(double value);

} // namespace Vantrel::Data::DuckDB::Sql
