// The diagnostic records of a feature-source layer pass, read back from the
// core log: order, key lists and the quiet-mode gates.
#include "DrawTestSupport.h"
#include "FeatureSourceTestSupport.h"
#include "support/viewer/draw/GisViewerDrawTestAccess.h"
#include "RecordingRenderBackend.h"
#include "../render/RenderLogReader.h"

#include "core/foundation/logging/Logger.h"
#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "viewer/data/GdalShapefileFeatureSource.h"
#include "viewer/draw/FeatureSourceLayerDiagnostics.h"
#include "viewer/draw/FeatureSourceLayerPass.h"
#include "viewer/draw/LabelEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace Vantrel::Viewer::Tests {
namespace {

using Access = GisViewerDrawTestAccess;
using Core::Common::Logger;
using Core::Common::LoggingMode;

const QString StepChannel = QStringLiteral("viewer.render.step");

QString labelledSquare(int i)
{
    const double x = (i % 60) * 1.3;
    const double y = (i / 60) * 1.3 + 5;
    return QStringLiteral(R"({"type":"Feature","properties":{"name":"N%1"},"geometry":{"type":"Polygon","coordinates":[[[%2,%3],[%4,%3],[%4,%5],[%2,%5],[%2,%3]]]}})")
        .arg(i)
        .arg(x)
        .arg(y)
        .arg(x + 1)
        .arg(y + 1);
}

// Keys of a detail text: "key=value" parts split by ';' (or ' ' for the
// space-separated records, whose first part is the layer name).
QStringList detailKeys(const QString& detail, QChar separator)
{
    QStringList keys;
    for (const QString& part : detail.split(separator)) {
        const int eq = part.indexOf(QLatin1Char('='));
        if (eq > 0)
            keys.append(part.left(eq));
    }
    return keys;
}

// The detail text of a step record; the log reader splits "k=v;k=v" details
// into fields, which are joined back here.
QString rawDetail(const LogRecord& record)
{
    if (record.keys().contains(QStringLiteral("detail")))
        return record.value("detail");
    QStringList parts;
    for (qsizetype i = 3; i < record.fields.size(); ++i)
        parts.append(record.fields[i].first + QLatin1Char('=') + record.fields[i].second);
    return parts.join(QLatin1Char(';'));
}

QString value(const QString& detail, const QString& key)
{
    for (const QString& part : detail.split(QLatin1Char(';'))) {
        if (part.startsWith(key + QLatin1Char('=')))
            return part.mid(key.size() + 1);
    }
    return QStringLiteral("<missing>");
}

class FeatureSourceLayerDiagnosticsTest : public VerboseLogTest {
protected:
    void SetUp() override
    {
        VerboseLogTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        viewer.resize(160, 160);
    }

    void load(const QStringList& features, const QString& name = QStringLiteral("layer.gpkg"))
    {
        const QString path = writeVector(dir, name, features);
        ASSERT_FALSE(path.isEmpty());
        QString error;
        ASSERT_TRUE(viewer.addLayerFromPath(path, &error)) << error.toStdString();
        viewer.setViewExtent(GisExtent(0, 0, 80, 80));
    }

    // The step records of the last pass (from its "layer.query.start"), in order.
    QList<LogRecord> steps() const
    {
        const QList<LogRecord> all = recordsOf(records(), StepChannel);
        qsizetype start = all.size();
        for (qsizetype i = 0; i < all.size(); ++i) {
            if (all[i].value("step") == QLatin1String("layer.query.start"))
                start = i;
        }
        return all.mid(start);
    }

