#include "analysis/platform/duckdb/DuckGeoParquetQuery.h"

namespace Vantrel::Data::DuckDB {

DuckGeoParquetQuery::DuckGeoParquetQuery() = default;
DuckGeoParquetQuery::DuckGeoParquetQuery(const DuckGeoParquetQuery& other) = default;
DuckGeoParquetQuery::DuckGeoParquetQuery(DuckGeoParquetQuery&& other) noexcept = default;
DuckGeoParquetQuery& DuckGeoParquetQuery::operator=(const DuckGeoParquetQuery& other) = default;
DuckGeoParquetQuery& DuckGeoParquetQuery::operator=(DuckGeoParquetQuery&& other) noexcept = default;
DuckGeoParquetQuery::~DuckGeoParquetQuery() = default;

} // namespace Vantrel::Data::DuckDB
