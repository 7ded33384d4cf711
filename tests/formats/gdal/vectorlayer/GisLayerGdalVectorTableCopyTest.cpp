// Copies of a GeoPackage (save-as, and a commit that has to copy) keep every
// table as it was: names, columns, rows, key sequences, indexes.
#include "tests/formats/gdal/vectorlayer/GdalVectorLayerFixtures.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>

#include <stdexcept>
#include <string>

namespace Vantrel::Formats::Tests {
namespace {

// Runs a script with the system's Python and its sqlite3 module; stdout, or
// "<failed: ...>" so a broken helper never compares equal.
QByteArray runPython(const char* script, const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), QString::fromUtf8(script)} + arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return "<failed: " + process.readAllStandardError() + ">";
    return process.readAllStandardOutput();
}

// Runs SQL statements on a SQLite file through Python's sqlite3 module, as
// another program would write them.
bool runSqlScript(const QString& file, const char* sql)
{
    static const char* script =
        "import sqlite3, sys\n"
        "db = sqlite3.connect(sys.argv[1])\n"
        "db.executescript(sys.argv[2])\n"
        "db.commit()\n"
        "print('ok')\n";
    const QByteArray output = runPython(script, {file, QString::fromUtf8(sql)});
    EXPECT_EQ(output, "ok\n") << output.toStdString();
    return output == "ok\n";
}

// Beside a GDAL point layer "pts": "notes", keyed by an AUTOINCREMENT column
// in the middle of its columns (a deleted last key, so the sequence runs
// ahead of the rows), with NOT NULL and DEFAULT; "plain", without an integer
// key (rowids 1, 5, 6), with a blob column and an index; a table whose
// name and column hold quotes. All are registered as attribute tables, as
// another program would add them.
bool createMixedGeoPackage(const QString& file)
{
    if (!createDataset(file, QStringLiteral("GPKG"), {pointLayer(QStringLiteral("pts"), 3)}))
        return false;
    return runSqlScript(file,
                        "CREATE TABLE notes(body TEXT NOT NULL, note_id INTEGER PRIMARY KEY AUTOINCREMENT, score REAL DEFAULT 1.5);\n"
                        "INSERT INTO notes(note_id, body, score) VALUES (3, 'x', 2.0), (7, 'y', NULL), (9, 'gone', 1);\n"
                        "DELETE FROM notes WHERE note_id = 9;\n"
                        "CREATE TABLE plain(label TEXT, amount INTEGER, ratio REAL, raw BLOB);\n"
                        "INSERT INTO plain(rowid, label, amount, ratio, raw) VALUES\n"
                        "  (1, 'p', 1, 0.5, x'00ff'), (5, 'q', NULL, 2.5, NULL), (6, NULL, 3, NULL, x'');\n"
                        "CREATE INDEX plain_label ON plain(label);\n"
                        "CREATE TABLE \"it's \"\"odd\"\"\" (\"a \"\"b\" TEXT, c INTEGER);\n"
                        "INSERT INTO \"it's \"\"odd\"\"\" VALUES ('v', 4);\n"
                        "INSERT INTO gpkg_contents(table_name, data_type, identifier) VALUES ('notes', 'attributes', 'notes'),\n"
                        "  ('plain', 'attributes', 'plain'), ('it''s \"odd\"', 'attributes', 'odd');\n");
}

