// Tile range, point sink, multipoint, labels, fields, nested styles, the
// continuity text, the step logger and the hit-test choices.
#include "viewer/render/DrawingCallbacks.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "core/foundation/logging/Logger.h"
#include "core/layers/layers/GisLayerVector.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Vantrel::Viewer::Tests {
namespace {

using namespace Rendering;
using Core::Layers::GisLayerStyle;
using Core::Layers::GisLayerVector;
using Core::Shapes::GisExtent;
using Core::Shapes::GisShapePoint;
using FeatureSources::FeatureHitTestResult;

constexpr double kHalf = 20037508.342789244;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(DrawingCallbacks, XyzTileRangeTable)
{
    const struct {
        GisExtent extent;
        int zoom;
        XyzTileRange expected;
    } cases[] = {
        {GisExtent(-kHalf, -kHalf, kHalf, kHalf), 0, {0, 0, 0, 0, 1}},
        {GisExtent(5e6, 5e6, 6e6, 6e6), 0, {0, 0, 0, 0, 1}},
        {GisExtent(-1, -1, 1, 1), 1, {0, 1, 0, 1, 2}},
        // The east border belongs to the last column, not past it.
        {GisExtent(0, 0, kHalf, 1), 2, {2, 3, 1, 2, 4}},
        // Wholly outside the world: the border tiles.
        {GisExtent(3e7, -4e7, 4e7, -3e7), 3, {7, 7, 7, 7, 8}},
        {GisExtent(-4e7, 3e7, -3e7, 4e7), 3, {0, 0, 0, 0, 8}},
        {GisExtent(-kInf, -kInf, kInf, kInf), 4, {0, 15, 0, 15, 16}},
        {GisExtent(-1e300, -1e300, 1e300, 1e300), 30, {0, (1 << 30) - 1, 0, (1 << 30) - 1, 1 << 30}},
        {GisExtent(kNaN, 0, 1, 1), 5, {0, -1, 0, -1, 32}},
        {GisExtent::empty(), 2, {0, -1, 0, -1, 4}},
        // Zoom is clamped to 0..30.
        {GisExtent(-0.01, -0.01, 0.01, 0.01), 40, {(1 << 29) - 1, 1 << 29, (1 << 29) - 1, 1 << 29, 1 << 30}},
        {GisExtent(-1, -1, 1, 1), -3, {0, 0, 0, 0, 1}},
    };
    int row = 0;
    for (const auto& c : cases) {
        const XyzTileRange r = xyzTileRangeForExtent(c.extent, c.zoom);
        EXPECT_EQ(r.minColumn, c.expected.minColumn) << row;
        EXPECT_EQ(r.maxColumn, c.expected.maxColumn) << row;
        EXPECT_EQ(r.minRow, c.expected.minRow) << row;
        EXPECT_EQ(r.maxRow, c.expected.maxRow) << row;
        EXPECT_EQ(r.tilesPerAxis, c.expected.tilesPerAxis) << row;
        ++row;
    }
}

ScreenPointSinkState gridSink(const QRect& clip)
{
    ScreenPointSinkState sink;
    sink.clipRect = clip;
    sink.occupancy.assign(std::size_t(clip.width() * clip.height()), 0);
    return sink;
}

TEST(DrawingCallbacks, PointSinkGridAndList)
{
    ScreenPointSinkState grid = gridSink(QRect(0, 0, 4, 4));
    ScreenPointSinkState list = grid;
    list.listMode = true;
    for (const QPointF& p : {QPointF(1.2, 1.3), QPointF(0.8, 1.4)}) {
        acceptScreenPoint(grid, p);
        acceptScreenPoint(list, p);
    }
    EXPECT_EQ(grid.drawnCount, 1);
    EXPECT_TRUE(grid.points.isEmpty());
    EXPECT_EQ(grid.occupancy[1 + 1 * 4], 1);
    EXPECT_EQ(list.drawnCount, 2);
    EXPECT_EQ(list.points, (QList<QPointF>{QPointF(1.2, 1.3), QPointF(0.8, 1.4)}));
}

TEST(DrawingCallbacks, PointSinkRoundsHalvesAwayFromZero)
{
    // (-0.5, -0.5) is pixel (-1, -1): byte 1 + 1 * 5 of a grid from (-2, -2).
    ScreenPointSinkState negative = gridSink(QRect(-2, -2, 5, 5));
    acceptScreenPoint(negative, QPointF(-0.5, -0.5));
    EXPECT_EQ(negative.drawnCount, 1);
    EXPECT_EQ(negative.occupancy[6], 1);
    // (0.49, 0.5) is pixel (0, 1).
    ScreenPointSinkState positive = gridSink(QRect(0, 0, 4, 4));
    acceptScreenPoint(positive, QPointF(0.49, 0.5));
    EXPECT_EQ(positive.occupancy[4], 1);
    // (-0.49, 3.5) rounds to (0, 4), just outside.
    acceptScreenPoint(positive, QPointF(-0.49, 3.5));
    EXPECT_EQ(positive.drawnCount, 1);
}

TEST(DrawingCallbacks, PointSinkDropsOutsideNonFiniteAndUnheldPoints)
{
    const QPointF outside[] = {{-0.6, 0},       {4.5, 0},     {0, 4.5},     {kNaN, 1},    {1, kNaN},
                               {kInf, 1},       {-kInf, 1},   {1e12, 1e12}, {-1e300, 1}, {1e300, -1e300}};
    ScreenPointSinkState grid = gridSink(QRect(0, 0, 4, 4));
    ScreenPointSinkState list = grid;
    list.listMode = true;
    for (const QPointF& p : outside) {
        acceptScreenPoint(grid, p);
        acceptScreenPoint(list, p);
    }
    EXPECT_EQ(grid.drawnCount, 0);
    EXPECT_EQ(list.drawnCount, 0);
    EXPECT_TRUE(list.points.isEmpty());

    // A grid shorter than the clip rectangle holds only what fits.
    ScreenPointSinkState shortGrid;
    shortGrid.clipRect = QRect(0, 0, 10, 10);
    shortGrid.occupancy.assign(5, 0);
    acceptScreenPoint(shortGrid, QPointF(9, 9));
    acceptScreenPoint(shortGrid, QPointF(5, 0));
    acceptScreenPoint(shortGrid, QPointF(2, 0));
    EXPECT_EQ(shortGrid.drawnCount, 1);
    EXPECT_EQ(shortGrid.occupancy[2], 1);
    // An empty grid takes nothing.
    ScreenPointSinkState empty;
    empty.clipRect = QRect(0, 0, 4, 4);
    acceptScreenPoint(empty, QPointF(1, 1));
    EXPECT_EQ(empty.drawnCount, 0);
}

TEST(DrawingCallbacks, MultipointCollection)
{
    MultipointCollectionState state;
    state.worldToScreen = [](const GisShapePoint& p) { return QPointF(p.x() * 10.0, -p.y() * 10.0); };
    state.clipRect = QRect(0, -20, 20, 21);
    collectMultipointScreenPoints(state, {GisShapePoint(0.5, 1), GisShapePoint(5, 0), GisShapePoint(1.94, 0.5),
                                          GisShapePoint(kNaN, 0)});
    EXPECT_EQ(state.points, (QList<QPointF>{QPointF(5, -10), QPointF(19.4, -5)}));
    EXPECT_EQ(state.featureCount, 1);
    EXPECT_EQ(state.pointCount, 4);
    collectMultipointScreenPoints(state, {});
    EXPECT_EQ(state.featureCount, 1);
    EXPECT_EQ(state.pointCount, 4);
}

TEST(DrawingCallbacks, LabelTextFromFieldTable)
{
    const struct {
        const char* field;
        const char* value;
        const char* entity;
        bool dxf;
        const char* expected;
    } cases[] = {
        {"text", "SOLID", "HATCH", true, ""},
        {"Text", " so lid ", "HATCH", true, "so lid"},
        {"TEXT", "  solid\t", " hatch ", true, ""},
        {"text", "Solid", "Hatch", true, ""},
        {"text", "SoLiD", "TEXT", true, "SoLiD"},
        {"text", "SOLID", "HATCH", false, "SOLID"},
        {"name", "SOLID", "HATCH", true, "SOLID"},
        {"text", "  two   words ", "HATCH", true, "two words"},
        {"text", "", "HATCH", true, ""},
    };
    for (const auto& c : cases) {
        const QString field = QString::fromLatin1(c.field);
        const auto valueOf = [&c, &field](const QString& name) -> QVariant {
            if (name == field)
                return QString::fromLatin1(c.value);
            if (name == QLatin1String("entity"))
                return QString::fromLatin1(c.entity);
            return QVariant();
        };
        EXPECT_EQ(labelTextFromField(field, c.dxf, valueOf), QString::fromLatin1(c.expected))
            << c.field << "/" << c.value << "/" << c.entity;
    }
    // Numbers are converted to text.
    EXPECT_EQ(labelTextFromField(QStringLiteral("n"), false, [](const QString&) { return QVariant(42); }),
              QStringLiteral("42"));
}

TEST(DrawingCallbacks, AppendRequiredFieldName)
{
    QList<QString> fields;
    for (const char* name : {" Name ", "name", "NAME", "   ", "", "code", "Code ", "type"})
        appendRequiredFieldName(fields, QString::fromLatin1(name));
    EXPECT_EQ(fields, (QList<QString>{QStringLiteral("Name"), QStringLiteral("code"), QStringLiteral("type")}));
}

// Reads the "fill" attribute of a Style element, as the widget's reader would.
void readFill(QXmlStreamReader& reader, GisLayerStyle& style)
{
    style.setFillColor(reader.attributes().value(QLatin1String("fill")).toString());
    reader.skipCurrentElement();
}

TEST(DrawingCallbacks, ReadNestedStyle)
{
    GisLayerStyle base;
    base.setFillColor(QStringLiteral("base"));
    const struct {
        const char* xml;
        const char* fill;
        const char* after; // the element the reader stands on afterwards
    } cases[] = {
        {"<Category><Style fill=\"red\"/></Category><Next/>", "red", "Category"},
        {"<Category><Unknown><Style fill=\"no\"/></Unknown><Style fill=\"blue\"/></Category>", "blue", "Category"},
        {"<Category><Label/></Category><Style fill=\"later\"/>", "base", "Category"},
        {"<Category><Style fill=\"first\"/><Style fill=\"second\"/></Category>", "second", "Category"},
        {"<Category><Style fill=\"kept\"/><Broken></Category>", "kept", ""},
        {"<Category>", "base", ""},
    };
    for (const auto& c : cases) {
        QXmlStreamReader reader(QByteArray("<Root>") + c.xml + "</Root>");
        reader.readNextStartElement();
        reader.readNextStartElement(); // Category
        const GisLayerStyle style = readNestedStyle(reader, QStringLiteral("Category"), base, readFill);
        EXPECT_EQ(style.fillColor(), QString::fromLatin1(c.fill)) << c.xml;
        if (*c.after)
            EXPECT_TRUE(reader.isEndElement() && reader.name() == QLatin1String(c.after)) << c.xml;
        else
            EXPECT_TRUE(reader.atEnd() || reader.hasError()) << c.xml;
    }
}

TEST(DrawingCallbacks, ContinuityExtentText)
{
    EXPECT_EQ(continuityExtentText(GisExtent::empty()), QStringLiteral("empty"));
    EXPECT_EQ(continuityExtentText(GisExtent(0, 0, 1, 1)), QStringLiteral("0.5,0.5"));
    EXPECT_EQ(continuityExtentText(GisExtent(0, -2, 0.2, 4)), QStringLiteral("0.10000000000000001,1"));
}

TEST(DrawingCallbacks, TransformPointOrKeep)
{
    using namespace Core::CoordinateSystems;
    const auto wgs84 = CoordinateSystemFactory::fromEpsg(4326);
    const auto mercator = CoordinateSystemFactory::fromEpsg(3857);
    ASSERT_TRUE(wgs84 && mercator);
    const CoordinateTransformer transformer(*wgs84, *mercator);
    const GisShapePoint moved = transformPointOrKeep(GisShapePoint(10, 0), transformer);
    EXPECT_NEAR(moved.x(), 1113194.9079327357, 1e-3);
    // A latitude past the pole cannot be transformed: the point is kept as given.
    const GisShapePoint invalid(10, 100);
    EXPECT_ANY_THROW(transformer.transform(invalid));
    const GisShapePoint kept = transformPointOrKeep(invalid, transformer);
    EXPECT_EQ(kept.x(), 10.0);
    EXPECT_EQ(kept.y(), 100.0);
}

TEST(DrawingCallbacks, StepLoggerGpxEventsAndOsmLines)
{
    using Core::Common::Logger;
    QTemporaryDir folder;
    const QString logPath = folder.filePath(QStringLiteral("log.tsv"));
    const QString previousPath = Logger::logPath();
    const auto previousMode = Logger::mode();
    Logger::setLogPath(logPath);
    Logger::setMode(Core::Common::LoggingMode::None);
    const QString osmFile = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("osm_render_diag.tsv"));
    QFile::remove(osmFile);

