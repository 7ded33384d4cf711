#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QDir>
#include <QTemporaryDir>
#include <QVariant>

#include <ogr_core.h>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

namespace Vantrel::Formats::Tests {

// A test with its own temporary folder.
class TemporaryFolderTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return QDir(m_dir.path()).filePath(name); }
    QTemporaryDir m_dir;
};

struct FixtureField {
    QString name;
    OGRFieldType type = OFTString;
};

struct FixtureFeature {
    QString wkt; // empty: no geometry
    QList<QVariant> values; // one per field; invalid leaves the field unset
    GIntBig fid = OGRNullFID; // kept as given, as ogr2ogr -preserve_fid does; OGRNullFID: the driver's own
};

struct FixtureLayer {
    QString name;
    OGRwkbGeometryType geometryType = wkbUnknown;
    int epsg = 0; // 0: no spatial reference
    QList<FixtureField> fields;
    QList<FixtureFeature> features;
    QStringList layerOptions;
};

// Writes the layers with GDAL's API; false (with a GTest failure message) on error.
bool createDataset(const QString& path, const QString& driverName, const QList<FixtureLayer>& layers);

bool writeTextFile(const QString& path, const QByteArray& content);

// Five records, two of which GDAL reads without a usable geometry: a CSV
// whose lon/lat hold "abc" and "x" on rows 2 and 4, and a KML whose second
// placemark has the coordinates "east,north" and whose fourth is a line of
// one vertex. Both keep points (1 1), (3 3) and (5 5), or a line from (1 1).
bool writeCsvWithUnreadableCoordinates(const QString& path);
bool writeKmlWithoutUsableGeometries(const QString& path);

// An ASCII DXF of one block (a line and `texts` texts) inserted `inserts`
// times, 100 inserts to a row. GDAL reads each insert as one feature of the
// block's line and one per text: (texts + 1) * inserts features, far more
// than the file's few bytes per insert suggest.
bool writeBlockInsertDxf(const QString& path, int inserts, int texts);

// A GeoPackage table "points" of `count` points in EPSG:4326 with a field
// "id" (0 ..), in one transaction: point i at ((i % 100) / 10, (i / 100) / 10)
// unless `wkt` names other coordinates for it ("POINT (1e999 1)" is one at
// infinity). False (with a GTest failure message) on error.
bool writePointGeoPackage(const QString& path, int count, const QMap<int, QString>& wkt = {});

// Overwrites the second and third child pages of `table`'s B-tree (leaf
// pages for a table of a few thousand small rows) with garbage, as a damaged
// disk would: OGR then reads the rows of the first page and fails with
// "database disk image is malformed". False when the file has no such pages.
bool damageGeoPackageTable(const QString& path, const QString& table);

// Cuts the geometry blob of every `every`-th row of `table` (FID a multiple
// of it) behind its 8-byte header, as a writer stopped mid-row would: OGR
// reads those rows with "Unable to read geometry". Returns the rows cut,
// -1 (with a GTest failure message) on error.
int cutGeoPackageBlobs(const QString& path, const QString& table, int every);

// A point layer "points" (EPSG:4326, one string field "name") of features
// with the given FIDs: feature i lies at (i % 40, i / 40) tenths of a degree
// and is named "f" and its FID.
FixtureLayer numberedPoints(const QList<GIntBig>& fids);
// FID sets a record id (an int) cannot hold, 1,000 FIDs each: -5, 0,
// 2^31 - 1, 2^31 and 2^63 - 1 among 1..995; and 10,000,000,001 on, as
// OpenStreetMap ids are.
struct WideFids {
    const char* name;
    QList<GIntBig> fids;
};
QList<WideFids> wideFidSets();
// Runs `statements` (SQLite) on the GeoPackage at `path`, then registers
// `table` (a table or view they made, of points in EPSG:4326 in the column
// "geom") as a feature layer. False (with a GTest failure message) on error.
bool addPointFeatureTable(const QString& path, const QString& table, const QStringList& statements);
// Views over the "points" table of numberedPoints, each keyed as OGR finds
// it: by the FID, by no column ("SELECT geom, name"), by a REAL or a TEXT
// "fid", by a key that repeats ("fid / 10", and "fid % 5" as the first
// column), by a "fid" that is NULL where the FID ends in 0, which OGR reads
// as FID 0, and by the FID past 2^31 ("fid + 10000000000").
struct PointView {
    const char* name;
    const char* columns; // what the view selects from "points"
    bool fidKeyed; // OGR's FIDs are the table's own, one per row
};
QList<PointView> pointViews();
// Adds pointViews to the GeoPackage at `path` (by addPointFeatureTable).
bool addPointViews(const QString& path);
// The index of the layer `name` of the dataset at `path`; -1 when it has none.
int layerIndexOf(const QString& path, const QByteArray& name);

// Text beyond Latin-1, which a shapefile written without care would lose.
QString utf8Text();

// The message of the std::runtime_error that `action` throws, or "<no error>".
QString errorOf(const std::function<void()>& action);

// QStringList from UTF-8 literals.
QStringList strings(std::initializer_list<const char*> values);

// A dataset read back with OGR: per feature of layer 0, the geometry as ISO
// WKT (empty when none) and the fields as GetFieldAsString ("<null>" when
// unset or null).
struct ReadBackFeature {
    QString wkt;
    QList<QPair<QString, QString>> fields;
    QString field(const QString& name) const;
};

struct ReadBackLayer {
    bool ok = false;
    QString geometryType;
    QString srsAuthorityCode; // "EPSG:32633" or empty
    QList<QPair<QString, QString>> fieldTypes;
    QList<ReadBackFeature> features;
};

ReadBackLayer readBack(const QString& path);

// Topological equality of two WKT geometries (ring order and orientation aside).
bool sameGeometry(const QString& actualWkt, const QString& expectedWkt);

} // namespace Vantrel::Formats::Tests
