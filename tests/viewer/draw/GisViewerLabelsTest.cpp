// Feature labels of the viewer: settings from styles, candidate collection
// (texts, priorities, placement alternatives, line anchors), the frame's
// label drawing and its events. The font is pinned to DejaVu Sans.
#include "DrawTestSupport.h"
#include "support/viewer/draw/GisViewerDrawTestAccess.h"
#include "RecordingRenderBackend.h"

#include "core/foundation/logging/Logger.h"
#include "core/foundation/logging/LoggingMode.h"
#include "viewer/draw/LabelBudgets.h"
#include "viewer/draw/LayerDrawingSupport.h"
#include "viewer/render/QtPainterRenderBackend.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

namespace Vantrel::Viewer::Tests {
namespace {

using Access = GisViewerDrawTestAccess;
using Core::Layers::GisLayerStyle;
using Core::Layers::GisLayerVector;
using Core::Shapes::GisShapeType;
using Labeling::LabelCandidate;
using Labeling::LabelCollectStats;
using Labeling::LabelEngine;
using Labeling::LabelPlacementMode;
using Labeling::LabelSettings;
using Rendering::RenderContext;

const QString Font = QStringLiteral("DejaVu Sans");

GisLayerStyle labelStyle(const QString& field = QStringLiteral("name"))
{
    GisLayerStyle style;
    style.setShowLabels(true);
    style.setLabelField(field);
    style.setLabelFontFamily(Font);
    style.setLabelFontSize(10.0f);
    return style;
}

class GisViewerLabelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        viewer.resize(512, 512);
        viewer.setViewExtent(GisExtent(0, 0, 512, 512)); // one map unit per pixel, y up
    }

    RenderContext context() const { return viewer.createRenderContext(viewer.renderGeneration()); }

    // A layer whose shapes each carry the attributes given.
    std::unique_ptr<GisLayerVector> layerWith(std::vector<std::unique_ptr<Core::Shapes::GisShape>> shapes,
                                              const QList<QHash<QString, QVariant>>& attributes,
                                              const QString& path = QString())
    {
        auto layer = std::make_unique<GisLayerVector>(path);
        layer->setName(QStringLiteral("labels"));
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            if (int(i) < attributes.size())
                shapes[i]->attributes() = attributes[int(i)];
            layer->addShape(std::move(shapes[i]));
        }
        return layer;
    }

    // Collects the candidates of the layer's shapes through the queried path.
    LabelEngine collect(GisLayerVector& layer)
    {
        LabelEngine engine;
        Access::drawLayer(viewer, backend, LayerEntry{&layer, nullptr}, 0, context(), &engine);
        return engine;
    }

    // One feature straight through the collector, with its stats.
    LabelCollectStats collectOne(GisLayerVector& layer, int index, LabelEngine& engine)
    {
        LabelCollectStats stats;
        const LabelSettings settings = Access::labelSettings(viewer, layer.style());
        Access::collect(viewer, engine, LayerEntry{&layer, nullptr},
                        featureGeometryFromShape(*layer.items().at(index)), index, context(), settings, stats);
        return stats;
    }

    GisViewer viewer;
    RecordingRenderBackend backend;
};

std::vector<std::unique_ptr<Core::Shapes::GisShape>> points(const QList<QPointF>& list)
{
    std::vector<std::unique_ptr<Core::Shapes::GisShape>> out;
    for (const QPointF& p : list)
        out.push_back(std::make_unique<GisShapePoint>(p.x(), p.y()));
    return out;
}