    const LayerStepLogger gpx(QStringLiteral("track"), QStringLiteral("/d/Run.GPX"), 12);
    gpx.log(QStringLiteral("layer.start"), QStringLiteral("records=3"), 7);
    gpx.log(QStringLiteral("layer.end"), QStringLiteral("done"), -1);
    const LayerStepLogger plain(QStringLiteral("roads"), QStringLiteral("/d/roads.shp"), 12);
    plain.log(QStringLiteral("layer.start"), QString(), 1);
    const LayerStepLogger osm(QStringLiteral("city"), QStringLiteral("/d/city.osm.pbf"), 13);
    osm.log(QStringLiteral("query.end"), QStringLiteral("records=9"), 5);
    Logger::setLogPath(previousPath);
    Logger::setMode(previousMode);

    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines.removeFirst(); // header
    ASSERT_EQ(lines.size(), 2);
    const QStringList first = lines[0].split(QLatin1Char('\t'));
    EXPECT_EQ(first[2], QStringLiteral("warning"));
    EXPECT_EQ(first[4], QStringLiteral("gpx.render"));
    EXPECT_EQ(first[5], QStringLiteral("layer.start"));
    EXPECT_EQ(first[7], QStringLiteral("7"));
    EXPECT_EQ(first[8], QStringLiteral("layer=track;path=/d/Run.GPX;generation=12;details=records=3"));
    const QStringList second = lines[1].split(QLatin1Char('\t'));
    EXPECT_EQ(second[5], QStringLiteral("layer.end"));
    EXPECT_GE(second[7].toLongLong(), 0);

