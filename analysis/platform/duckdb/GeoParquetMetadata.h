#pragma once

#include "vantrel.data.duckdb_export.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace Vantrel::Data::DuckDB {

// What the "geo" key of a GeoParquet file says about its primary geometry column.
struct GeoParquetMetadata {
    QString primaryColumn;
    bool wkbEncoded = false; // encoding "WKB"
    // GeoParquet 1.1 bbox covering: a struct column and its four field names.
    QString bboxColumn;
    QString bboxXMin, bboxYMin, bboxXMax, bboxYMax;

    bool hasBboxCovering() const { return !bboxColumn.isEmpty(); }
};

// Parses the "geo" JSON; nullopt when it is not JSON or names no primary column.
VANTREL_DATA_DUCKDB_EXPORT std::optional<GeoParquetMetadata> parseGeoParquetMetadata(const QByteArray& json);

} // namespace Vantrel::Data::DuckDB
