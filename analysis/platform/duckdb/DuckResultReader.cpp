#include "analysis/platform/duckdb/DuckResultReader.h"

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

#include <stdexcept>

namespace Vantrel::Data::DuckDB {

namespace {

QByteArray stringBytes(duckdb_string_t* value)
{
    return QByteArray(duckdb_string_t_data(value), static_cast<qsizetype>(duckdb_string_t_length(*value)));
}

QDateTime fromEpoch(std::int64_t value, std::int64_t perMillisecond, std::int64_t millisecondsPer)
{
    const std::int64_t ms = perMillisecond > 1 ? value / perMillisecond : value * millisecondsPer;
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
}

QVariant readValue(duckdb_type type, void* data, idx_t row)
{
    switch (type) {
    case DUCKDB_TYPE_BOOLEAN:
        return static_cast<bool*>(data)[row];
    case DUCKDB_TYPE_TINYINT:
        return static_cast<int>(static_cast<std::int8_t*>(data)[row]);
    case DUCKDB_TYPE_SMALLINT:
        return static_cast<int>(static_cast<std::int16_t*>(data)[row]);
    case DUCKDB_TYPE_INTEGER:
        return static_cast<int>(static_cast<std::int32_t*>(data)[row]);
    case DUCKDB_TYPE_BIGINT:
        return QVariant::fromValue<qint64>(static_cast<std::int64_t*>(data)[row]);
    case DUCKDB_TYPE_UTINYINT:
        return static_cast<uint>(static_cast<std::uint8_t*>(data)[row]);
    case DUCKDB_TYPE_USMALLINT:
        return static_cast<uint>(static_cast<std::uint16_t*>(data)[row]);
    case DUCKDB_TYPE_UINTEGER:
        return static_cast<uint>(static_cast<std::uint32_t*>(data)[row]);
    case DUCKDB_TYPE_UBIGINT:
        return QVariant::fromValue<quint64>(static_cast<std::uint64_t*>(data)[row]);
    case DUCKDB_TYPE_FLOAT:
        return static_cast<double>(static_cast<float*>(data)[row]);
    case DUCKDB_TYPE_DOUBLE:
        return static_cast<double*>(data)[row];
    case DUCKDB_TYPE_VARCHAR:
        return QString::fromUtf8(stringBytes(static_cast<duckdb_string_t*>(data) + row));
    case DUCKDB_TYPE_BLOB:
        return stringBytes(static_cast<duckdb_string_t*>(data) + row);
    case DUCKDB_TYPE_DATE:
        return QDate(1970, 1, 1).addDays(static_cast<duckdb_date*>(data)[row].days);
    case DUCKDB_TYPE_TIMESTAMP:
    case DUCKDB_TYPE_TIMESTAMP_TZ:
        return fromEpoch(static_cast<duckdb_timestamp*>(data)[row].micros, 1000, 1);
    case DUCKDB_TYPE_TIMESTAMP_S:
        return fromEpoch(static_cast<std::int64_t*>(data)[row], 1, 1000);
    case DUCKDB_TYPE_TIMESTAMP_MS:
        return fromEpoch(static_cast<std::int64_t*>(data)[row], 1, 1);
    case DUCKDB_TYPE_TIMESTAMP_NS:
        return fromEpoch(static_cast<std::int64_t*>(data)[row], 1000000, 1);
    default:
        return QVariant();
    }
}

} // namespace

bool isNativelyRead(duckdb_type type)
{
    switch (type) {
    case DUCKDB_TYPE_BOOLEAN:
    case DUCKDB_TYPE_TINYINT:
    case DUCKDB_TYPE_SMALLINT:
    case DUCKDB_TYPE_INTEGER:
    case DUCKDB_TYPE_BIGINT:
    case DUCKDB_TYPE_UTINYINT:
    case DUCKDB_TYPE_USMALLINT:
    case DUCKDB_TYPE_UINTEGER:
    case DUCKDB_TYPE_UBIGINT:
    case DUCKDB_TYPE_FLOAT:
    case DUCKDB_TYPE_DOUBLE:
    case DUCKDB_TYPE_VARCHAR:
    case DUCKDB_TYPE_BLOB:
    case DUCKDB_TYPE_DATE:
    case DUCKDB_TYPE_TIMESTAMP:
    case DUCKDB_TYPE_TIMESTAMP_TZ:
    case DUCKDB_TYPE_TIMESTAMP_S:
    case DUCKDB_TYPE_TIMESTAMP_MS:
    case DUCKDB_TYPE_TIMESTAMP_NS:
    case DUCKDB_TYPE_SQLNULL:
        return true;
    default:
        return false;
    }
}

QString duckTypeName(duckdb_type type)
{
    switch (type) {
    case DUCKDB_TYPE_BOOLEAN: return QStringLiteral("BOOLEAN");
    case DUCKDB_TYPE_TINYINT: return QStringLiteral("TINYINT");
    case DUCKDB_TYPE_SMALLINT: return QStringLiteral("SMALLINT");
    case DUCKDB_TYPE_INTEGER: return QStringLiteral("INTEGER");
    case DUCKDB_TYPE_BIGINT: return QStringLiteral("BIGINT");
    case DUCKDB_TYPE_UTINYINT: return QStringLiteral("UTINYINT");
    case DUCKDB_TYPE_USMALLINT: return QStringLiteral("USMALLINT");
    case DUCKDB_TYPE_UINTEGER: return QStringLiteral("UINTEGER");
    case DUCKDB_TYPE_UBIGINT: return QStringLiteral("UBIGINT");
    case DUCKDB_TYPE_FLOAT: return QStringLiteral("FLOAT");
    case DUCKDB_TYPE_DOUBLE: return QStringLiteral("DOUBLE");
    case DUCKDB_TYPE_TIMESTAMP: return QStringLiteral("TIMESTAMP");
    case DUCKDB_TYPE_DATE: return QStringLiteral("DATE");
    case DUCKDB_TYPE_TIME: return QStringLiteral("TIME");
    case DUCKDB_TYPE_INTERVAL: return QStringLiteral("INTERVAL");
    case DUCKDB_TYPE_HUGEINT: return QStringLiteral("HUGEINT");
    case DUCKDB_TYPE_UHUGEINT: return QStringLiteral("UHUGEINT");
    case DUCKDB_TYPE_VARCHAR: return QStringLiteral("VARCHAR");
    case DUCKDB_TYPE_BLOB: return QStringLiteral("BLOB");
    case DUCKDB_TYPE_DECIMAL: return QStringLiteral("DECIMAL");
    case DUCKDB_TYPE_TIMESTAMP_S: return QStringLiteral("TIMESTAMP_S");
    case DUCKDB_TYPE_TIMESTAMP_MS: return QStringLiteral("TIMESTAMP_MS");
    case DUCKDB_TYPE_TIMESTAMP_NS: return QStringLiteral("TIMESTAMP_NS");
    case DUCKDB_TYPE_ENUM: return QStringLiteral("ENUM");
    case DUCKDB_TYPE_LIST: return QStringLiteral("LIST");
    case DUCKDB_TYPE_STRUCT: return QStringLiteral("STRUCT");
    case DUCKDB_TYPE_MAP: return QStringLiteral("MAP");
    case DUCKDB_TYPE_ARRAY: return QStringLiteral("ARRAY");
    case DUCKDB_TYPE_UUID: return QStringLiteral("UUID");
    case DUCKDB_TYPE_UNION: return QStringLiteral("UNION");
    case DUCKDB_TYPE_BIT: return QStringLiteral("BIT");
    case DUCKDB_TYPE_TIME_TZ: return QStringLiteral("TIME WITH TIME ZONE");
    case DUCKDB_TYPE_TIMESTAMP_TZ: return QStringLiteral("TIMESTAMP WITH TIME ZONE");
    case DUCKDB_TYPE_SQLNULL: return QStringLiteral("NULL");
    default: return QStringLiteral("INVALID");
    }
}

DuckQueryResult readResult(duckdb_result& result, const QList<duckdb_type>* reportedTypes)
{
    const idx_t columnCount = duckdb_column_count(&result);
    QList<DuckColumn> columns;
    QList<duckdb_type> types;
    for (idx_t c = 0; c < columnCount; ++c) {
        const duckdb_type type = duckdb_column_type(&result, c);
        const duckdb_type reported =
            reportedTypes && static_cast<qsizetype>(c) < reportedTypes->size() ? (*reportedTypes)[c] : type;
        columns.append({QString::fromUtf8(duckdb_column_name(&result, c)), static_cast<std::int32_t>(reported),
                        duckTypeName(reported)});
        types.append(type);
    }
    QList<QList<QVariant>> rows;
    while (duckdb_data_chunk chunk = duckdb_fetch_chunk(result)) {
        const idx_t size = duckdb_data_chunk_get_size(chunk);
        const qsizetype first = rows.size();
        rows.resize(first + static_cast<qsizetype>(size));
        for (idx_t r = 0; r < size; ++r)
            rows[first + static_cast<qsizetype>(r)].resize(static_cast<qsizetype>(columnCount));
        for (idx_t c = 0; c < columnCount; ++c) {
            duckdb_vector vector = duckdb_data_chunk_get_vector(chunk, c);
            void* data = duckdb_vector_get_data(vector);
            uint64_t* validity = duckdb_vector_get_validity(vector);
            for (idx_t r = 0; r < size; ++r) {
                if (validity && !duckdb_validity_row_is_valid(validity, r))
                    continue;
                rows[first + static_cast<qsizetype>(r)][static_cast<qsizetype>(c)] = readValue(types[c], data, r);
            }
        }
        duckdb_destroy_data_chunk(&chunk);
    }
    return DuckQueryResult(std::move(columns), std::move(rows));
}

duckdb_value toDuckValue(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return duckdb_create_null_value();
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return duckdb_create_bool(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::UChar:
        return duckdb_create_int64(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return duckdb_create_double(value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return duckdb_create_blob(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                  static_cast<idx_t>(bytes.size()));
    }
    default:
        return duckdb_create_varchar(value.toString().toUtf8().constData());
    }
}

void throwDuckError(const char* message)
{
    throw std::runtime_error(message && *message ? message : "DuckDB failed without a message.");
}

} // namespace Vantrel::Data::DuckDB
