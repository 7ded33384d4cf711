#pragma once

#include "core/foundation/shapes/GisExtent.h"

#include <QString>
#include <QtGlobal>

// Library-internal: what a feature source writes to the diagnostic log, and
// the OpenStreetMap source's own TSV file.
namespace Vantrel::Viewer::FeatureSources::Diagnostics {

QString boolText(bool value);
// Tabs, line feeds and carriage returns become spaces.
QString sanitizeDiagnosticField(QString text);
// "empty", or the extent's text form.
QString extentText(const Core::Shapes::GisExtent& extent);

// An event of a GPX, OpenStreetMap or GTFS source (nothing for other
// sources), written as a warning so that it shows at any verbosity.
// OpenStreetMap events also go to "osm_source_diag.tsv".
void writeSourceDiagnostic(const QString& path, const QString& event, const QString& details, qint64 elapsedMs);
// Whether `writeSourceDiagnostic` writes anything for `path`: callers on hot
// paths skip formatting the details otherwise.
bool writesSourceDiagnostics(const QString& path);

// A read that GDAL failed (a damaged file, say), as a warning on the
// "vector.source.read" channel: it shows at any verbosity.
void writeReadFailure(const QString& path, const QString& message);

// "osm_source_diag.tsv" in the application's folder, else the current one.
QString osmSourceDiagnosticFilePath();
// Appends one event line, and the header first when the file is empty.
void appendOsmSourceDiagnostic(const QString& filePath, const QString& event, qint64 elapsedMs,
                               const QString& sourcePath, const QString& details);

// Verbose-only records.
void writeOpenPhaseRecord(const QString& phase, const QString& status, const QString& path, qint64 elapsedMs,
                          bool usesLocator, bool cacheLocatorGeometry, bool useSpatialIndex,
                          bool loadedPersistentIndex, quint64 locatorCount, qint32 featureCount, qint32 shapeType);
void writeLocatorBuildRecord(const QString& status, const QString& path, qint64 elapsedMs, bool cacheGeometry,
                             qint64 expectedFeatures, qint64 processedFeatures, qint64 locatorCount,
                             qint64 cachedGeometryCount, qint32 shapeType);
void writeIndexLifecycleRecord(const QString& action, const QString& status, const QString& path,
                               quint32 indexType, qint64 elapsedMs, qint64 locatorCount, qint64 shapeCount,
                               qint64 bytes, const QString& error);

} // namespace Vantrel::Viewer::FeatureSources::Diagnostics