    QTemporaryDir dir;
    GisViewer viewer;
};

TEST_F(FeatureSourceLayerDiagnosticsTest, VerbosePassWritesEveryRecordInOrderWithItsKeys)
{
    QStringList features;
    for (int i = 0; i < 3000; ++i)
        features.append(labelledSquare(i));
    load(features);
    auto& style = viewer.layerAt(0)->style();
    style.setShowLabels(true);
    style.setLabelField(QStringLiteral("name"));
    const Rendering::RenderContext c = viewer.createRenderContext(viewer.renderGeneration());
    Labeling::LabelEngine engine;
    RecordingRenderBackend backend;
    ASSERT_TRUE(Access::drawFeatureSourceLayer(viewer, backend, c.layers.front(), 0, c, &engine));

    struct Expected {
        const char* step;
        QChar separator;
        QStringList keys;
    };
    const QChar semi = QLatin1Char(';');
    const QChar space = QLatin1Char(' ');
    const QStringList chunkHead = names({"layer", "enabled", "parallelEnabled", "mode", "eligible", "reason",
                                         "attemptedChunks", "completedChunks", "plannedRecords", "chunkTotalMs",
                                         "chunkAvgMs", "chunkMaxMs", "chunkMaxRecords", "polygonBatchVertices",
                                         "polygonBatchMaxVertices", "polygonFlushMs", "polygonFlushMaxMs"});
    const QList<Expected> table = {
        {"layer.query.start", space, {}},
        {"layer.query.end", space,
         names({"source", "queryMode", "indexState", "locator", "indexReady", "records", "providerQueryMs"})},
        {"vector.chunk.plan", semi,
         names({"layer", "enabled", "eligible", "reason", "records", "chunks", "workers", "targetRecords", "ranges",
                "proposedEligible", "proposedReason", "proposedChunks", "proposedWorkers", "proposedRanges", "backend",
                "labels"})},
        {"vector.clip.policy", semi, names({"layer", "backend", "tightClip", "padding", "baseClip", "clip"})},
        {"vector.chunk.execute.end", semi,
         chunkHead
             + names({"polylineBatchFeatures", "polylineBatchParts", "polylineBatchVertices", "polylineBatchDrawMs",
                      "pointBatchFeatures", "pointBatchVertices", "pointBatchDrawMs", "cancelled"})},
        {"label.collect.end", space,
         names({"attempted", "geometryDecoded", "attributesRead", "candidates", "alternatives", "obstacles",
                "obstaclesSkipped", "obstacleLimit", "rejected", "textRejected", "tinyTextRejected", "limitRejected",
                "limit", "maxPlacements", "distributed", "prefetchMs", "collectMs", "attributeMs", "fontMs",
                "placementMs"})},
        {"vector.pipeline_timing.end", semi,
         names({"layer", "providerQueryMs", "recordLookupMs", "geometryReadMs", "screenGeometryMs", "polygonFlushMs",
                "polygonBackendMs", "polygonBackendFillMs", "polygonBackendStrokeMs", "labelPrefetchMs",
                "labelCollectMs", "labelAttributeMs", "labelFontMs", "labelPlacementMs", "records", "candidates",
                "drawn", "labels", "labelLimit", "distributedLabels", "geometryCacheEntries"})},
        {"vector.geometry.cache.end", semi,
         names({"layer", "hits", "misses", "stores", "requests", "hitRate", "entries", "totalCost", "maxCost",
                "budgetUse", "layerElapsedMs"})},
        {"vector.screen_geometry.build.end", semi,
         names({"layer", "mode", "calls", "emptyParts", "inputVertices", "outputVertices", "totalMs", "avgUs", "maxMs",
                "cacheMode", "cacheEnabled", "cacheHits", "cacheMisses", "cacheStores", "cacheRequests",
                "cacheHitRate", "cacheHitVertices", "cacheStoreVertices", "cacheEntries", "cacheTotalCost",
                "cacheMaxCost", "cacheMinPartVertices"})},
        {"vector.polygon_flush.breakdown.end", semi,
         names({"layer", "flushes", "totalMs", "maxMs", "backendFlushes", "backendMs", "backendMaxMs",
                "backendStatsFlushes", "backendReportedMs", "backendDetachMs", "backendFillMs", "backendStrokeMs",
                "backendOtherMs", "backendFillFlushes", "backendStrokeFlushes", "backendFillAntiAliasFlushes",
                "backendStrokeAntiAliasFlushes", "backendSemiTransparentSourceFillFlushes",
                "backendDenseFillAaDisabledFlushes", "backendPathBounds", "backendPathCoverage", "lineFallbackDraws",
                "lineFallbackParts", "lineFallbackVertices", "lineFallbackMs", "lineFallbackMaxMs",
                "pointFallbackDraws", "pointFallbackPoints", "pointFallbackMs", "pointFallbackMaxMs",
                "rectFastPathDraws", "rectFastPathVertices", "rectFastPathMs", "rectFastPathMaxMs",
                "screenClipEnabled", "screenClipParts", "screenClipCulled", "screenClipInputVertices",
                "screenClipOutputVertices", "screenClipMs", "screenClipMaxMs", "denseStrokePolicy",
                "denseStrokeMaxPx", "denseStrokeCandidates", "denseStrokeSkippedParts", "denseStrokeSkippedVertices",
                "denseStrokeKeptParts", "denseStrokeKeptVertices", "gpuDenseFillPolicy", "gpuDenseFillMinArea",
                "gpuDenseFillCulledParts", "gpuDenseFillCulledVertices", "gpuDenseFillBboxCulled", "gpuFillHotPath",
                "gpuFillHotThresholdMs", "gpuFillDominancePct", "polygonBatchParts", "polygonBatchVertices",
                "polygonBatchMaxVertices", "polygonFillAlpha", "cacheMode"})},
        {"vector.detail.guard", semi,
         names({"layer", "backend", "preview", "scale", "mapUnitsPerPixel", "providerMinPx", "screenTol",
                "queryRecords", "candidates", "drawn", "drawnPct", "fullGeometry", "fullGeometryPct",
                "geometryReadCandidates", "providerSimplified", "providerSimplifiedPct", "providerDrawPoints",
                "providerDirectPoints", "bboxSkipped", "bboxAreaCulled", "areaCulled", "queryExtent", "renderExtent",
                "targetRect"})},
        {"layer.render.end", space,
         names({"candidates", "drawn", "skipped", "bboxSkipped", "providerSimplified", "providerDrawPoints",
                "providerPointDedup", "polygonBatches", "polygonBatchParts", "polygonBatchVertices",
                "polygonBatchMaxVertices", "polygonFlushMs", "polygonFlushMaxMs", "areaCulled", "bboxAreaCulled",
                "screenTol", "providerMinPx", "rectFastPath", "rectFastPathMs", "screenClip", "screenClipParts",
                "screenClipMs", "denseStrokePolicy", "denseStrokeSkippedParts", "denseStrokeSkippedVertices",
                "gpuDenseFillPolicy", "gpuDenseFillCulledParts", "gpuDenseFillCulledVertices",
                "gpuDenseFillBboxCulled"})},
    };
    const QList<LogRecord> written = steps();
    ASSERT_EQ(written.size(), table.size());
    for (int i = 0; i < table.size(); ++i) {
        const LogRecord& record = written[i];
        EXPECT_EQ(record.value("step"), QString::fromLatin1(table[i].step)) << i;
        const QString detail = rawDetail(record);
        const QStringList keys = detailKeys(detail, table[i].separator);
        ASSERT_EQ(keys.size(), table[i].keys.size()) << table[i].step;
        for (int k = 0; k < keys.size(); ++k)
            EXPECT_EQ(keys[k], table[i].keys[k]) << table[i].step << " key " << k;
    }
    const QString breakdown = rawDetail(written[9]);
    EXPECT_TRUE(breakdown.endsWith(QStringLiteral(";cacheMode=passive")));
    EXPECT_EQ(value(breakdown, QStringLiteral("denseStrokeMaxPx")), QStringLiteral("9.0"));
    EXPECT_EQ(value(breakdown, QStringLiteral("gpuDenseFillMinArea")), QStringLiteral("0.0"));
    EXPECT_EQ(value(breakdown, QStringLiteral("gpuFillHotThresholdMs")), QStringLiteral("50.0"));
    const QString guard = rawDetail(written[10]);
    EXPECT_EQ(value(guard, QStringLiteral("providerMinPx")), QStringLiteral("1.5"));
    EXPECT_EQ(value(guard, QStringLiteral("screenTol")), QStringLiteral("0.75"));
    const QString timing = rawDetail(written[6]);
    EXPECT_EQ(value(timing, QStringLiteral("records")), QStringLiteral("3000"));
    EXPECT_TRUE(value(timing, QStringLiteral("providerQueryMs")).contains(QRegularExpression(QStringLiteral("^\\d+\\.\\d{3}$"))));
}

TEST_F(FeatureSourceLayerDiagnosticsTest, EmptyPassPlansOneRangeAndCompletes)
{
    // Two corner squares: a middle window lies in the layer's extent but holds no record.
    load({squareFeature(0, 0, 1), squareFeature(79, 79, 1)});
    const Rendering::RenderContext c = viewer.createRenderContext(viewer.renderGeneration());
    Rendering::RenderContext moved = c;
    moved.queryExtent = GisExtent(30, 30, 50, 50);
    moved.extent = GisExtent(30, 30, 50, 50);
    RecordingRenderBackend backend;
    ASSERT_TRUE(Access::drawFeatureSourceLayer(viewer, backend, moved.layers.front(), 0, moved));
    const QList<LogRecord> plan = steps();
    QString planDetail;
    QString executeDetail;
    for (const LogRecord& r : plan) {
        if (r.value("step") == QLatin1String("vector.chunk.plan"))
            planDetail = rawDetail(r);
        if (r.value("step") == QLatin1String("vector.chunk.execute.end"))
            executeDetail = rawDetail(r);
    }
    EXPECT_EQ(value(planDetail, QStringLiteral("reason")), QStringLiteral("below-threshold"));
    EXPECT_EQ(value(planDetail, QStringLiteral("chunks")), QStringLiteral("1"));
    EXPECT_EQ(value(planDetail, QStringLiteral("ranges")), QStringLiteral("0:0"));
    EXPECT_EQ(value(executeDetail, QStringLiteral("attemptedChunks")), QStringLiteral("1"));
    EXPECT_EQ(value(executeDetail, QStringLiteral("cancelled")), QStringLiteral("0"));
    EXPECT_EQ(value(executeDetail, QStringLiteral("chunkAvgMs")), value(executeDetail, QStringLiteral("chunkTotalMs")));
}

TEST_F(FeatureSourceLayerDiagnosticsTest, CancelledPassWritesNothingFromLayerEndOn)
{
    QStringList features;
    for (int i = 0; i < 10; ++i)
        features.append(labelledSquare(i));
    load(features);
    const Rendering::RenderContext c = viewer.createRenderContext(viewer.renderGeneration());
    Access::advanceGeneration(viewer);
    RecordingRenderBackend backend;
    ASSERT_TRUE(Access::drawFeatureSourceLayer(viewer, backend, c.layers.front(), 0, c));
    const QList<LogRecord> written = steps();
    ASSERT_FALSE(written.isEmpty());
    EXPECT_EQ(written.last().value("step"), QStringLiteral("vector.chunk.execute.end"));
    // Stopped in the first chunk: no chunk completed, and the cancelled chunk's time is reported.
    const QString detail = rawDetail(written.last());
    EXPECT_EQ(value(detail, QStringLiteral("completedChunks")), QStringLiteral("0"));
    EXPECT_NE(value(detail, QStringLiteral("cancelledChunkMs")), QStringLiteral("<missing>"));
    EXPECT_TRUE(detail.endsWith(QStringLiteral(";cancelled=1")));
    EXPECT_EQ(written[written.size() - 2].value("step"), QStringLiteral("layer.cancelled"));
}

TEST_F(FeatureSourceLayerDiagnosticsTest, CancelledBeforeTheFinalFlushWritesItsStage)
{
    QStringList features;
    for (int i = 0; i < 10; ++i)
        features.append(labelledSquare(i));
    load(features);
    const Rendering::RenderContext c = viewer.createRenderContext(viewer.renderGeneration());
    RecordingRenderBackend backend;
    backend.onCall = [this, advanced = false](const QString& call) mutable {
        if (!advanced && call.startsWith(QLatin1String("addPolygonBatchPart"))) {
            advanced = true;
            Access::advanceGeneration(viewer);
        }
    };
    ASSERT_TRUE(Access::drawFeatureSourceLayer(viewer, backend, c.layers.front(), 0, c));
    const QList<LogRecord> written = steps();
    ASSERT_GE(written.size(), 2);
    const LogRecord& cancelled = written[written.size() - 2];
    EXPECT_EQ(cancelled.value("step"), QStringLiteral("layer.cancelled"));
    EXPECT_TRUE(rawDetail(cancelled).endsWith(
        QStringLiteral("stage=before-final-flush;attemptedChunks=1;completedChunks=1;processed=10")))
        << rawDetail(cancelled).toStdString();
    const QString detail = rawDetail(written.last());
    EXPECT_EQ(written.last().value("step"), QStringLiteral("vector.chunk.execute.end"));
    EXPECT_TRUE(detail.endsWith(QStringLiteral(";cancelled=1;cancelledStage=before-final-flush")));
    EXPECT_EQ(value(detail, QStringLiteral("completedChunks")), QStringLiteral("1"));
}

TEST_F(FeatureSourceLayerDiagnosticsTest, QuietModeWritesNoStepRecords)
{
    load({labelledSquare(0), labelledSquare(1)});
    Logger::setMode(LoggingMode::None);
    const qsizetype before = recordsOf(records(), StepChannel).size();
    const Rendering::RenderContext c = viewer.createRenderContext(viewer.renderGeneration());
    RecordingRenderBackend backend;
    ASSERT_TRUE(Access::drawFeatureSourceLayer(viewer, backend, c.layers.front(), 0, c));
    EXPECT_EQ(recordsOf(records(), StepChannel).size(), before);
    // A plain GeoPackage has no step recorder output.
    EXPECT_TRUE(recordsOf(records(), QStringLiteral("gpx.render")).isEmpty());
}

// A pass over the loaded layer built by hand, so the writers can be fed exact
// times and counters.
struct HandPass {
    HandPass(const GisViewer& viewer, RecordingRenderBackend& backend)
        : context(viewer.createRenderContext(viewer.renderGeneration()))
        , source(Access::featureSource(viewer, 0))
    {
        pass.viewer = &viewer;
        pass.backend = &backend;
        pass.context = &context;
        pass.entry = &context.layers.front();
        pass.layer = viewer.layerAt(0);
        pass.source = dynamic_cast<const FeatureSources::GdalShapefileFeatureSource*>(source.get());
        pass.layerTimer.start();
    }