TEST(LabelSettingsFromStyleTest, Table)
{
    GisViewer viewer;
    struct Case {
        int styleMode;
        LabelPlacementMode expected;
    } modes[] = {{1, LabelPlacementMode::Horizontal}, {2, LabelPlacementMode::AlongPath},
                 {0, LabelPlacementMode::Automatic}, {7, LabelPlacementMode::Automatic}};
    for (const Case& c : modes) {
        GisLayerStyle style;
        style.setLabelPlacementMode(static_cast<Core::Layers::LabelPlacementMode>(c.styleMode));
        EXPECT_EQ(Access::labelSettings(viewer, style).placementMode(), c.expected) << c.styleMode;
    }

    GisLayerStyle style = labelStyle(QStringLiteral(" road "));
    style.setLabelBold(true);
    style.setLabelItalic(true);
    style.setLabelFontSize(0.25f);
    style.setLabelColor(QStringLiteral("not a colour"));
    style.setLabelHaloColor(QString());
    style.setLabelAllowOverlap(true);
    style.setLabelPriority(12);
    style.setLabelPriorityField(QStringLiteral("rank"));
    style.setLabelMaxCandidatesPerFeature(4);
    style.setLabelMinVisibleScale(0.5);
    const LabelSettings s = Access::labelSettings(viewer, style);
    EXPECT_TRUE(s.enabled());
    EXPECT_EQ(s.fieldName(), QStringLiteral(" road "));
    EXPECT_EQ(s.font().family(), Font);
    EXPECT_EQ(s.font().weight(), 700);
    EXPECT_TRUE(s.font().italic());
    EXPECT_EQ(s.font().pointSizeF(), 1.0);
    EXPECT_EQ(s.color(), QColor(Qt::yellow));
    EXPECT_EQ(s.haloColor(), QColor(Qt::black));
    EXPECT_TRUE(s.showAllLabels());
    EXPECT_FALSE(s.avoidLabelOverlap());
    EXPECT_EQ(s.priority(), 12);
    EXPECT_EQ(s.priorityFieldName(), QStringLiteral("rank"));
    EXPECT_EQ(s.maxCandidatesPerFeature(), 4);
    EXPECT_EQ(s.minimumScale(), 0.5);

    GisLayerStyle plain;
    plain.setLabelFontFamily(QString());
    const LabelSettings d = Access::labelSettings(viewer, plain);
    EXPECT_FALSE(d.enabled());
    EXPECT_EQ(d.font().family(), QStringLiteral("Arial"));
    EXPECT_EQ(d.font().weight(), 400);
    EXPECT_TRUE(d.avoidLabelOverlap());
}

TEST(LabelLimitForViewportTest, Table)
{
    const struct {
        QSize size;
        int expected;
    } cases[] = {{{100, 100}, 48}, {{1920, 1080}, 700}, {{0, 0}, 48}, {{-5, 400}, 48}, {{600, 600}, 200},
                 {{601, 600}, 201}, {{std::numeric_limits<int>::max(), std::numeric_limits<int>::max()}, 700}};
    for (const auto& c : cases)
        EXPECT_EQ(labelLimitForViewport(c.size), c.expected) << c.size.width() << "x" << c.size.height();
}

TEST_F(GisViewerLabelsTest, PriorityFromFieldIsClampedAndRounded)
{
    const QList<QVariant> values = {1500,
                                    -3,
                                    QStringLiteral("2.5"),
                                    -2.5,
                                    QStringLiteral("abc"),
                                    QStringLiteral("1e300"),
                                    QStringLiteral("-1e300"),
                                    QStringLiteral("nan"),
                                    std::numeric_limits<double>::infinity(),
                                    QVariant(),
                                    QStringLiteral(" 42 ")};
    const QList<int> expected = {1000, 0, 3, 0, 7, 1000, 0, 7, 1000, 7, 42};
    QList<QHash<QString, QVariant>> attributes;
    QList<QPointF> where;
    for (const QVariant& v : values) {
        attributes.append({{QStringLiteral("rank"), v}});
        where.append(QPointF(10, 10));
    }
    auto layer = layerWith(points(where), attributes);
    LabelSettings settings;
    settings.setPriority(7);
    settings.setPriorityFieldName(QStringLiteral(" rank "));
    for (int i = 0; i < values.size(); ++i)
        EXPECT_EQ(Access::labelPriority(viewer, LayerEntry{layer.get(), nullptr}, i, settings), expected[i])
            << values[i].toString().toStdString();
    settings.setPriorityFieldName(QStringLiteral("  "));
    EXPECT_EQ(Access::labelPriority(viewer, LayerEntry{layer.get(), nullptr}, 0, settings), 7);
}

