#pragma once

#include <QString>
#include <QTemporaryDir>

namespace Vantrel::Analysis::Testing {

// GeoParquet files written by DuckDB itself into a temporary folder.
class DuckFixtures {
public:
    // 600 rows: id, name (every 7th NULL), value (every 11th NULL), day DATE, stamp TIMESTAMP,
    // flag BOOLEAN, tags (a list), geometry (points on a 30 × 20 grid, every 13th NULL).
    static constexpr int RowCount = 600;

    DuckFixtures();

    QString plain() const { return path(QStringLiteral("plain.parquet")); }
    // The same rows with a GeoParquet 1.1 bbox covering column "bbox".
    QString covered() const { return path(QStringLiteral("covered.parquet")); }
    // Rows with a column named a"b, in a file whose name holds a quote.
    QString quoted() const { return path(QStringLiteral("it's.parquet")); }
    // Rows of polygons and lines (no covering), for the envelope function.
    QString shapes() const { return path(QStringLiteral("shapes.parquet")); }
    // No row at all.
    QString empty() const { return path(QStringLiteral("empty.parquet")); }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // x and y of the point of a row.
    static double xOf(int id) { return id % 30; }
    static double yOf(int id) { return id / 30; }
    static bool hasGeometry(int id) { return id % 13 != 0; }

private:
    QTemporaryDir m_dir;
};

} // namespace Vantrel::Analysis::Testing
