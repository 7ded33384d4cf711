#pragma once

#include "analysis/platform/duckdb/DuckConnection.h"
#include "analysis/platform/duckdb/DuckGeoParquetQuery.h"
#include "analysis/platform/duckdb/DuckQueryResult.h"
#include "vantrel.data.duckdb_export.h"

#include <QString>

namespace Vantrel::Data::DuckDB {

// Reads a GeoParquet source with projection, predicate, extent and limit pushed into DuckDB.
class VANTREL_DATA_DUCKDB_EXPORT DuckGeoParquet {
public:
    DuckGeoParquet() = delete;

    // The first query confines the connection's file access to its source for good.
    // std::runtime_error with DuckDB's message on every failure.
    static DuckQueryResult query(DuckConnection& connection, const QString& source, const DuckGeoParquetQuery& query);
};

} // namespace Vantrel::Data::DuckDB