TEST_F(GisViewerLabelsTest, PointLabelOffersTheNineAlternativesInOrder)
{
    auto layer = layerWith(points({{200, 200}}), {{{QStringLiteral("name"), QStringLiteral("Harbour")}}});
    layer->style() = labelStyle();
    layer->style().setLabelHaloWidth(1.5f);
    LabelEngine engine = collect(*layer);
    ASSERT_EQ(engine.candidateCount(), 1);
    const LabelCandidate c = engine.candidates().front();
    EXPECT_EQ(c.text, QStringLiteral("Harbour"));
    EXPECT_EQ(c.featureId, 1);
    EXPECT_EQ(c.position, 0);
    EXPECT_EQ(c.anchor, QPointF(200, 312));
    ASSERT_EQ(c.alternatives.size(), 9);
    const int codes[] = {0, 2, 8, 4, 6, 3, 7, 1, 5};
    const double costs[] = {0, 1.0, 1.1, 1.2, 1.3, 1.5, 1.6, 1.7, 1.8};
    const double m = 1.5 + 4.0;
    const double w = c.bounds.width() / 2 + m;
    const double h = c.bounds.height() / 2 + m;
    const QPointF offsets[] = {{0, 0}, {w, -h}, {-w, -h}, {w, h}, {-w, h}, {w, 0}, {-w, 0}, {0, -h}, {0, h}};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(c.alternatives[i].position, codes[i]);
        EXPECT_DOUBLE_EQ(c.alternatives[i].cost, costs[i]);
        EXPECT_EQ(c.alternatives[i].index, i);
        EXPECT_NEAR(c.alternatives[i].anchor.x(), c.anchor.x() + offsets[i].x(), 1e-9);
        EXPECT_NEAR(c.alternatives[i].anchor.y(), c.anchor.y() + offsets[i].y(), 1e-9);
        EXPECT_EQ(c.alternatives[i].bounds.center(), c.alternatives[i].anchor);
    }
    // The label rectangle is the text's, grown 2 px sideways and 1 px up and down.
    const QRectF text = QFontMetricsF(c.font).boundingRect(c.text).normalized();
    EXPECT_NEAR(c.bounds.width(), text.width() + 4, 1e-9);
    EXPECT_NEAR(c.bounds.height(), text.height() + 2, 1e-9);
}

TEST_F(GisViewerLabelsTest, AlternativeCountFollowsOverlapRules)
{
    const struct {
        bool allowOverlap;
        int maxCandidates;
        int expected;
    } cases[] = {{true, 9, 1}, {false, 16, 9}, {false, 3, 3}};
    for (const auto& c : cases) {
        auto layer = layerWith(points({{200, 200}}), {{{QStringLiteral("name"), QStringLiteral("Harbour")}}});
        layer->style() = labelStyle();
        layer->style().setLabelAllowOverlap(c.allowOverlap);
        layer->style().setLabelMaxCandidatesPerFeature(c.maxCandidates);
        LabelEngine engine = collect(*layer);
        ASSERT_EQ(engine.candidateCount(), 1);
        EXPECT_EQ(engine.candidates().front().alternatives.size(), c.expected);
    }
}

TEST_F(GisViewerLabelsTest, LineLabelSitsOnTheLongestRunUpright)
{
    // Drawn right to left and downwards on screen: the text must still read left to right.
    const QList<Ring> parts = {{GisShapePoint(300, 300), GisShapePoint(100, 200)},
                               {GisShapePoint(10, 10), GisShapePoint(40, 12)}};
    std::vector<std::unique_ptr<Core::Shapes::GisShape>> shapes;
    shapes.push_back(polylineOf(parts));
    auto layer = layerWith(std::move(shapes), {{{QStringLiteral("name"), QStringLiteral("Main Street")}}});
    layer->style() = labelStyle();
    layer->style().setLabelPlacementMode(Core::Layers::LabelPlacementMode::Automatic);
    LabelEngine engine = collect(*layer);
    ASSERT_EQ(engine.candidateCount(), 1);
    const LabelCandidate c = engine.candidates().front();
    EXPECT_EQ(c.position, 9);
    ASSERT_EQ(c.alternatives.size(), 1);
    EXPECT_EQ(c.alternatives.front().position, 9);
    EXPECT_EQ(c.path.size(), 2);
    EXPECT_NEAR(c.anchor.x(), 200, 1e-9); // halfway along the long part
    EXPECT_NEAR(c.anchor.y(), 512 - 250, 1e-9);
    EXPECT_GT(c.rotationDegrees, -90.0);
    EXPECT_LE(c.rotationDegrees, 90.0);
    EXPECT_NEAR(c.rotationDegrees, std::atan2(-100.0, 200.0) * 180.0 / M_PI, 1e-6);

    RecordingRenderBackend recording;
    Access::drawLabels(viewer, recording, engine, context());
    ASSERT_EQ(recording.textRotations.size(), 1);
    EXPECT_NEAR(recording.textRotations.front(), c.rotationDegrees, 1e-9);
    EXPECT_EQ(recording.saveDepth, 0);

    // Horizontal placement labels the same line at its extent's centre.
    layer->style().setLabelPlacementMode(Core::Layers::LabelPlacementMode::Horizontal);
    LabelEngine centred = collect(*layer);
    ASSERT_EQ(centred.candidateCount(), 1);
    EXPECT_EQ(centred.candidates().front().alternatives.size(), 9);
    EXPECT_EQ(centred.candidates().front().rotationDegrees, 0.0);
}

