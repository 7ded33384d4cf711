#include "formats/gdal/vectorlayer/GdalSqliteTableCopy.h"

#include "core/foundation/serialization/SqlIdentifier.h"
#include "formats/gdal/common/GdalHandles.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <cpl_error.h>
#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>

namespace Vantrel::Formats::Common::Gdal {

namespace {

using Core::Serialization::quotedSqlIdentifier;

const QByteArray SourceSchema("vantrel_source");

QByteArray literal(const QByteArray& text)
{
    QByteArray quoted(text);
    return '\'' + quoted.replace('\'', "''") + '\'';
}

bool isWithoutRowid(const QByteArray& createSql)
{
    static const QRegularExpression option(QStringLiteral("\\bWITHOUT\\s+ROWID\\b"),
                                           QRegularExpression::CaseInsensitiveOption);
    // Table options follow the column list.
    return option.match(QString::fromUtf8(createSql.mid(createSql.lastIndexOf(')')))).hasMatch();
}

bool sameName(const QByteArray& first, const QByteArray& second)
{
    return first.compare(second, Qt::CaseInsensitive) == 0;
}

// Tables GDAL's GeoPackage and SQLite drivers (and SpatiaLite) keep for
// themselves; a copy made by the driver has its own. Named exactly, so a
// user's "gpkg_notes" or "idx_customers" is never taken for one.
bool isBookkeepingTable(const QByteArray& name, const QList<QByteArray>& spatialIndexPrefixes)
{
    static const QRegularExpression bookkeeping(
        QStringLiteral("^(sqlite_.*|gpkg_(spatial_ref_sys|contents|ogr_contents|geometry_columns|tile_matrix_set"
                       "|tile_matrix|data_columns|data_column_constraints|metadata|metadata_reference|extensions"
                       "|2d_gridded_coverage_ancillary|2d_gridded_tile_ancillary)|gpkgext_relations"
                       "|(views_|virts_)?geometry_columns(_auth|_statistics|_field_infos|_time)?"
                       "|spatial_ref_sys(_aux|_all)?|vector_layers(_auth|_statistics|_field_infos)?"
                       "|geom_cols_ref_sys|spatialite_history|sql_statements_log|SpatialIndex|ElementaryGeometries"
                       "|KNN2?|data_licenses)$"),
        QRegularExpression::CaseInsensitiveOption);
    if (bookkeeping.match(QString::fromUtf8(name)).hasMatch())
        return true;
    // Spatial index tables: "rtree_<table>_<column>..." and
    // "idx_<table>_<column>..." of a registered geometry column only.
    return std::any_of(spatialIndexPrefixes.begin(), spatialIndexPrefixes.end(), [&](const QByteArray& prefix) {
        return name.size() >= prefix.size() && sameName(name.first(prefix.size()), prefix);
    });
}

// One statement of the kind sqlite_master says it is; anything else in a
// source's schema text is refused rather than run.
bool isSingleCreateStatement(const QByteArray& type, const QByteArray& sql)
{
    static const QRegularExpression table(QStringLiteral("^\\s*CREATE\\s+TABLE\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression index(QStringLiteral("^\\s*CREATE\\s+(UNIQUE\\s+)?INDEX\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression trigger(QStringLiteral("^\\s*CREATE\\s+TRIGGER\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpression* prefix = type == "table" ? &table : type == "index" ? &index
                                     : type == "trigger"                          ? &trigger
                                                                                  : nullptr;
    if (prefix == nullptr || !prefix->match(QString::fromUtf8(sql)).hasMatch())
        return false;
    QByteArray text = sql.trimmed();
    if (!text.endsWith(';'))
        text += "\n;";
    if (sqlite3_complete(text.constData()) == 0)
        return false;
    // No shorter prefix ending at a ';' may already be complete: that would
    // be a statement with more after it. (A trigger body, or a quoted ';',
    // leaves its prefixes incomplete.)
    for (qsizetype at = text.indexOf(';'); at >= 0 && at < text.size() - 1; at = text.indexOf(';', at + 1)) {
        if (sqlite3_complete(text.first(at + 1).constData()) != 0)
            return false;
    }
    return true;
}

} // namespace

GdalSqliteTableCopy::GdalSqliteTableCopy(GDALDataset& target, const QString& targetPath,
                                         const QString& sourceDatabase)
    : m_target(target)
    , m_targetPath(targetPath)
{
    // Read-only: closing this connection must never write to the source
    // (a checkpoint of its journal, say).
    const QByteArray uri =
        QUrl::fromLocalFile(QFileInfo(sourceDatabase).absoluteFilePath()).toEncoded() + "?mode=ro";
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLErrorReset();
    OGRLayer* result = m_target.ExecuteSQL(("ATTACH DATABASE " + literal(uri) + " AS " + SourceSchema).constData(),
                                           nullptr, nullptr);
    if (result != nullptr)
        m_target.ReleaseResultSet(result);
    m_attached = CPLGetLastErrorType() == CE_None;
    CPLPopErrorHandler();
    CPLErrorReset();
    // A connection that does not take URIs names another file; one that
    // cannot read the source's schema copies nothing either.
    bool readable = false;
    if (m_attached) {
        CPLPushErrorHandler(CPLQuietErrorHandler);
        try {
            readable = !query("SELECT name FROM " + SourceSchema + ".sqlite_master LIMIT 1").isEmpty();
        } catch (const std::runtime_error&) {
            readable = false;
        }
        CPLPopErrorHandler();
        CPLErrorReset();
    }
    if (!readable)
        detach();
}

GdalSqliteTableCopy::~GdalSqliteTableCopy()
{
    detach();
}

void GdalSqliteTableCopy::detach()
{
    if (!m_attached)
        return;
    m_attached = false;
    CPLPushErrorHandler(CPLQuietErrorHandler);
    OGRLayer* result = m_target.ExecuteSQL(("DETACH DATABASE " + SourceSchema).constData(), nullptr, nullptr);
    if (result != nullptr)
        m_target.ReleaseResultSet(result);
    CPLPopErrorHandler();
    CPLErrorReset();
}

bool GdalSqliteTableCopy::copiesTable(const QByteArray& table)
{
    if (!m_attached)
        return false;
    static const QRegularExpression plainTable(QStringLiteral("^\\s*CREATE\\s+TABLE\\b"),
                                               QRegularExpression::CaseInsensitiveOption);
    const QList<QList<QByteArray>> rows = query("SELECT sql FROM " + SourceSchema
                                                + ".sqlite_master WHERE type = 'table' AND name = " + literal(table)
                                                + " COLLATE NOCASE");
    return rows.size() == 1 && plainTable.match(QString::fromUtf8(rows.first().value(0))).hasMatch();
}

void GdalSqliteTableCopy::copy(const QByteArray& table)
{
    // The table first, then its indexes and triggers: created after the
    // rows, triggers do not fire for the copy itself.
    const QList<QList<QByteArray>> entries =
        query("SELECT type, name, sql FROM " + SourceSchema + ".sqlite_master WHERE tbl_name = " + literal(table)
              + " COLLATE NOCASE AND sql IS NOT NULL ORDER BY type <> 'table', rowid");
    if (entries.isEmpty() || entries.first().value(0) != "table")
        throwRuntimeError(QStringLiteral("GDAL failed to write edited vector dataset: %1 (no table %2)")
                              .arg(m_targetPath, QString::fromUtf8(table)));
    for (const QList<QByteArray>& entry : entries) {
        if (!isSingleCreateStatement(entry.value(0), entry.value(2)))
            throwRuntimeError(QStringLiteral("GDAL failed to write edited vector dataset: %1 (unexpected schema of %2)")
                                  .arg(m_targetPath, QString::fromUtf8(entry.value(1))));
    }
    const QByteArray name = entries.first().value(1);
    const QByteArray createSql = entries.first().value(2);
    execute(createSql);

    QList<QByteArray> columns;
    int keyColumns = 0;
    bool integerKey = false;
    for (const QList<QByteArray>& column :
         query("SELECT name, type, pk FROM pragma_table_info(" + literal(name) + ", " + literal(SourceSchema) + ")")) {
        columns.append(column.value(0));
        if (column.value(2) != "0") {
            ++keyColumns;
            integerKey = sameName(column.value(1), "INTEGER");
        }
    }
    // Rowids are kept too (GDAL reads them as feature ids): explicitly where
    // no INTEGER PRIMARY KEY column already is the rowid.
    QByteArray columnList;
    if (!(keyColumns == 1 && integerKey) && !isWithoutRowid(createSql)) {
        for (const QByteArray& candidate : {QByteArray("rowid"), QByteArray("_rowid_"), QByteArray("oid")}) {
            if (std::none_of(columns.begin(), columns.end(),
                             [&](const QByteArray& column) { return sameName(column, candidate); })) {
                columnList = candidate;
                break;
            }
        }
    }
    for (const QByteArray& column : columns)
        columnList += (columnList.isEmpty() ? "" : ", ") + quotedSqlIdentifier(column);
    execute("INSERT INTO main." + quotedSqlIdentifier(name) + " (" + columnList + ") SELECT " + columnList + " FROM "
            + SourceSchema + "." + quotedSqlIdentifier(name));

    // Registration in a GeoPackage, and the key sequence of an AUTOINCREMENT
    // table, so new rows never reuse a deleted key.
    const QList<QPair<QByteArray, QByteArray>> registries = {
        {"gpkg_contents", "table_name, data_type, identifier, description, last_change, min_x, min_y, max_x, max_y, srs_id"},
        {"gpkg_ogr_contents", "table_name, feature_count"},
        {"sqlite_sequence", "name, seq"}};
    for (const auto& [registry, registryColumns] : registries) {
        if (!hasTable("main", registry) || !hasTable(SourceSchema, registry))
            continue;
        const QByteArray key = registry == "sqlite_sequence" ? "name" : "table_name";
        execute("DELETE FROM main." + registry + " WHERE " + key + " = " + literal(name) + " COLLATE NOCASE");
        execute("INSERT INTO main." + registry + " (" + registryColumns + ") SELECT " + registryColumns + " FROM "
                + SourceSchema + "." + registry + " WHERE " + key + " = " + literal(name) + " COLLATE NOCASE");
    }
    for (qsizetype i = 1; i < entries.size(); ++i)
        execute(entries.at(i).value(2));
}

QStringList GdalSqliteTableCopy::missingFromTarget()
{
    QStringList missing;
    if (!m_attached)
        return missing;
    const QList<QList<QByteArray>> objects =
        query("SELECT type, name FROM " + SourceSchema + ".sqlite_master AS s WHERE type IN ('table', 'view')"
              " AND NOT EXISTS (SELECT 1 FROM main.sqlite_master AS m WHERE m.type IN ('table', 'view')"
              " AND m.name = s.name COLLATE NOCASE) ORDER BY rowid");
    const QList<QByteArray> spatialIndexes = spatialIndexPrefixes();
    for (const QList<QByteArray>& object : objects) {
        if (!isBookkeepingTable(object.value(1), spatialIndexes))
            missing.append(QStringLiteral("%1 \"%2\"").arg(QString::fromUtf8(object.value(0)),
                                                            QString::fromUtf8(object.value(1))));
    }
    // The columns that say what a row is about; ids and timestamps a copy
    // renumbers or refreshes are left out.
    const QList<QPair<QByteArray, QByteArray>> registries = {
        {"gpkg_metadata", "md_scope, md_standard_uri, mime_type, metadata"},
        {"gpkg_metadata_reference", "reference_scope, table_name, column_name, row_id_value"},
        {"gpkg_data_columns", "table_name, column_name, name, title, description, mime_type, constraint_name"},
        {"gpkg_extensions", "table_name, column_name, extension_name"}};
    for (const auto& [registry, columns] : registries) {
        if (!hasTable(SourceSchema, registry))
            continue;
        const QByteArray sourceRows = "SELECT " + columns + " FROM " + SourceSchema + "." + registry;
        const QByteArray lostRows = hasTable("main", registry)
            ? sourceRows + " EXCEPT SELECT " + columns + " FROM main." + registry
            : sourceRows;
        const QList<QList<QByteArray>> count = query("SELECT count(*) FROM (" + lostRows + ")");
        const int rows = count.isEmpty() ? 0 : count.first().value(0).toInt();
        if (rows > 0)
            missing.append(QStringLiteral("%1 row(s) of %2").arg(rows).arg(QString::fromUtf8(registry)));
    }
    return missing;
}

QList<QList<QByteArray>> GdalSqliteTableCopy::query(const QByteArray& sql)
{
    CPLErrorReset();
    OGRLayer* result = m_target.ExecuteSQL(sql.constData(), nullptr, nullptr);
    struct Release {
        GDALDataset& dataset;
        OGRLayer* layer;
        ~Release()
        {
            if (layer != nullptr)
                dataset.ReleaseResultSet(layer);
        }
    } release{m_target, result};
    QList<QList<QByteArray>> rows;
    for (OgrFeaturePtr feature(result != nullptr ? result->GetNextFeature() : nullptr); feature;
         feature.reset(result->GetNextFeature())) {
        QList<QByteArray> row;
        for (int i = 0; i < feature->GetFieldCount(); ++i)
            row.append(feature->IsFieldSetAndNotNull(i) ? QByteArray(feature->GetFieldAsString(i)) : QByteArray());
        rows.append(row);
    }
    // A statement may fail while it is prepared or while its rows are read.
    if (CPLGetLastErrorType() == CE_Failure || CPLGetLastErrorType() == CE_Fatal)
        throwRuntimeError(QStringLiteral("GDAL failed to write edited vector dataset: %1 (%2)")
                              .arg(m_targetPath, QString::fromUtf8(CPLGetLastErrorMsg())));
    return rows;
}

void GdalSqliteTableCopy::execute(const QByteArray& sql)
{
    query(sql);
}

QList<QByteArray> GdalSqliteTableCopy::spatialIndexPrefixes()
{
    // The geometry columns the source registers (GeoPackage, then SQLite and
    // SpatiaLite); a registry this cannot read names none.
    const QList<QPair<QByteArray, QByteArray>> registries = {
        {"gpkg_geometry_columns", "table_name, column_name"},
        {"geometry_columns", "f_table_name, f_geometry_column"}};
    QList<QByteArray> prefixes;
    for (const auto& [registry, columns] : registries) {
        if (!hasTable(SourceSchema, registry))
            continue;
        QList<QList<QByteArray>> rows;
        CPLPushErrorHandler(CPLQuietErrorHandler);
        try {
            rows = query("SELECT " + columns + " FROM " + SourceSchema + "." + registry);
        } catch (const std::runtime_error&) {
            rows.clear();
        }
        CPLPopErrorHandler();
        CPLErrorReset();
        for (const QList<QByteArray>& row : rows) {
            const QByteArray tableAndColumn = row.value(0) + '_' + row.value(1);
            prefixes << "rtree_" + tableAndColumn << "idx_" + tableAndColumn;
        }
    }
    return prefixes;
}

bool GdalSqliteTableCopy::hasTable(const QByteArray& schema, const QByteArray& table)
{
    const QList<QList<QByteArray>> rows =
        query("SELECT count(*) FROM " + schema + ".sqlite_master WHERE type = 'table' AND name = " + literal(table));
    return !rows.isEmpty() && rows.first().value(0) != "0";
}

} // namespace Vantrel::Formats::Common::Gdal