// Per table, as SQLite holds it: columns (PRAGMA table_info), rows with
// their rowids, its schema entries, its GeoPackage registration and its key
// sequence.
std::string tableDump(const QString& file, const QStringList& tables)
{
    static const char* script =
        "import sqlite3, sys\n"
        "db = sqlite3.connect(sys.argv[1])\n"
        "for t in sys.argv[2:]:\n"
        "    print('table', t)\n"
        "    print(db.execute('SELECT * FROM pragma_table_info(?)', (t,)).fetchall())\n"
        "    print(db.execute('SELECT rowid, * FROM \"%s\" ORDER BY rowid' % t.replace('\"', '\"\"')).fetchall())\n"
        "    print(sorted(db.execute('SELECT type, name, sql FROM sqlite_master'\n"
        "                            ' WHERE tbl_name = ? AND sql IS NOT NULL', (t,)).fetchall()))\n"
        "    print(db.execute('SELECT table_name, data_type, identifier, description, srs_id'\n"
        "                     ' FROM gpkg_contents WHERE table_name = ?', (t,)).fetchall())\n"
        "    print(db.execute('SELECT seq FROM sqlite_sequence WHERE name = ?', (t,)).fetchall())\n";
    return runPython(script, QStringList{file} + tables).toStdString();
}

std::string gdalLayers(const QString& file)
{
    return layerSummaries(file).join(QLatin1Char(' ')).toStdString();
}

// The columns of a one-table dump.
std::string secondLine(const std::string& dump)
{
    return QByteArray::fromStdString(dump).split('\n').value(1).toStdString();
}

ino_t inodeOf(const QString& file)
{
    struct stat info {};
    return ::stat(file.toUtf8().constData(), &info) == 0 ? info.st_ino : 0;
}

const QStringList AttributeTables = {QStringLiteral("notes"), QStringLiteral("plain"), QStringLiteral("it's \"odd\"")};
const QStringList EveryTable = QStringList{QStringLiteral("pts")} + AttributeTables;

class GisLayerGdalVectorTableCopyTest : public TemporaryFolderTest {
protected:
    void SetUp() override
    {
        m_source = path(QStringLiteral("mixed.gpkg"));
        ASSERT_TRUE(createMixedGeoPackage(m_source));
        m_layers = gdalLayers(m_source);
        ASSERT_EQ(m_layers, "pts/fid/2 notes/note_id/2 plain//4 it's \"odd\"//2");
        m_dump = tableDump(m_source, EveryTable);
        ASSERT_EQ(m_dump.find("<failed"), std::string::npos) << m_dump;
    }

    // Edits a row of "rw", which only a copy can carry: the commit must be
    // refused and change nothing. Returns the reason the same write (save
    // onto the source) gives.
    std::string refusedCopyReason();

    QString m_source;
    std::string m_layers;
    std::string m_dump;
};

TEST_F(GisLayerGdalVectorTableCopyTest, SaveAsKeepsEveryTableAndLeavesTheSourceAsItWas)
{
    // Programs that edit GeoPackages often leave them in WAL mode; reading
    // one must leave no log files behind either.
    for (const char* journalMode : {"delete", "wal"}) {
        SCOPED_TRACE(journalMode);
        ASSERT_EQ(runPython("import sqlite3, sys\n"
                            "db = sqlite3.connect(sys.argv[1])\n"
                            "print(db.execute('PRAGMA journal_mode=' + sys.argv[2]).fetchone()[0])\n"
                            "db.close()\n",
                            {m_source, QString::fromLatin1(journalMode)}),
                  QByteArray(journalMode) + '\n');
        const auto before = folderSnapshot(m_dir.path());
        TestGdalLayer layer(m_source, QStringLiteral("GPKG"), {QStringLiteral(".gpkg")}, QStringLiteral("geopackage"));
        layer.open();
        const QString copy = path(QStringLiteral("copy.gpkg"));
        layer.saveAs(copy);

        EXPECT_EQ(gdalLayers(copy), m_layers);
        EXPECT_EQ(tableDump(copy, EveryTable), m_dump);
        ASSERT_TRUE(QFile::remove(copy));
        EXPECT_EQ(folderSnapshot(m_dir.path()), before);
    }
}