TEST_F(GisViewerLabelsTest, ShortRunsAndNarrowOrEmptyTextsAreRejected)
{
    std::vector<std::unique_ptr<Core::Shapes::GisShape>> shapes;
    shapes.push_back(polylineOf({{GisShapePoint(100, 100), GisShapePoint(120, 100)}})); // 20 px
    shapes.push_back(std::make_unique<GisShapePoint>(50, 50));
    shapes.push_back(std::make_unique<GisShapePoint>(60, 60));
    shapes.push_back(std::make_unique<GisShapePoint>(70, 70));
    auto layer = layerWith(std::move(shapes), {{{QStringLiteral("name"), QStringLiteral("Lane")}},
                                               {{QStringLiteral("name"), QStringLiteral("i")}},
                                               {{QStringLiteral("name"), QStringLiteral(" -- ")}},
                                               {}});
    layer->style() = labelStyle();
    layer->style().setLabelHaloWidth(0.0f);
    LabelEngine engine;
    LabelCollectStats line = collectOne(*layer, 0, engine);
    EXPECT_EQ(line.rejected, 1);
    LabelCollectStats tiny = collectOne(*layer, 1, engine);
    EXPECT_EQ(tiny.textRejected, 1);
    EXPECT_EQ(tiny.tinyTextRejected, 1);
    LabelCollectStats dashes = collectOne(*layer, 2, engine);
    EXPECT_EQ(dashes.textRejected, 1);
    EXPECT_EQ(dashes.tinyTextRejected, 0);
    LabelCollectStats missing = collectOne(*layer, 3, engine);
    EXPECT_EQ(missing.textRejected, 1);
    EXPECT_EQ(missing.attributesRead, 1);
    EXPECT_EQ(engine.candidateCount(), 0);
}

TEST_F(GisViewerLabelsTest, LimitsAndDisabledSettingsEndEarly)
{
    auto layer = layerWith(points({{50, 50}}), {{{QStringLiteral("name"), QStringLiteral("Harbour")}}});
    layer->style() = labelStyle();
    LabelEngine engine;
    LabelCollectStats stats;
    stats.limit = 1;
    stats.candidates = 1;
    const LabelSettings settings = Access::labelSettings(viewer, layer->style());
    const auto geometry = featureGeometryFromShape(*layer->items().front());
    Access::collect(viewer, engine, LayerEntry{layer.get(), nullptr}, geometry, 0, context(), settings, stats);
    EXPECT_EQ(stats.limitRejected, 1);
    EXPECT_EQ(stats.geometryDecoded, 0);

    LabelCollectStats off;
    Access::collect(viewer, engine, LayerEntry{layer.get(), nullptr}, geometry, 0, context(), LabelSettings(), off);
    EXPECT_EQ(off.rejected, 1);
    Access::collect(viewer, engine, LayerEntry{nullptr, nullptr}, geometry, 0, context(), settings, off);
    EXPECT_EQ(off.rejected, 2);
    EXPECT_EQ(off.attempted, 2);
    EXPECT_EQ(engine.candidateCount(), 0);
}

TEST_F(GisViewerLabelsTest, SizeBonusIsCappedAndPriorityNeverExceeds1000)
{
    const struct {
        double side;
        QVariant rank;
        int expected;
    } cases[] = {{128, QVariant(), 100}, {64, QVariant(), 32}, {200, 950, 1000}, {128, 300, 400}};
    for (const auto& c : cases) {
        std::vector<std::unique_ptr<Core::Shapes::GisShape>> shapes;
        shapes.push_back(polygonOf({rectRing(100, 100, 100 + c.side, 100 + c.side)}));
        auto layer = layerWith(std::move(shapes),
                               {{{QStringLiteral("name"), QStringLiteral("Park")}, {QStringLiteral("rank"), c.rank}}});
        layer->style() = labelStyle();
        layer->style().setLabelPriorityField(c.rank.isValid() ? QStringLiteral("rank") : QString());
        LabelEngine engine = collect(*layer);
        ASSERT_EQ(engine.candidateCount(), 1);
        EXPECT_EQ(engine.candidates().front().priority, c.expected) << c.side;
    }
}

