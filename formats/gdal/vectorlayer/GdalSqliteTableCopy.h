#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class GDALDataset;

// Library-internal: tables without geometry copied between two SQLite
// databases (GeoPackage, SQLite) as SQLite holds them. GDAL's layer model
// would give a table without an integer key a key column of its own
// ("fid") and rebuild the other tables' columns in its own order and
// constraints; SQL keeps the table's statement, columns, rows (rowids
// included), indexes and triggers.
namespace Vantrel::Formats::Common::Gdal {

class GdalSqliteTableCopy {
public:
    // Attaches `sourceDatabase` to the connection of `target` (the dataset
    // at `targetPath`). Inactive when that is not possible; nothing is
    // reported then.
    GdalSqliteTableCopy(GDALDataset& target, const QString& targetPath, const QString& sourceDatabase);
    ~GdalSqliteTableCopy();
    GdalSqliteTableCopy(const GdalSqliteTableCopy&) = delete;
    GdalSqliteTableCopy& operator=(const GdalSqliteTableCopy&) = delete;

    bool isActive() const { return m_attached; }

    // True when `table` is a plain table of the source (not a view or a
    // virtual table).
    bool copiesTable(const QByteArray& table);

    // Copies `table` with its registration in the GeoPackage tables. Runs no
    // transaction of its own (none may be open while attaching or detaching).
    // Throws std::runtime_error naming the target, as every query here does.
    void copy(const QByteArray& table);

    // What the source holds that the target lacks: its tables and views
    // (other than the formats' own bookkeeping) by name, and rows of the
    // GeoPackage metadata, data column and extension tables, as "N rows of
    // <table>". Empty when nothing is missing or nothing is attached.
    QStringList missingFromTarget();

    // Must run outside a transaction; the destructor does it otherwise.
    void detach();

private:
    QList<QList<QByteArray>> query(const QByteArray& sql);
    void execute(const QByteArray& sql);
    bool hasTable(const QByteArray& schema, const QByteArray& table);
    // "rtree_<table>_<column>" and "idx_<table>_<column>" of each geometry
    // column the source registers: the names of its spatial index tables.
    QList<QByteArray> spatialIndexPrefixes();

    GDALDataset& m_target;
    QString m_targetPath;
    bool m_attached = false;
};

} // namespace Vantrel::Formats::Common::Gdal