TEST_F(GisLayerGdalVectorTableCopyTest, SaveAsWithEditsKeepsTheOtherTablesAsTheyWere)
{
    TestGdalLayer layer(m_source, QStringLiteral("GPKG"), {QStringLiteral(".gpkg")}, QStringLiteral("geopackage"));
    layer.open();
    ASSERT_TRUE(layer.beginEdit());
    ASSERT_TRUE(layer.deleteProviderFeatureEdit(1));
    ASSERT_TRUE(layer.setProviderFeatureAttributesEdit(2, {{QStringLiteral("name"), QStringLiteral("renamed")}}));
    const QString copy = path(QStringLiteral("copy.gpkg"));
    layer.saveAs(copy);

    EXPECT_EQ(gdalLayers(copy), m_layers);
    EXPECT_EQ(tableDump(copy, AttributeTables), tableDump(m_source, AttributeTables));
    const ReadBackLayer back = readBack(copy);
    ASSERT_EQ(back.features.size(), 2);
    EXPECT_EQ(back.features.at(0).field(QStringLiteral("name")), QStringLiteral("renamed"));
    EXPECT_EQ(back.features.at(1).field(QStringLiteral("name")), QStringLiteral("pts-2"));
}

// A point table without an integer key ("rw", rowids 1 and 2), registered
// as a features table: GDAL lists it but cannot update it in place.
bool addRowidPointTable(const QString& file)
{
    return runSqlScript(file,
                        "CREATE TABLE rw(geom POINT, name TEXT);\n"
                        "INSERT INTO rw(rowid, geom, name) SELECT fid, geom, 'rw-' || fid FROM pts WHERE fid <= 2;\n"
                        "INSERT INTO gpkg_contents(table_name, data_type, identifier, srs_id)\n"
                        "  SELECT 'rw', 'features', 'rw', srs_id FROM gpkg_contents WHERE table_name = 'pts';\n"
                        "INSERT INTO gpkg_geometry_columns(table_name, column_name, geometry_type_name, srs_id, z, m)\n"
                        "  SELECT 'rw', 'geom', 'POINT', srs_id, 0, 0 FROM gpkg_geometry_columns WHERE table_name = 'pts';\n");
}

// What GDAL does not list as layers: an unregistered table, and metadata
// and data column rows.
bool addUnlistedContent(const QString& file)
{
    return runSqlScript(file,
                        "CREATE TABLE extra(k INTEGER, v TEXT);\n"
                        "INSERT INTO extra VALUES (1, 'kept');\n"
                        "CREATE TABLE idx_customers(id INTEGER PRIMARY KEY, name TEXT);\n"
                        "INSERT INTO idx_customers VALUES (1, 'Ada');\n"
                        "CREATE TABLE rtree_notes(k INTEGER);\n"
                        "CREATE TABLE gpkg_myextension(k INTEGER);\n"
                        "CREATE TABLE IF NOT EXISTS gpkg_metadata(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,\n"
                        "  md_scope TEXT NOT NULL DEFAULT 'dataset', md_standard_uri TEXT NOT NULL,\n"
                        "  mime_type TEXT NOT NULL DEFAULT 'text/xml', metadata TEXT NOT NULL DEFAULT '');\n"
                        "CREATE TABLE IF NOT EXISTS gpkg_metadata_reference(reference_scope TEXT NOT NULL,\n"
                        "  table_name TEXT, column_name TEXT, row_id_value INTEGER,\n"
                        "  timestamp DATETIME NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),\n"
                        "  md_file_id INTEGER NOT NULL, md_parent_id INTEGER);\n"
                        "INSERT INTO gpkg_metadata(md_scope, md_standard_uri, mime_type, metadata)\n"
                        "  VALUES ('dataset', 'http://example.org/md', 'text/plain', 'survey of 2026');\n"
                        "INSERT INTO gpkg_metadata_reference(reference_scope, table_name, md_file_id)\n"
                        "  VALUES ('table', 'pts', last_insert_rowid());\n"
                        "CREATE TABLE IF NOT EXISTS gpkg_data_columns(table_name TEXT NOT NULL, column_name TEXT NOT NULL,\n"
                        "  name TEXT, title TEXT, description TEXT, mime_type TEXT, constraint_name TEXT);\n"
                        "INSERT INTO gpkg_data_columns(table_name, column_name, title) VALUES ('pts', 'name', 'Station name');\n");
}