TEST_F(GisViewerLabelsTest, ShapesWithoutAPositiveIdGetNoLabel)
{
    auto layer = layerWith(points({{50, 50}}), {{{QStringLiteral("name"), QStringLiteral("Harbour")}}});
    layer->style() = labelStyle();
    layer->items().front()->setId(0);
    LabelEngine engine = collect(*layer);
    EXPECT_EQ(engine.candidateCount(), 0);
    EXPECT_EQ(backend.count(QStringLiteral("drawEllipse")), 1);
}

TEST_F(GisViewerLabelsTest, DxfTextRules)
{
    const QList<QHash<QString, QVariant>> attributes = {
        {{QStringLiteral("entity"), QStringLiteral("hatch ")}, {QStringLiteral("text"), QStringLiteral("solid")},
         {QStringLiteral("handle"), QStringLiteral("1A")}},
        {{QStringLiteral("entity"), QStringLiteral("TEXT")}, {QStringLiteral("text"), QStringLiteral("SOLID")}},
        {{QStringLiteral("entity"), QStringLiteral("LINE")}, {QStringLiteral("handle"), QStringLiteral("2B")}},
        {{QStringLiteral("entity"), QStringLiteral("LINE")}, {QStringLiteral("layer"), QStringLiteral("walls")},
         {QStringLiteral("handle"), QStringLiteral("3C")}},
    };
    auto dxf = layerWith(points({{1, 1}, {2, 2}, {3, 3}, {4, 4}}), attributes, QStringLiteral("/tmp/plan.DXF"));
    auto plain = layerWith(points({{1, 1}, {2, 2}, {3, 3}, {4, 4}}), attributes, QStringLiteral("/tmp/plan.shp"));
    LabelSettings byText;
    byText.setFieldName(QStringLiteral("text"));
    LabelSettings byLayer;
    byLayer.setFieldName(QStringLiteral("layer"));
    LabelSettings byHandle;
    byHandle.setFieldName(QStringLiteral("handle"));
    const LayerEntry d{dxf.get(), nullptr};
    const LayerEntry p{plain.get(), nullptr};
    EXPECT_EQ(Access::labelText(viewer, d, 0, byText), QStringLiteral("1A")); // hatch pattern dropped, handle
    EXPECT_EQ(Access::labelText(viewer, d, 1, byText), QStringLiteral("SOLID"));
    EXPECT_EQ(Access::labelText(viewer, d, 2, byText), QStringLiteral("2B"));
    EXPECT_EQ(Access::labelText(viewer, d, 3, byLayer), QStringLiteral("walls"));
    EXPECT_EQ(Access::labelText(viewer, d, 1, byLayer), QStringLiteral("SOLID")); // falls back to "text"
    EXPECT_EQ(Access::labelText(viewer, d, 1, byHandle), QStringLiteral("SOLID")); // no handle: "text"
    EXPECT_EQ(Access::labelText(viewer, d, 0, byHandle), QStringLiteral("1A"));
    EXPECT_EQ(Access::labelText(viewer, p, 0, byText), QStringLiteral("solid"));
    EXPECT_EQ(Access::labelText(viewer, p, 2, byText), QString());
}

TEST_F(GisViewerLabelsTest, DxfFileFallsBackToTheHandle)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("plan.dxf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("0\nSECTION\n2\nENTITIES\n"
               "0\nLINE\n5\n1F\n8\n0\n10\n10.0\n20\n10.0\n11\n200.0\n21\n200.0\n"
               "0\nTEXT\n5\n2A\n8\n0\n10\n300.0\n20\n300.0\n40\n10.0\n1\nHello\n"
               "0\nENDSEC\n0\nEOF\n");
    file.close();
    QString error;
    ASSERT_TRUE(viewer.addLayerFromPath(path, &error)) << error.toStdString();
    viewer.setViewExtent(GisExtent(0, 0, 512, 512));
    const RenderContext c = context();
    ASSERT_EQ(c.layers.size(), 1);
    LabelSettings byText;
    byText.setFieldName(QStringLiteral("text"));
    QStringList texts;
    for (int row = 0; row < 2; ++row)
        texts.append(Access::labelText(viewer, c.layers.front(), row, byText));
    texts.sort();
    EXPECT_EQ(texts, QStringList({QStringLiteral("1F"), QStringLiteral("Hello")}));
}

