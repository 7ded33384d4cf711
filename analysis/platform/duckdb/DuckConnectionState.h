#pragma once

#include "analysis/platform/duckdb/DuckConnection.h"

#include <duckdb.h>

#include <QString>

namespace Vantrel::Data::DuckDB {

struct DuckConnection::State {
    duckdb_database database = nullptr;
    duckdb_connection connection = nullptr;
    bool confined = false;
    QString confinedSource;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State();
};

// Destroys a duckdb_result on every exit path.
struct ResultGuard {
    duckdb_result* result;
    ~ResultGuard() { duckdb_destroy_result(result); }
};

struct PreparedGuard {
    duckdb_prepared_statement statement = nullptr;
    ~PreparedGuard() { duckdb_destroy_prepare(&statement); }
};

} // namespace Vantrel::Data::DuckDB
