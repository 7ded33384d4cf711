#pragma once

#include "analysis/platform/duckdb/DuckQueryResult.h"

#include <duckdb.h>

#include <QString>
#include <QVariant>

namespace Vantrel::Data::DuckDB {

// Whether values of a type are read natively; others are cast to VARCHAR in SQL first.
bool isNativelyRead(duckdb_type type);

// DuckDB's name of a type id.
QString duckTypeName(duckdb_type type);

// Reads every chunk of a result into rows (data-chunk API). Takes no ownership of the result.
// reportedTypes, when given, names the column types to report (the types before a cast to text).
DuckQueryResult readResult(duckdb_result& result, const QList<duckdb_type>* reportedTypes = nullptr);

// A value to bind: null, bool, integers, doubles, byte arrays as BLOB, anything else as text.
duckdb_value toDuckValue(const QVariant& value);

// std::runtime_error with DuckDB's message.
[[noreturn]] void throwDuckError(const char* message);

} // namespace Vantrel::Data::DuckDB