TEST_F(GisViewerLabelsTest, EmptyEngineWritesNoEventAndAFullOneDoes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString logPath = dir.filePath(QStringLiteral("log.tsv"));
    const QString before = Core::Common::Logger::logPath();
    Core::Common::Logger::setLogPath(logPath);
    Core::Common::Logger::setMode(Core::Common::LoggingMode::Verbose);
    LabelEngine empty;
    RecordingRenderBackend recording;
    Access::drawLabels(viewer, recording, empty, context());
    EXPECT_TRUE(recording.calls.isEmpty());
    const auto logText = [&] {
        QFile f(logPath);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    EXPECT_FALSE(logText().contains(QStringLiteral("label.render.end")));

    auto layer = layerWith(points({{50, 50}}), {{{QStringLiteral("name"), QStringLiteral("Harbour")}}});
    layer->style() = labelStyle();
    LabelEngine engine = collect(*layer);
    Access::drawLabels(viewer, recording, engine, context());
    const QString text = logText();
    Core::Common::Logger::setMode(Core::Common::LoggingMode::None);
    Core::Common::Logger::setLogPath(before);
    EXPECT_TRUE(text.contains(QStringLiteral("label.render.end")));
    EXPECT_TRUE(text.contains(QStringLiteral("candidates=1")));
    EXPECT_TRUE(text.contains(QStringLiteral("limit=146")));
    EXPECT_EQ(recording.calls, QStringList({QStringLiteral("save"), QStringLiteral("setClipRect"),
                                            QStringLiteral("drawText"), QStringLiteral("restore")}));
}

TEST_F(GisViewerLabelsTest, CancelledDrawingRestoresTheBackEnd)
{
    auto layer = layerWith(points({{50, 50}, {300, 300}}), {{{QStringLiteral("name"), QStringLiteral("Harbour")}},
                                                            {{QStringLiteral("name"), QStringLiteral("Quay")}}});
    layer->style() = labelStyle();
    LabelEngine engine = collect(*layer);
    const RenderContext c = context();
    Access::advanceGeneration(viewer);
    RecordingRenderBackend recording;
    Access::drawLabels(viewer, recording, engine, c);
    EXPECT_EQ(recording.count(QStringLiteral("drawText")), 0);
    EXPECT_EQ(recording.saveDepth, 0);
}

TEST_F(GisViewerLabelsTest, DenseLabelsNeverOverlapAndStayInsideTheirBoxes)
{
    QList<QPointF> where;
    QList<QHash<QString, QVariant>> attributes;
    quint32 seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % 512;
    };
    for (int i = 0; i < 2000; ++i) {
        where.append(QPointF(next(), next()));
        attributes.append({{QStringLiteral("name"), QStringLiteral("P%1").arg(i)}});
    }
    auto layer = layerWith(points(where), attributes);
    layer->style() = labelStyle();
    layer->style().setLabelHaloEnabled(false);
    LabelEngine engine = collect(*layer);
    ASSERT_GT(engine.candidateCount(), 1000);
    const RenderContext c = context();
    const QList<LabelCandidate> drawn = engine.resolveCollisions(c.scale, 4.0, labelLimitForViewport(c.size), nullptr);
    ASSERT_GT(drawn.size(), 20);
    for (int i = 0; i < drawn.size(); ++i) {
        const QRectF a = drawn[i].bounds.adjusted(-4, -4, 4, 4);
        for (int j = i + 1; j < drawn.size(); ++j)
            EXPECT_FALSE(a.intersects(drawn[j].bounds.adjusted(-4, -4, 4, 4))) << i << " " << j;
    }

    QImage image(512, 512, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        Rendering::QtPainterRenderBackend painter;
        ASSERT_TRUE(painter.begin(image));
        Access::drawLabels(viewer, painter, engine, c);
        painter.end();
    }
    // Pixels just outside a box may catch antialiased glyph edges.
    QList<QRectF> boxes;
    for (const LabelCandidate& label : drawn)
        boxes.append(label.bounds.adjusted(-1, -1, 1, 1));
    int inked = 0;
    int outside = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) == 0)
                continue;
            ++inked;
            const QPointF centre(x + 0.5, y + 0.5);
            if (std::none_of(boxes.begin(), boxes.end(), [&](const QRectF& b) { return b.contains(centre); }))
                ++outside;
        }
    }
    EXPECT_GT(inked, 0);
    EXPECT_EQ(outside, 0);
}

} // namespace
} // namespace Vantrel::Viewer::Tests
