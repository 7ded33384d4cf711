#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "viewer/data/GisFeatureGeometry.h"

#include <QList>
#include <QtGlobal>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

class GDALDataset;
class OGRLayer;
struct sqlite3_stmt;

namespace Vantrel::Viewer::FeatureSources {

// Geometries of a GeoPackage table's FID range, stepped through one statement
// on the dataset's own SQLite connection and decoded without OGR. Through OGR
// every record cost a feature and a geometry built and destroyed, about a
// quarter of reading a point. Only plain 2D blobs of points, lines, polygons
// and their multi forms are read here; anything else (other or extended
// types, Z or M, empty or NULL geometries, damaged blobs, missing rows) is
// refused, for OGR to read as before. Lives on the thread that owns the
// dataset, and no longer than it.
class GeoPackageGeometryRun {
public:
    // Null unless `layer` is a plain table of `dataset` whose geometries a
    // run can read.
    static std::unique_ptr<GeoPackageGeometryRun> open(GDALDataset* dataset, OGRLayer* layer, qint64 firstFid,
                                                       qint64 lastFid);
    // Every FID of `layer`'s table in the order of an unfiltered OGR read,
    // stopping after `maximumIds` + 1; false, with `ids` untouched, where
    // only OGR can tell (not a plain table, an attribute filter, an index
    // SQLite could walk instead, a failed step, a FID an int cannot hold).
    // Without a feature per row it takes a fraction of OGR's time.
    static bool readAllFids(GDALDataset* dataset, OGRLayer* layer, qsizetype maximumIds, QList<int>& ids);
    // The least and the greatest FID of `layer`'s table, read from its key
    // alone; false where only OGR can tell (not a plain table of an SQLite
    // file) and for an empty table.
    static bool readFidBounds(GDALDataset* dataset, OGRLayer* layer, qint64& first, qint64& last);
    // Whether `layer` is a plain table of an SQLite file whose key column
    // holds a value other than an integer (a table without rowid takes
    // text there), which OGR reads as FID 0.
    static bool keyHoldsOtherThanIntegers(GDALDataset* dataset, OGRLayer* layer);
    // Whether the column OGR takes `layer`'s FIDs from (a table's or a
    // view's) now holds a value other than an integer, which OGR reads as
    // FID 0 and a view over a table's R-tree loses from every window.
    static bool keysHoldOtherThanIntegers(GDALDataset* dataset, OGRLayer* layer);
    // SQLite's data version of the connection `layer` is read on: it moves
    // when another connection commits a change. False where there is none.
    static bool dataVersion(GDALDataset* dataset, OGRLayer* layer, qint64& version);
    // What one pass over the column OGR takes `layer`'s FIDs from finds, read
    // on the dataset's own SQLite connection without a feature per row.
    class FidScan {
    public:
        // Without `keepFids`, only keys in ascending order are counted whole:
        // others leave finish() unable to count repeats (see unordered()).
        explicit FidScan(bool keepFids = true)
            : m_keepFids(keepFids)
        {
        }
        // One row's key: whether it holds an integer, and which.
        void add(bool integer, qint64 fid);
        // Counts the repeats once every row is added.
        void finish();
        // Whether keys came out of order while none were kept: the repeats
        // are then unknown, for a scan that keeps them to count.
        bool unordered() const { return !m_keepFids && !m_ascending; }
        // A FID below 0 or past 2147483647; alone set when `cancelled` stopped the pass.
        bool outsideRecordIds = false;
        // Rows whose column holds no integer (NULL, text, a real): OGR gives
        // them a FID that fetches another row or none.
        qint64 rowsWithoutFid = 0;
        // Rows whose FID an earlier row holds already: a fetch by it finds that row.
        qint64 repeatedFids = 0;
        // Rows read; where the pass stopped early, fewer than the layer holds.
        qint64 rows = 0;
        // Whether a row's key is the integer 0, the FID OGR also gives a row
        // whose key holds no integer.
        bool zeroFid = false;
        // Whether the pass stopped before the last row (see scanFids).
        bool stoppedEarly = false;
        // Whether OGR's FIDs find every row again, one each (of the rows read).
        bool fidsFindRows() const { return rowsWithoutFid == 0 && repeatedFids == 0; }

    private:
        // Views mostly give their keys in ascending order, which holds no
        // repeat: only other orders are sorted to find them.
        std::vector<qint64> m_fids;
        qint64 m_lastFid = 0;
        bool m_keepFids = true;
        bool m_ascending = true;
    };
    // Nothing where OGR's own read must tell: not a table or view of an
    // SQLite file, no FID column, a failed statement. The pass stops early,
    // its counts short, once the caller knows enough to number the rows
    // itself: at a row without a FID, or once it has seen a FID outside
    // record ids and read more than `rowsBeforeStop` rows (a later pass
    // over the rows can finish the count).
    static std::optional<FidScan> scanFids(GDALDataset* dataset, OGRLayer* layer,
                                           const std::function<bool()>& cancelled,
                                           qint64 rowsBeforeStop = std::numeric_limits<qint64>::max());
    // Whether `layer` is a table or view of an SQLite file that OGR takes
    // no FIDs from a column for (a view without an integer key): OGR then
    // numbers the rows of each read, a filtered read included, from 0.
    static bool numbersRowsItself(GDALDataset* dataset, OGRLayer* layer);
    // Whether `layer` is a view of an SQLite file, whose fetch of one row by
    // its key may run the whole view (a UNION does).
    static bool isView(GDALDataset* dataset, OGRLayer* layer);
    // A row of readBoxes: its FID (OGR's null FID where OGR numbers the rows
    // or the key holds no integer), the OGR type of its geometry and its
    // box, both left empty for a row without one. False stops the pass.
    using BoxRow = std::function<bool(qint64 fid, int ogrType, const Core::Shapes::GisExtent& box)>;
    // One pass over the key and the geometry blobs of `layer`, a table or
    // view of an SQLite file, in the order of an unfiltered OGR read: each
    // row's box comes from its blob's header, or a point's own coordinates,
    // without a feature or a geometry built. False, after any number of
    // rows, where OGR must read them instead (a blob with z, m, an empty or
    // another kind of geometry; a failed step) or `row` stopped the pass.
    static bool readBoxes(GDALDataset* dataset, OGRLayer* layer, const BoxRow& row);
    ~GeoPackageGeometryRun();
    GeoPackageGeometryRun(const GeoPackageGeometryRun&) = delete;
    GeoPackageGeometryRun& operator=(const GeoPackageGeometryRun&) = delete;

    // The geometry of `fid` (ascending from call to call) as OGR's feature
    // would give it; false, with `out` in an unspecified state, when the
    // record is left to OGR.
    bool read(qint64 fid, GisFeatureGeometry& out);

private:
    GeoPackageGeometryRun(sqlite3_stmt* statement, bool pointLayer)
        : m_statement(statement)
        , m_pointLayer(pointLayer)
    {
    }

    sqlite3_stmt* m_statement;
    bool m_pointLayer; // the layer's type is a plain point
    qint64 m_rowFid = -1; // the FID of the row the statement stands on
    bool m_ended = false;
};

} // namespace Vantrel::Viewer::FeatureSources