    QFile osmLines(osmFile);
    ASSERT_TRUE(osmLines.open(QIODevice::ReadOnly));
    const QStringList text = QString::fromUtf8(osmLines.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    osmLines.close();
    QFile::remove(osmFile);
    ASSERT_EQ(text.size(), 2);
    EXPECT_EQ(text[1].split(QLatin1Char('\t')).mid(1),
              (QStringList{QStringLiteral("query.end"), QStringLiteral("5"), QStringLiteral("13"), QStringLiteral("city"),
                           QStringLiteral("/d/city.osm.pbf"), QStringLiteral("records=9")}));
}

TEST(DrawingCallbacks, EditVertexHandlePixels)
{
    for (const bool selected : {false, true}) {
        QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            drawEditVertexHandle(painter, QPointF(10, 10), selected);
        }
        EXPECT_EQ(image.pixelColor(10, 10), selected ? QColor(245, 158, 11) : QColor(255, 255, 255));
        const double radius = selected ? 5.5 : 4.5;
        EXPECT_EQ(image.pixelColor(int(10 + radius), 10), selected ? QColor(255, 255, 255) : QColor(37, 50, 56));
        EXPECT_EQ(image.pixelColor(10 + 8, 10).alpha(), 0);
    }
}

// Screen = world (the view), projection keeps points unless x is negative.
EditableCandidateState candidateState(const QPointF& cursor, double tolerancePixels)
{
    EditableCandidateState state;
    state.projectPoint = [](const GisShapePoint& p, const Core::Layers::GisLayer*) {
        return p.x() < 0 ? GisShapePoint() : p;
    };
    state.worldToScreen = [](const GisShapePoint& p) { return QPointF(p.x(), p.y()); };
    state.distancePointToSegmentSquared = [](const QPointF& p, const QPointF& a, const QPointF& b) {
        const QPointF ab = b - a;
        const double length = QPointF::dotProduct(ab, ab);
        const double t = length > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / length, 0.0, 1.0) : 0.0;
        const QPointF d = p - (a + t * ab);
        return QPointF::dotProduct(d, d);
    };
    state.cursor = cursor;
    state.bestDistanceSquared = tolerancePixels * tolerancePixels;
    return state;
}

