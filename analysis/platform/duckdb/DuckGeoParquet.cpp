#include "analysis/platform/duckdb/DuckGeoParquet.h"

#include "analysis/platform/duckdb/DuckConnectionState.h"
#include "analysis/platform/duckdb/DuckResultReader.h"
#include "analysis/platform/duckdb/DuckSql.h"
#include "analysis/platform/duckdb/GeoParquetMetadata.h"

#include <QStringList>

#include <optional>
#include <stdexcept>

namespace Vantrel::Data::DuckDB {

namespace {

void run(duckdb_connection connection, const QString& sql)
{
    duckdb_result result;
    const duckdb_state state = duckdb_query(connection, sql.toUtf8().constData(), &result);
    ResultGuard guard{&result};
    if (state != DuckDBSuccess)
        throwDuckError(duckdb_result_error(&result));
}

// From here on the connection reads and writes no file but the source, loads no extension
// on its own, and no statement can change that.
void confine(DuckConnection::State& state, const QString& source)
{
    if (state.confined) {
        if (state.confinedSource != source)
            throw std::runtime_error("The DuckDB connection is confined to another source.");
        return;
    }
    run(state.connection, QStringLiteral("SET autoinstall_known_extensions = false"));
    run(state.connection, QStringLiteral("SET autoload_known_extensions = false"));
    run(state.connection, QStringLiteral("SET allowed_paths = [%1]").arg(Sql::literal(source)));
    run(state.connection, QStringLiteral("SET enable_external_access = false"));
    run(state.connection, QStringLiteral("SET lock_configuration = true"));
    state.confined = true;
    state.confinedSource = source;
}

std::optional<GeoParquetMetadata> readGeoMetadata(duckdb_connection connection, const QString& source)
{
    const QString sql = QStringLiteral("SELECT value FROM parquet_kv_metadata(%1) WHERE CAST(key AS VARCHAR) = 'geo'")
                            .arg(Sql::literal(source));
    duckdb_result result;
    const duckdb_state state = duckdb_query(connection, sql.toUtf8().constData(), &result);
    ResultGuard guard{&result};
    if (state != DuckDBSuccess)
        throwDuckError(duckdb_result_error(&result));
    const DuckQueryResult rows = readResult(result);
    if (rows.rowCount() < 1)
        return std::nullopt;
    return parseGeoParquetMetadata(rows.row(0).value(0).toByteArray());
}

QString extentCondition(const std::optional<GeoParquetMetadata>& metadata, const Core::Shapes::GisExtent& extent)
{
    const QString xMin = Sql::number(extent.xMin());
    const QString yMin = Sql::number(extent.yMin());
    const QString xMax = Sql::number(extent.xMax());
    const QString yMax = Sql::number(extent.yMax());
    if (metadata && metadata->hasBboxCovering()) {
        const QString box = Sql::identifier(metadata->bboxColumn) + QLatin1Char('.');
        return QStringLiteral("(%1 >= %2 AND %3 <= %4 AND %5 >= %6 AND %7 <= %8)")
            .arg(box + Sql::identifier(metadata->bboxXMax), xMin, box + Sql::identifier(metadata->bboxXMin), xMax,
                 box + Sql::identifier(metadata->bboxYMax), yMin, box + Sql::identifier(metadata->bboxYMin), yMax);
    }
    if (metadata && metadata->wkbEncoded) {
        return QStringLiteral("COALESCE(%1(%2, %3, %4, %5, %6), false)")
            .arg(QString::fromLatin1(DuckConnection::wkbIntersectsFunction()),
                 Sql::identifier(metadata->primaryColumn), xMin, yMin, xMax, yMax);
    }
    throw std::runtime_error("The GeoParquet source has no WKB geometry column for the extent filter.");
}

duckdb_prepared_statement prepare(duckdb_connection connection, const QString& sql, PreparedGuard& guard)
{
    duckdb_destroy_prepare(&guard.statement);
    if (duckdb_prepare(connection, sql.toUtf8().constData(), &guard.statement) != DuckDBSuccess)
        throwDuckError(duckdb_prepare_error(guard.statement));
    return guard.statement;
}

} // namespace

DuckQueryResult DuckGeoParquet::query(DuckConnection& connection, const QString& source,
                                      const DuckGeoParquetQuery& query)
{
    DuckConnection::State& state = *connection.m_state;
    confine(state, source);

    QStringList conditions;
    if (!query.predicateSql.trimmed().isEmpty())
        conditions.append(QLatin1Char('(') + query.predicateSql + QLatin1Char(')'));
    if (query.extent)
        conditions.append(extentCondition(readGeoMetadata(state.connection, source), *query.extent));

    QStringList selected;
    for (const QString& column : query.columns)
        selected.append(Sql::identifier(column));
    QString tail = QStringLiteral(" FROM read_parquet(%1)").arg(Sql::literal(source));
    if (!conditions.isEmpty())
        tail += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    if (query.limit >= 1)
        tail += QStringLiteral(" LIMIT %1").arg(query.limit);

    PreparedGuard guard;
    duckdb_prepared_statement statement = prepare(
        state.connection,
        QStringLiteral("SELECT ") + (selected.isEmpty() ? QStringLiteral("*") : selected.join(QStringLiteral(", ")))
            + tail,
        guard);

    // Types we do not read natively come back as their text.
    const idx_t columnCount = duckdb_prepared_statement_column_count(statement);
    QList<duckdb_type> types;
    bool castNeeded = false;
    for (idx_t c = 0; c < columnCount; ++c) {
        types.append(duckdb_prepared_statement_column_type(statement, c));
        castNeeded = castNeeded || !isNativelyRead(types.last());
    }
    if (castNeeded) {
        QStringList list;
        for (idx_t c = 0; c < columnCount; ++c) {
            const QString name = QString::fromUtf8(duckdb_prepared_statement_column_name(statement, c));
            const QString column = selected.isEmpty() ? Sql::identifier(name) : selected[static_cast<qsizetype>(c)];
            list.append(isNativelyRead(types[c]) ? column
                                                 : QStringLiteral("CAST(%1 AS VARCHAR) AS %2")
                                                       .arg(column, Sql::identifier(name)));
        }
        statement = prepare(state.connection, QStringLiteral("SELECT ") + list.join(QStringLiteral(", ")) + tail, guard);
    }

    const idx_t parameterCount = duckdb_nparams(statement);
    if (static_cast<idx_t>(query.predicateParameters.size()) > parameterCount)
        throw std::runtime_error(QStringLiteral("The predicate takes %1 parameters but %2 were given.")
                                     .arg(parameterCount)
                                     .arg(query.predicateParameters.size())
                                     .toStdString());
    for (qsizetype i = 0; i < query.predicateParameters.size(); ++i) {
        duckdb_value value = toDuckValue(query.predicateParameters[i]);
        const duckdb_state bound = duckdb_bind_value(statement, static_cast<idx_t>(i + 1), value);
        duckdb_destroy_value(&value);
        if (bound != DuckDBSuccess)
            throw std::runtime_error(QStringLiteral("DuckDB could not bind predicate parameter %1.")
                                         .arg(i + 1)
                                         .toStdString());
    }

    duckdb_result result;
    const duckdb_state executed = duckdb_execute_prepared(statement, &result);
    ResultGuard resultGuard{&result};
    if (executed != DuckDBSuccess)
        throwDuckError(duckdb_result_error(&result));
    return readResult(result, castNeeded ? &types : nullptr);
}

} // namespace Vantrel::Data::DuckDB