bool openForEdit(TestGdalLayer& layer)
{
    layer.open();
    return layer.beginEdit();
}

// The unregistered table and the metadata rows.
std::string unlistedDump(const QString& file)
{
    static const char* script =
        "import sqlite3, sys\n"
        "db = sqlite3.connect(sys.argv[1])\n"
        "for t in ('extra', 'idx_customers', 'gpkg_metadata', 'gpkg_metadata_reference', 'gpkg_data_columns'):\n"
        "    print(t, db.execute('SELECT * FROM ' + t).fetchall())\n";
    return runPython(script, {file}).toStdString();
}

TEST_F(GisLayerGdalVectorTableCopyTest, CommitToOneLayerGoesInPlaceBesideTablesItCannotUpdate)
{
    // Only the edited layer must be updatable in place: "plain" and "rw"
    // (no integer key) are not, and are left alone.
    ASSERT_TRUE(addRowidPointTable(m_source));
    ASSERT_TRUE(addUnlistedContent(m_source));
    TestGdalLayer layer(m_source, QStringLiteral("GPKG"), {QStringLiteral(".gpkg")}, QStringLiteral("geopackage"));
    ASSERT_TRUE(openForEdit(layer));
    ASSERT_TRUE(layer.setProviderFeatureAttributesEdit(3, {{QStringLiteral("name"), QStringLiteral("renamed")}}));
    const QStringList tables = AttributeTables + QStringList{QStringLiteral("rw")};
    const std::string tablesBefore = tableDump(m_source, tables);
    const std::string unlisted = unlistedDump(m_source);
    ASSERT_EQ(unlisted.find("<failed"), std::string::npos) << unlisted;
    const QStringList layers = layerSummaries(m_source);
    const ino_t before = inodeOf(m_source);
    ASSERT_TRUE(layer.commitEdit());
    EXPECT_EQ(inodeOf(m_source), before) << "committed through a copy, not in place";

    EXPECT_EQ(layerSummaries(m_source), layers);
    EXPECT_EQ(tableDump(m_source, tables), tablesBefore);
    EXPECT_EQ(unlistedDump(m_source), unlisted);
    const ReadBackLayer back = readBack(m_source);
    ASSERT_EQ(back.features.size(), 3);
    EXPECT_EQ(back.features.at(2).field(QStringLiteral("name")), QStringLiteral("renamed"));
}

TEST_F(GisLayerGdalVectorTableCopyTest, CommitThroughACopyKeepsEveryTableAsItWas)
{
    // An edit of the point table without an integer key cannot be made in
    // place, so the commit writes a copy and puts it in place.
    ASSERT_TRUE(addRowidPointTable(m_source));
    TestGdalLayer layer(m_source, QStringLiteral("GPKG"), {QStringLiteral(".gpkg")}, QStringLiteral("geopackage"));
    ASSERT_TRUE(openForEdit(layer));
    ASSERT_TRUE(layer.setProviderFeatureAttributesEdit(3, {{QStringLiteral("name"), QStringLiteral("renamed")}}));
    ASSERT_TRUE(layer.setProviderFeatureAttributesEdit(5, {{QStringLiteral("name"), QStringLiteral("rw-edited")}}));
    const std::string attributeTables = tableDump(m_source, AttributeTables);
    const std::string pointColumns = secondLine(tableDump(m_source, {QStringLiteral("pts")}));
    const ino_t before = inodeOf(m_source);
    ASSERT_TRUE(layer.commitEdit());
    ASSERT_NE(inodeOf(m_source), before) << "committed in place, not through a copy";

    // GDAL's layer model gives the copied point table a key column.
    EXPECT_EQ(gdalLayers(m_source), "pts/fid/2 rw/fid/1 notes/note_id/2 plain//4 it's \"odd\"//2");
    EXPECT_EQ(tableDump(m_source, AttributeTables), attributeTables);
    EXPECT_EQ(secondLine(tableDump(m_source, {QStringLiteral("pts")})), pointColumns);
    const ReadBackLayer back = readBack(m_source);
    ASSERT_EQ(back.features.size(), 3);
    EXPECT_EQ(back.features.at(2).field(QStringLiteral("name")), QStringLiteral("renamed"));
    EXPECT_EQ(runPython("import sqlite3, sys\n"
                        "print(sqlite3.connect(sys.argv[1]).execute('SELECT name FROM rw ORDER BY 1').fetchall())\n",
                        {m_source}),
              "[('rw-1',), ('rw-edited',)]\n");
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("mixed.__vantrel_edit_tmp.gpkg"))));
}

