#include "analysis/platform/duckdb/DuckConnection.h"

#include "analysis/platform/duckdb/DuckConnectionState.h"
#include "analysis/platform/duckdb/DuckResultReader.h"
#include "analysis/platform/duckdb/WkbEnvelope.h"

#include <stdexcept>

namespace Vantrel::Data::DuckDB {

namespace {

const char* const WkbIntersectsName = "vantrel_wkb_intersects";

// wkb_intersects(geometry BLOB, xmin, ymin, xmax, ymax DOUBLE) → BOOLEAN; NULL or malformed WKB → NULL.
void wkbIntersects(duckdb_function_info, duckdb_data_chunk input, duckdb_vector output)
{
    const idx_t size = duckdb_data_chunk_get_size(input);
    duckdb_vector vectors[5];
    uint64_t* validity[5];
    for (idx_t c = 0; c < 5; ++c) {
        vectors[c] = duckdb_data_chunk_get_vector(input, c);
        validity[c] = duckdb_vector_get_validity(vectors[c]);
    }
    auto* blobs = static_cast<duckdb_string_t*>(duckdb_vector_get_data(vectors[0]));
    double* bounds[4];
    for (int c = 0; c < 4; ++c)
        bounds[c] = static_cast<double*>(duckdb_vector_get_data(vectors[c + 1]));
    auto* result = static_cast<bool*>(duckdb_vector_get_data(output));
    duckdb_vector_ensure_validity_writable(output);
    uint64_t* resultValidity = duckdb_vector_get_validity(output);

    for (idx_t r = 0; r < size; ++r) {
        bool valid = true;
        for (int c = 0; c < 5; ++c)
            valid = valid && (!validity[c] || duckdb_validity_row_is_valid(validity[c], r));
        WkbBounds box;
        if (valid) {
            duckdb_string_t* blob = blobs + r;
            valid = wkbEnvelope(reinterpret_cast<const unsigned char*>(duckdb_string_t_data(blob)),
                                duckdb_string_t_length(*blob), box);
        }
        if (!valid) {
            duckdb_validity_set_row_invalid(resultValidity, r);
            result[r] = false;
            continue;
        }
        result[r] = !box.empty && box.xMax >= bounds[0][r] && box.xMin <= bounds[2][r] && box.yMax >= bounds[1][r]
            && box.yMin <= bounds[3][r];
    }
}

void registerWkbIntersects(duckdb_connection connection)
{
    duckdb_scalar_function function = duckdb_create_scalar_function();
    duckdb_scalar_function_set_name(function, WkbIntersectsName);
    duckdb_logical_type blob = duckdb_create_logical_type(DUCKDB_TYPE_BLOB);
    duckdb_logical_type number = duckdb_create_logical_type(DUCKDB_TYPE_DOUBLE);
    duckdb_logical_type boolean = duckdb_create_logical_type(DUCKDB_TYPE_BOOLEAN);
    duckdb_scalar_function_add_parameter(function, blob);
    for (int i = 0; i < 4; ++i)
        duckdb_scalar_function_add_parameter(function, number);
    duckdb_scalar_function_set_return_type(function, boolean);
    duckdb_scalar_function_set_function(function, wkbIntersects);
    const duckdb_state state = duckdb_register_scalar_function(connection, function);
    duckdb_destroy_logical_type(&blob);
    duckdb_destroy_logical_type(&number);
    duckdb_destroy_logical_type(&boolean);
    duckdb_destroy_scalar_function(&function);
    if (state != DuckDBSuccess)
        throw std::runtime_error("DuckDB refused the WKB envelope function.");
}

} // namespace

DuckConnection::State::~State()
{
    if (connection)
        duckdb_disconnect(&connection);
    if (database)
        duckdb_close(&database);
}

DuckConnection::DuckConnection(const QString& path) : m_state(std::make_unique<State>())
{
    const QByteArray file = path.toUtf8();
    char* error = nullptr;
    duckdb_config config = nullptr;
    duckdb_create_config(&config);
    // Extensions are never fetched from the network behind the host's back.
    duckdb_set_config(config, "autoinstall_known_extensions", "false");
    const duckdb_state opened =
        duckdb_open_ext(path.isEmpty() ? nullptr : file.constData(), &m_state->database, config, &error);
    duckdb_destroy_config(&config);
    if (opened != DuckDBSuccess) {
        const std::string message = error ? error : "DuckDB could not open the database.";
        duckdb_free(error);
        throw std::runtime_error(message);
    }
    if (duckdb_connect(m_state->database, &m_state->connection) != DuckDBSuccess)
        throw std::runtime_error("DuckDB could not open a connection.");
    registerWkbIntersects(m_state->connection);
}

DuckConnection::~DuckConnection() = default;

void DuckConnection::interrupt()
{
    duckdb_interrupt(m_state->connection);
}

DuckQueryResult DuckConnection::execute(const QString& sql)
{
    duckdb_result result;
    const duckdb_state state = duckdb_query(m_state->connection, sql.toUtf8().constData(), &result);
    ResultGuard guard{&result};
    if (state != DuckDBSuccess)
        throwDuckError(duckdb_result_error(&result));
    return readResult(result);
}

const char* DuckConnection::wkbIntersectsFunction()
{
    return WkbIntersectsName;
}

} // namespace Vantrel::Data::DuckDB