FeatureHitTestResult hitOf(GisLayerVector* layer, int featureId, int layerIndex = 0, bool fromSource = false)
{
    FeatureHitTestResult hit;
    hit.layer = layer;
    hit.featureId = featureId;
    hit.layerIndex = layerIndex;
    hit.fromFeatureSource = fromSource;
    return hit;
}

TEST(DrawingCallbacks, EditableCandidatesLaterTieWins)
{
    GisLayerVector layer;
    EditableCandidateState segments = candidateState(QPointF(5, 1), 3.0);
    considerEditableSegment(segments, hitOf(nullptr, 9), GisShapePoint(0, 0), GisShapePoint(10, 0), 0, 1);
    EXPECT_FALSE(segments.found);
    considerEditableSegment(segments, hitOf(&layer, 1), GisShapePoint(0, 0), GisShapePoint(10, 0), 0, 1);
    considerEditableSegment(segments, hitOf(&layer, 2), GisShapePoint(0, 2), GisShapePoint(10, 2), 1, 4);
    considerEditableSegment(segments, hitOf(&layer, 3), GisShapePoint(-1, 1), GisShapePoint(10, 1), 0, 2);
    considerEditableSegment(segments, hitOf(&layer, 4), GisShapePoint(0, 4), GisShapePoint(10, 4), 0, 3);
    ASSERT_TRUE(segments.found);
    EXPECT_EQ(segments.bestHit.featureId, 2);
    EXPECT_EQ(segments.bestPart, 1);
    EXPECT_EQ(segments.bestVertex, 4);
    EXPECT_DOUBLE_EQ(segments.bestDistanceSquared, 1.0);

    EditableCandidateState vertices = candidateState(QPointF(5, 5), 2.0);
    considerEditableVertex(vertices, hitOf(&layer, 1), GisShapePoint(8, 5), 0, 0);
    EXPECT_FALSE(vertices.found);
    considerEditableVertex(vertices, hitOf(&layer, 2), GisShapePoint(5, 7), 0, 1);
    considerEditableVertex(vertices, hitOf(&layer, 3), GisShapePoint(7, 5), 2, 6);
    considerEditableVertex(vertices, hitOf(&layer, 4), GisShapePoint(-5, 5), 0, 3);
    ASSERT_TRUE(vertices.found);
    EXPECT_EQ(vertices.bestHit.featureId, 3);
    EXPECT_EQ(vertices.bestPart, 2);
    EXPECT_EQ(vertices.bestVertex, 6);
    EXPECT_DOUBLE_EQ(vertices.bestDistanceSquared, 4.0);
}

