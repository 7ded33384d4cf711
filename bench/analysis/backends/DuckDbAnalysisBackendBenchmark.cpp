// The DuckDB back end over a generated 1M-row GeoParquet file (predicate + extent + 3 columns)
// beside the same query through DuckDB's C API fetching values into plain C++.
#include "analysis/backends/DuckDbAnalysisBackend.h"

#include <duckdb.h>

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Vantrel::Analysis;

namespace {

const char* const Geo = R"({"version":"1.1.0","primary_column":"geometry","columns":{"geometry":{"encoding":"WKB",)"
                        R"("geometry_types":["Point"],"covering":{"bbox":{"xmin":["bbox","xmin"],)"
                        R"("ymin":["bbox","ymin"],"xmax":["bbox","xmax"],"ymax":["bbox","ymax"]}}}}})";

void query(duckdb_connection connection, const std::string& sql)
{
    duckdb_result result;
    const bool ok = duckdb_query(connection, sql.c_str(), &result) == DuckDBSuccess;
    const std::string error = ok ? std::string() : duckdb_result_error(&result);
    duckdb_destroy_result(&result);
    if (!ok)
        throw std::runtime_error(error);
}

// 1M points: id, value, WKB geometry and the GeoParquet 1.1 bbox covering, written once per process.
const std::string& parquetFile()
{
    static QTemporaryDir dir;
    static const std::string path = [] {
        const std::string file = dir.filePath(QStringLiteral("points.parquet")).toStdString();
        duckdb_database database;
        duckdb_connection connection;
        duckdb_open(nullptr, &database);
        duckdb_connect(database, &connection);
        query(connection, "CREATE TABLE t (id INTEGER, value DOUBLE, geometry BLOB, x DOUBLE, y DOUBLE)");
        duckdb_appender appender;
        duckdb_appender_create(connection, nullptr, "t", &appender);
        std::mt19937 random(5);
        std::uniform_real_distribution<double> coordinate(0, 1000), value(0, 100);
        for (int i = 0; i < 1000000; ++i) {
            const double x = coordinate(random);
            const double y = coordinate(random);
            unsigned char wkb[21] = {1, 1, 0, 0, 0};
            std::memcpy(wkb + 5, &x, 8);
            std::memcpy(wkb + 13, &y, 8);
            duckdb_append_int32(appender, i);
            duckdb_append_double(appender, value(random));
            duckdb_append_blob(appender, wkb, sizeof wkb);
            duckdb_append_double(appender, x);
            duckdb_append_double(appender, y);
            duckdb_appender_end_row(appender);
        }
        duckdb_appender_destroy(&appender);
        query(connection, "COPY (SELECT id, value, geometry, {'xmin': x, 'ymin': y, 'xmax': x, 'ymax': y} AS bbox "
                          "FROM t) TO '" + file + "' (FORMAT parquet, KV_METADATA {geo: '" + Geo + "'})");
        duckdb_disconnect(&connection);
        duckdb_close(&database);
        return file;
    }();
    return path;
}

void BM_DuckDbBackend(benchmark::State& state)
{
    AnalysisRequest request;
    request.inputKind = AnalysisInputKind::GeoParquet;
    request.source = QString::fromStdString(parquetFile());
    request.options.insert(QStringLiteral("columns"),
                           QStringList{QStringLiteral("id"), QStringLiteral("value"), QStringLiteral("geometry")});
    request.options.insert(QStringLiteral("predicateSql"), QStringLiteral("value > ?"));
    request.options.insert(QStringLiteral("predicateParameters"), QVariantList{50.0});
    request.options.insert(QStringLiteral("extent"), QVariantList{100, 100, 600, 600});
    DuckDbAnalysisBackend backend;
    qint64 rows = 0;
    for (auto _ : state)
        rows = backend.execute(request, {}, {}).value(QStringLiteral("rowCount")).toLongLong();
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_DuckDbBackend)->Unit(benchmark::kMillisecond);

struct Row {
    int id;
    double value;
    std::string geometry;
};

void BM_PlainDuckDbCApi(benchmark::State& state)
{
    const std::string sql = "SELECT id, value, geometry FROM read_parquet('" + parquetFile() +
                            "') WHERE (value > 50.0) AND bbox.xmax >= 100 AND bbox.xmin <= 600 "
                            "AND bbox.ymax >= 100 AND bbox.ymin <= 600";
    std::size_t rows = 0;
    for (auto _ : state) {
        // A new database per call, as the back end opens one per call.
        duckdb_database database;
        duckdb_connection connection;
        duckdb_open(nullptr, &database);
        duckdb_connect(database, &connection);
        duckdb_result result;
        if (duckdb_query(connection, sql.c_str(), &result) != DuckDBSuccess)
            state.SkipWithError(duckdb_result_error(&result));
        std::vector<Row> out;
        while (duckdb_data_chunk chunk = duckdb_fetch_chunk(result)) {
            const idx_t size = duckdb_data_chunk_get_size(chunk);
            auto* ids = static_cast<int32_t*>(duckdb_vector_get_data(duckdb_data_chunk_get_vector(chunk, 0)));
            auto* values = static_cast<double*>(duckdb_vector_get_data(duckdb_data_chunk_get_vector(chunk, 1)));
            auto* blobs = static_cast<duckdb_string_t*>(duckdb_vector_get_data(duckdb_data_chunk_get_vector(chunk, 2)));
            for (idx_t r = 0; r < size; ++r)
                out.push_back({ids[r], values[r],
                               std::string(duckdb_string_t_data(blobs + r), duckdb_string_t_length(blobs[r]))});
            duckdb_destroy_data_chunk(&chunk);
        }
        duckdb_destroy_result(&result);
        duckdb_disconnect(&connection);
        duckdb_close(&database);
        rows = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_PlainDuckDbCApi)->Unit(benchmark::kMillisecond);

} // namespace