    Rendering::RenderContext context;
    std::shared_ptr<FeatureSources::GisFeatureSource> source;
    FeatureSourceLayerPass pass;
};

TEST_F(FeatureSourceLayerDiagnosticsTest, SlowPipelineWarnsFromTwoSecondsInEveryMode)
{
    load({labelledSquare(0)});
    RecordingRenderBackend backend;
    HandPass hand(viewer, backend);
    ASSERT_NE(hand.pass.source, nullptr);
    const QString channel = QStringLiteral("viewer.render.performance");
    const QString event = QStringLiteral("slow.vector.pipeline");
    struct Case {
        LoggingMode mode;
        qint64 elapsed;
        bool warns;
    };
    const QList<Case> cases = {{LoggingMode::Verbose, 1999, false}, {LoggingMode::Verbose, 2000, true},
                               {LoggingMode::None, 1999, false},    {LoggingMode::None, 2000, true},
                               {LoggingMode::None, 60000, true}};
    for (const Case& c : cases) {
        Logger::setMode(c.mode);
        const qsizetype before = recordsOf(records(), channel, event).size();
        FeatureSourceLayerDiagnostics::writePipelineTiming(hand.pass, c.elapsed);
        const QList<LogRecord> after = recordsOf(records(), channel, event);
        ASSERT_EQ(after.size(), before + (c.warns ? 1 : 0)) << c.elapsed;
        if (!c.warns)
            continue;
        EXPECT_EQ(after.last().level, QStringLiteral("warning")) << after.last().level.toStdString();
        EXPECT_EQ(after.last().elapsedMs, c.elapsed);
        EXPECT_EQ(after.last().value("layer"), viewer.layerAt(0)->name());
    }
}

TEST_F(FeatureSourceLayerDiagnosticsTest, CacheResetDuringThePassFloorsTheCounters)
{
    load({labelledSquare(0)});
    RecordingRenderBackend backend;
    HandPass hand(viewer, backend);
    ASSERT_NE(hand.pass.source, nullptr);
    // Counters taken at the pass start, larger than the fresh cache's after a reset.
    hand.pass.geometryCacheStart.hits = 50;
    hand.pass.geometryCacheStart.misses = 20;
    hand.pass.geometryCacheStart.stores = 20;
    FeatureSourceLayerDiagnostics::writeGeometryCacheEnd(hand.pass);
    const QList<LogRecord> all = recordsOf(records(), StepChannel);
    ASSERT_FALSE(all.isEmpty());
    EXPECT_EQ(all.last().value("step"), QStringLiteral("vector.geometry.cache.end"));
    const QString detail = rawDetail(all.last());
    for (const char* key : {"hits", "misses", "stores", "requests"})
        EXPECT_EQ(value(detail, QString::fromLatin1(key)), QStringLiteral("0")) << key;
    EXPECT_EQ(value(detail, QStringLiteral("hitRate")), QStringLiteral("0.0"));
}

// A three-point track written as text.
QString writeGpx(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("track.gpx"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(R"(<?xml version="1.0"?>
<gpx version="1.1" creator="test" xmlns="http://www.topografix.com/GPX/1/1">
<trk><name>t</name><trkseg>
<trkpt lat="10" lon="10"></trkpt><trkpt lat="20" lon="30"></trkpt><trkpt lat="40" lon="50"></trkpt>
</trkseg></trk></gpx>
)");
    return path;
}

// Three nodes and one way written as text.
QString writeOsm(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("tiny.osm"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<osm version="0.6" generator="test">
<node id="1" version="1" lat="10" lon="10"/>
<node id="2" version="1" lat="20" lon="30"/>
<node id="3" version="1" lat="40" lon="50"/>
<way id="10" version="1"><nd ref="1"/><nd ref="2"/><nd ref="3"/><tag k="highway" v="road"/></way>
</osm>
)");
    return path;
}

TEST_F(FeatureSourceLayerDiagnosticsTest, GpxLayerWritesItsStepRecordsInEveryMode)
{
    const QString path = writeGpx(dir);
    QString error;
    ASSERT_TRUE(viewer.addLayerFromPath(path, &error)) << error.toStdString();
    int index = -1;
    for (int i = 0; i < viewer.layerCount(); ++i) {
        if (viewer.layerAt(i) && viewer.layerAt(i)->path().endsWith(QLatin1String(".gpx"))) {
            index = i;
            break;
        }
    }
    ASSERT_GE(index, 0);
    viewer.setViewExtent(GisExtent(0, 0, 80, 80));
    for (LoggingMode mode : {LoggingMode::Verbose, LoggingMode::None}) {
        Logger::setMode(mode);
        const qsizetype before = recordsOf(records(), QStringLiteral("gpx.render")).size();
        const Rendering::RenderContext c = viewer.createRenderContext(viewer.renderGeneration());
        RecordingRenderBackend backend;
        ASSERT_TRUE(Access::drawFeatureSourceLayer(viewer, backend, c.layers[index], index, c));
        const QList<LogRecord> gpx = recordsOf(records(), QStringLiteral("gpx.render"));
        ASSERT_GT(gpx.size(), before);
        const LogRecord& last = gpx.last();
        EXPECT_EQ(last.level, QStringLiteral("warning"));
        EXPECT_EQ(last.value("path"), viewer.layerAt(index)->path());
        EXPECT_EQ(last.value("generation"), QString::number(c.generation));
        QStringList events;
        for (qsizetype i = before; i < gpx.size(); ++i)
            events.append(gpx[i].event);
        EXPECT_TRUE(events.contains(QStringLiteral("layer.start"))) << events.join(QLatin1Char(',')).toStdString();
        EXPECT_TRUE(events.contains(QStringLiteral("layer.end"))) << events.join(QLatin1Char(',')).toStdString();
    }
}

TEST_F(FeatureSourceLayerDiagnosticsTest, OsmLayerAppendsRowsToItsDiagnosticFile)
{
    // The OSM rows land beside the program; start from no file and leave none.
    const QString table = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("osm_render_diag.tsv"));
    QFile::remove(table);
    const QString path = writeOsm(dir);
    QString error;
    ASSERT_TRUE(viewer.addLayerFromPath(path, &error)) << error.toStdString();
    ASSERT_GE(viewer.layerCount(), 1);
    viewer.setViewExtent(GisExtent(0, 0, 80, 80));
    Logger::setMode(LoggingMode::None);
    int drawnLayers = 0;
    const Rendering::RenderContext c = viewer.createRenderContext(viewer.renderGeneration());
    for (int i = 0; i < int(c.layers.size()); ++i) {
        RecordingRenderBackend backend;
        if (Access::drawFeatureSourceLayer(viewer, backend, c.layers[i], i, c))
            ++drawnLayers;
    }
    ASSERT_GT(drawnLayers, 0);
    QFile file(table);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    file.close();
    QFile::remove(table);
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.first(), QStringLiteral("timestamp\tevent\telapsed_ms\tgeneration\tlayer\tpath\tdetails"));
    QStringList events;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList cells = lines[i].split(QLatin1Char('\t'));
        ASSERT_EQ(cells.size(), 7) << lines[i].toStdString();
        EXPECT_EQ(cells[3], QString::number(c.generation));
        EXPECT_TRUE(cells[5].endsWith(QLatin1String("tiny.osm"))) << cells[5].toStdString();
        events.append(cells[1]);
    }
    EXPECT_TRUE(events.contains(QStringLiteral("layer.start"))) << events.join(QLatin1Char(',')).toStdString();
}

} // namespace
} // namespace Vantrel::Viewer::Tests
