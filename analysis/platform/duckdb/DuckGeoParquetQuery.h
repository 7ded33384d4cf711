#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "vantrel.data.duckdb_export.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <optional>

namespace Vantrel::Data::DuckDB {

// What to read from a GeoParquet source. The field order is part of the contract with callers.
struct VANTREL_DATA_DUCKDB_EXPORT DuckGeoParquetQuery {
    QList<QString> columns;                         // empty: every column
    std::optional<Core::Shapes::GisExtent> extent;  // rows whose geometry envelope meets it
    QString predicateSql;                           // one SQL boolean expression, "?" parameters
    QList<QVariant> predicateParameters;            // bound by position
    std::int64_t limit = 0;                         // below 1: no limit

    DuckGeoParquetQuery();
    DuckGeoParquetQuery(const DuckGeoParquetQuery& other);
    DuckGeoParquetQuery(DuckGeoParquetQuery&& other) noexcept;
    DuckGeoParquetQuery& operator=(const DuckGeoParquetQuery& other);
    DuckGeoParquetQuery& operator=(DuckGeoParquetQuery&& other) noexcept;
    ~DuckGeoParquetQuery();
};

} // namespace Vantrel::Data::DuckDB
