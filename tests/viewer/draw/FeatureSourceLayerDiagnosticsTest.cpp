// The diagnostic records of a feature-source layer pass, read back from the
// core log: order, key lists and the quiet-mode gates.
#include "DrawTestSupport.h"
#include "FeatureSourceTestSupport.h"
#include "GisViewerDrawTestAccess.h"
#include "RecordingRenderBackend.h"
#include "../render/RenderLogReader.h"

#include "core/foundation/logging/Logger.h"
#include "viewer/draw/LabelEngine.h"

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

} // namespace
} // namespace Vantrel::Viewer::Tests
