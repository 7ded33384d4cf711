#pragma once

#include "analysis/platform/duckdb/DuckQueryResult.h"
#include "vantrel.data.duckdb_export.h"

#include <QString>

#include <memory>

namespace Vantrel::Data::DuckDB {

class DuckGeoParquet;

// One DuckDB database and connection; an empty path opens an in-memory database.
// Registers our WKB envelope function. Used by one thread at a time, except interrupt().
// Throws std::runtime_error with DuckDB's message when the database cannot be opened.
class VANTREL_DATA_DUCKDB_EXPORT DuckConnection {
public:
    explicit DuckConnection(const QString& path);
    ~DuckConnection();
    DuckConnection(const DuckConnection&) = delete;
    DuckConnection& operator=(const DuckConnection&) = delete;

    // Stops whatever the connection runs; harmless when nothing runs. Any thread.
    void interrupt();

    // Runs one trusted statement (fixtures and tools); never for host input.
    DuckQueryResult execute(const QString& sql);

    // Name of the SQL function wkb_intersects(blob, xmin, ymin, xmax, ymax).
    static const char* wkbIntersectsFunction();

    struct State; // opaque outside this layer

private:
    friend class DuckGeoParquet;
    std::unique_ptr<State> m_state;
};

} // namespace Vantrel::Data::DuckDB