std::string GisLayerGdalVectorTableCopyTest::refusedCopyReason()
{
    TestGdalLayer layer(m_source, QStringLiteral("GPKG"), {QStringLiteral(".gpkg")}, QStringLiteral("geopackage"));
    EXPECT_TRUE(openForEdit(layer));
    EXPECT_TRUE(
        layer.setProviderFeatureAttributesEdit(5, {{QStringLiteral("name"), QStringLiteral("rw-edited")}}));
    const auto before = folderSnapshot(m_dir.path());

    EXPECT_FALSE(layer.commitEdit());
    EXPECT_EQ(folderSnapshot(m_dir.path()), before);
    EXPECT_TRUE(layer.isEditing());
    EXPECT_TRUE(layer.hasProviderEditChanges());
    std::string message;
    try {
        layer.saveAs(m_source);
        ADD_FAILURE() << "the copy replaced the source";
    } catch (const std::runtime_error& error) {
        message = error.what();
    }
    EXPECT_EQ(folderSnapshot(m_dir.path()), before);
    return message;
}

TEST_F(GisLayerGdalVectorTableCopyTest, CommitThroughACopyRefusesToDropWhatItCannotCarry)
{
    ASSERT_TRUE(addRowidPointTable(m_source));
    ASSERT_TRUE(addUnlistedContent(m_source));
    const std::string message = refusedCopyReason();
    EXPECT_NE(message.find("the copy would drop table \"extra\""), std::string::npos) << message;
    // Named like spatial index or GeoPackage tables, but the user's own.
    for (const char* table : {"idx_customers", "rtree_notes", "gpkg_myextension"})
        EXPECT_NE(message.find(std::string("table \"") + table + "\""), std::string::npos) << message;
    for (const char* table : {"gpkg_metadata", "gpkg_metadata_reference", "gpkg_data_columns"})
        EXPECT_NE(message.find(std::string("1 row(s) of ") + table), std::string::npos) << message;
}

TEST_F(GisLayerGdalVectorTableCopyTest, CommitThroughACopyRunsNoStatementAppendedToTheSchema)
{
    // SQLite reads only the first statement of a schema entry; the rest of
    // the text must not run when the entry is copied.
    ASSERT_TRUE(addRowidPointTable(m_source));
    ASSERT_EQ(runPython("import sqlite3, sys\n"
                        "db = sqlite3.connect(sys.argv[1])\n"
                        "db.execute('PRAGMA writable_schema = ON')\n"
                        "db.execute(\"UPDATE sqlite_master SET sql = sql || '; DROP TABLE notes'\"\n"
                        "           \" WHERE name = 'plain_label'\")\n"
                        "db.commit()\n"
                        "print(len(sqlite3.connect(sys.argv[1]).execute('SELECT * FROM plain').fetchall()))\n",
                        {m_source}),
              "3\n");
    const std::string message = refusedCopyReason();
    EXPECT_NE(message.find("unexpected schema of plain_label"), std::string::npos) << message;
}

} // namespace
} // namespace Vantrel::Formats::Tests
