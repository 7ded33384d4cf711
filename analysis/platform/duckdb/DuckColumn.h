#pragma once

#include <QString>

#include <cstdint>

namespace Vantrel::Data::DuckDB {

// One result column: DuckDB's type id (duckdb_type) and its type name.
struct DuckColumn {
    QString name;
    std::int32_t type = 0;
    QString logicalType;
};

} // namespace Vantrel::Data::DuckDB