TEST(DrawingCallbacks, ChooseTopFeatureHitRules)
{
    GisLayerVector plain;
    GisLayerVector editing;
    ASSERT_TRUE(editing.beginEdit());
    const QList<LayerEntry> layers = {{&plain, nullptr}, {&editing, nullptr}, {&plain, nullptr}};
    const FeatureHitTestResult a = hitOf(&plain, 1, 0, true);
    const FeatureHitTestResult b = hitOf(&plain, 2, 2, true);
    const FeatureHitTestResult c = hitOf(&plain, 3, 2, false);
    const FeatureHitTestResult d = hitOf(&editing, 4, 1, true);
    const FeatureHitTestResult e = hitOf(&editing, 5, 1, false);
    const FeatureHitTestResult outside = hitOf(&plain, 6, 7, false);
    const struct {
        QList<FeatureHitTestResult> hits;
        int active;
        int expected;
    } cases[] = {
        {{b, c}, 2, 3},           // rule 1: own geometry of the active edit layer
        {{a, b}, 2, 2},           // rule 2: any hit of it
        {{a, d, e}, -1, 5},       // rule 3: editing layer, own geometry
        {{a, d}, -1, 4},          // rule 4: editing layer
        {{a, d, e}, 0, 1},        // the active layer goes first
        {{a, b, c}, -1, 1},       // rule 5: the first hit
        {{outside, a}, -1, 6},    // an unknown layer index is not editing
        {{}, 1, -1},              // nothing hit
    };
    int row = 0;
    for (const auto& c : cases) {
        const FeatureHitTestResult chosen = chooseTopFeatureHit(c.hits, c.active, layers);
        EXPECT_EQ(chosen.featureId, c.expected) << row;
        if (c.expected < 0) {
            EXPECT_EQ(chosen.layer, nullptr);
            EXPECT_EQ(chosen.layerIndex, -1);
        }
        ++row;
    }
}

} // namespace
} // namespace Vantrel::Viewer::Tests
