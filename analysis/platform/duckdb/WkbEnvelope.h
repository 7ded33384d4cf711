#pragma once

#include "vantrel.data.duckdb_export.h"

#include <cstddef>

namespace Vantrel::Data::DuckDB {

struct WkbBounds {
    double xMin = 0;
    double yMin = 0;
    double xMax = 0;
    double yMax = 0;
    bool empty = true; // no finite coordinate seen
};

// Envelope of OGC WKB (ISO and EWKB Z/M/SRID forms, collections nested up to 32 deep).
// Every count is checked against the bytes left; false for malformed data.
VANTREL_DATA_DUCKDB_EXPORT bool wkbEnvelope(const unsigned char* data, std::size_t size, WkbBounds& bounds);

} // namespace Vantrel::Data::DuckDB
