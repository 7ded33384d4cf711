#pragma once

#include "viewer/data/SpatialIndexPreparationState.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace Vantrel::Viewer::FeatureSources::Tests {

// The diagnostic log of the test run goes to a temporary file (set up by a
// global test environment); this reads the lines written after a mark.
class LogCapture {
public:
    LogCapture();
    QStringList newLines() const;
    // Lines of one channel and event; the channel and event columns are exact.
    QStringList events(const QString& channel, const QString& event) const;

private:
    qint64 m_offset = 0;
};

// Records what a source reports through its callbacks.
struct CallbackLog {
    std::function<void(int)> progress();
    std::function<void(SpatialIndexPreparationState)> states();
    QList<int> progressValues;
    QList<SpatialIndexPreparationState> stateValues;
};

// One change of an index cache under a reader that runs in a child test:
// the cache cut or zeroed in place, while the reader runs or while it is
// stopped past a shortened lease-break time. `ready` is the reader's first
// word, `answer` its word after the change and how it ended ("...; exited 0").
struct CacheChangeReplay {
    std::string name;
    bool stopped = false;
    std::string ready;
    std::string answer;
};
// The four changes, one after another, the cache put back before each; a
// machine where the lease-break time cannot be set leaves the stopped ones
// out (and says so). `environment` is one "NAME=value" for the child.
std::vector<CacheChangeReplay> replayCacheChanges(const QString& cache, const std::string& disabledTest,
                                                  const std::string& environment);

// Fixtures written with GDAL.
bool writePolygonShapefile(const QString& path, int columns, int rows);
bool writeGpxWaypoints(const QString& path);
bool writePng(const QString& path);
// An SQLite database holding only its metadata tables.
bool writeLayerlessDatabase(const QString& path);
// "points.csv" in `folder`: `count` points on a grid of 0.01 units, 50 to a
// row, from (x, y); and "points.vrt" (WGS 84) over it, written only when
// missing, so that a second call rewrites the CSV alone. The VRT's path, or
// an empty string on failure.
QString writePointsVrt(const QString& folder, int count, double x, double y);

// Cuts the .shp of a Shapefile of `records` equal records in the middle of
// record `kept` + 1, as a copy stopped short would: GDAL still counts
// `records` from the .shx, and fails to read every record from there on.
bool cutShapefileMidRecord(const QString& shp, int records, int kept);

// What GDAL reads of every layer of a damaged file: the features with a
// geometry, and its first failure's text (empty when none).
struct GdalReadOutcome {
    int withGeometry = 0;
    QString firstError;
};
GdalReadOutcome readWithGdal(const QString& path);

// GDAL's feature count of a layer without a forced scan (-1: unknown, or no layer).
long long unforcedFeatureCount(const QString& path, int layer);

// How many datasets GDAL holds open for the path right now.
int openDatasetCount(const QString& path);

// Layer count when GDAL opens the path as a vector dataset, -1 when it cannot.
int vectorLayerCount(const QString& path);

} // namespace Vantrel::Viewer::FeatureSources::Tests
