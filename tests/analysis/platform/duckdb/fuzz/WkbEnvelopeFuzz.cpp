// WKB envelope and GeoParquet "geo" metadata reading over arbitrary bytes.
#include "analysis/platform/duckdb/GeoParquetMetadata.h"
#include "analysis/platform/duckdb/WkbEnvelope.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Vantrel::Data::DuckDB::WkbBounds bounds;
    Vantrel::Data::DuckDB::wkbEnvelope(data, size, bounds);
    Vantrel::Data::DuckDB::parseGeoParquetMetadata(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    return 0;
}
