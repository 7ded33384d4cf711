#include "support/viewer/widget/GisViewerTestAccess.h"

#include "core/foundation/logging/Logger.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/layers/layers/GisLayerVector.h"
#include "core/layers/symbology/GisDefaultSymbolStyles.h"
#include "viewer/widget/GisViewer.h"

#include <QMetaMethod>
#include <QMetaProperty>

#include <gtest/gtest.h>

namespace Vantrel::Viewer::Tests {
namespace {

using Core::Common::Logger;
using Core::Common::LoggingMode;

class GisViewerObjectTest : public ::testing::Test {
protected:
    void TearDown() override { Logger::setMode(LoggingMode::None); }
    GisViewer viewer;
};

TEST_F(GisViewerObjectTest, FreshWidgetDefaults)
{
    EXPECT_EQ(viewer.layerCount(), 0);
    EXPECT_EQ(viewer.coordinateSystem(), nullptr);
    EXPECT_EQ(viewer.mapBackgroundColor(), QColor(228, 228, 228, 255));
    EXPECT_TRUE(viewer.useHardwareAcceleration());
    EXPECT_FALSE(viewer.verboseMode());
    EXPECT_FALSE(viewer.renderDebugWindow());
    EXPECT_FALSE(viewer.renderDebugFile());
    EXPECT_FALSE(viewer.renderStepLog());
    EXPECT_FALSE(viewer.showFPS());
    EXPECT_FALSE(viewer.showExtraInfo());
    EXPECT_EQ(viewer.loggingModeName(), QStringLiteral("None"));
    EXPECT_EQ(viewer.GetFPS(), 0.0);
    EXPECT_EQ(viewer.sizeHint(), QSize(900, 600));
    EXPECT_EQ(viewer.minimumSizeHint(), QSize(240, 160));
    EXPECT_EQ(viewer.property("CurrentRenderBackend").toString(), QString());
    EXPECT_EQ(viewer.renderBackendPreferenceName(), QStringLiteral("Auto"));
    EXPECT_EQ(viewer.spatialIndexType(), Core::Spatial::SpatialIndexType::RTree);
    EXPECT_EQ(viewer.renderGeneration(), 0);
    EXPECT_FALSE(viewer.hasViewExtent());
    EXPECT_EQ(GisViewerTestAccess::pool(viewer).threadCount(), 4);
    EXPECT_EQ(viewer.metaObject()->className(), QByteArray("Vantrel::Viewer::GisViewer"));
    EXPECT_EQ(viewer.qt_metacast("Vantrel::Viewer::GisViewer"), &viewer);
}

TEST_F(GisViewerObjectTest, SignalsInDeclarationOrderWithArgumentNames)
{
    const char* const expectedText[] = {
        "activeToolChanged(GisViewerTool tool)",
        "mapMouseDown(GisViewerTool tool,QPointF screenPoint,GisShapePoint worldPoint,Qt::MouseButton button,"
        "Qt::KeyboardModifiers modifiers)",
        "mapMouseMove(GisViewerTool tool,QPointF screenPoint,GisShapePoint worldPoint,Qt::MouseButtons buttons,"
        "Qt::KeyboardModifiers modifiers)",
        "mapMouseUp(GisViewerTool tool,QPointF screenPoint,GisShapePoint worldPoint,Qt::MouseButton button,"
        "Qt::KeyboardModifiers modifiers)",
        "mapClicked(GisViewerTool tool,QPointF screenPoint,GisShapePoint worldPoint,Qt::KeyboardModifiers modifiers)",
        "mapSelectionBoxFinished(QRect screenRect,GisExtent worldExtent,Qt::KeyboardModifiers modifiers)",
        "mouseCoordinatesChanged(QPointF screenPoint,QPointF worldPoint)",
        "frameRendered()",
        "layersChanged()",
        "beforePaint()",
        "paintEventOccurred()",
        "afterPaint()",
        "beforeUpdate()",
        "updateEventOccurred()",
        "afterUpdate()",
        "visibleExtentChanged(GisExtent extent)",
        "zoomChanged(double zoomScale)",
        "viewChanged()",
        "busyChanged(bool busy)",
        "drawingProgressChanged(int value,QString text)",
        "projectOpening(QString path)",
        "projectOpened(QString path)",
        "projectClosing()",
        "projectClosed()",
        "layerAdding(QString layerName)",
        "layerAdded(GisLayer* layer)",
        "layerRemoving(GisLayer* layer)",
        "layerRemoved(QString layerName)",
        "layerVisibilityChanged(GisLayer* layer,bool visible)",
        "layerEditStateChanged(GisLayer* layer)",
        "layerEditSessionStarted(GisLayer* layer)",
        "layerEditSessionCommitted(GisLayer* layer)",
        "layerEditSessionRolledBack(GisLayer* layer)",
        "layerOrderChanged()",
        "selectionChanged(int selectedFeatureCount)",
        "indexCreating(QString layerName)",
        "indexCreated(QString layerName)",
        "indexLoaded(QString layerName)",
        "renderBackendChanged(QString backendName,bool hardwareAccelerated,bool fallback)",
    };
    QStringList expected;
    for (const char* text : expectedText)
        expected.append(QString::fromLatin1(text));
    const QMetaObject* meta = viewer.metaObject();
    QStringList actual;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Signal)
            continue;
        QStringList arguments;
        const QList<QByteArray> types = method.parameterTypes();
        const QList<QByteArray> names = method.parameterNames();
        for (int a = 0; a < types.size(); ++a)
            arguments.append(QString::fromLatin1(types.at(a) + ' ' + names.at(a)));
        actual.append(QString::fromLatin1(method.name()) + QLatin1Char('(') + arguments.join(QLatin1Char(','))
                      + QLatin1Char(')'));
    }
    EXPECT_EQ(actual, expected);
    for (const char* type : {"GisViewerTool", "GisShapePoint", "GisExtent", "GisLayer*", "Qt::MouseButton",
                             "Qt::MouseButtons", "Qt::KeyboardModifiers"})
        EXPECT_TRUE(QMetaType::fromName(type).isValid()) << type;
}

TEST_F(GisViewerObjectTest, PropertiesInDeclarationOrder)
{
    const struct {
        const char* name;
        const char* type;
        bool writable;
        const char* notify;
    } expected[] = {
        {"VerboseMode", "bool", true, ""},
        {"LoggingMode", "QString", true, ""},
        {"RenderDebugWindow", "bool", true, ""},
        {"RenderDebugFile", "bool", true, ""},
        {"RenderStepLog", "bool", true, ""},
        {"ShowFPS", "bool", true, ""},
        {"ShowExtraInfo", "bool", true, ""},
        {"UseHardwareAcceleration", "bool", true, ""},
        {"RenderBackendPreference", "QString", true, ""},
        {"CurrentRenderBackend", "QString", false, "renderBackendChanged"},
        {"MapScale", "double", false, ""},
        {"MapBackgroundColor", "QColor", true, ""},
    };
    const QMetaObject* meta = viewer.metaObject();
    ASSERT_EQ(meta->propertyCount() - meta->propertyOffset(), static_cast<int>(std::size(expected)));
    for (int i = 0; i < static_cast<int>(std::size(expected)); ++i) {
        const QMetaProperty property = meta->property(meta->propertyOffset() + i);
        EXPECT_STREQ(property.name(), expected[i].name);
        EXPECT_STREQ(property.typeName(), expected[i].type);
        EXPECT_EQ(property.isWritable(), expected[i].writable) << expected[i].name;
        EXPECT_TRUE(property.isReadable() && property.isDesignable() && property.isScriptable() && property.isStored());
        EXPECT_FALSE(property.isResettable() || property.isConstant() || property.isFinal());
        EXPECT_EQ(QByteArray(property.hasNotifySignal() ? property.notifySignal().name() : QByteArray()),
                  QByteArray(expected[i].notify));
    }
}

TEST_F(GisViewerObjectTest, BackgroundColourRules)
{
    int before = viewer.renderGeneration();
    viewer.setMapBackgroundColor(QColor());
    EXPECT_EQ(viewer.mapBackgroundColor(), QColor(247, 248, 250, 255));
    EXPECT_EQ(viewer.renderGeneration(), before + 1);
    viewer.setMapBackgroundColor(QColor(10, 20, 30, 128));
    EXPECT_EQ(viewer.mapBackgroundColor(), QColor(10, 20, 30, 255));
    before = viewer.renderGeneration();
    viewer.setMapBackgroundColor(QColor(10, 20, 30, 255));
    EXPECT_EQ(viewer.renderGeneration(), before);
    EXPECT_EQ(viewer.property("MapBackgroundColor").value<QColor>(), QColor(10, 20, 30));
}

TEST_F(GisViewerObjectTest, LoggingModeTexts)
{
    const struct {
        const char* text;
        bool verbose;
    } cases[] = {{"  TRUE ", true}, {"yes", false}, {"Verbose", true}, {"1", true}, {"", false}, {"0", false}};
    for (const auto& c : cases) {
        viewer.setLoggingModeName(QString::fromLatin1(c.text));
        EXPECT_EQ(viewer.verboseMode(), c.verbose) << c.text;
        EXPECT_EQ(viewer.renderDebugFile(), c.verbose) << c.text;
        EXPECT_EQ(viewer.renderStepLog(), c.verbose) << c.text;
        EXPECT_FALSE(viewer.renderDebugWindow()) << c.text;
        EXPECT_EQ(Logger::isVerbose(), c.verbose) << c.text;
        EXPECT_EQ(viewer.loggingModeName(), c.verbose ? QStringLiteral("Verbose") : QStringLiteral("None"));
    }
}

TEST_F(GisViewerObjectTest, VerboseSetterSetsTheLoggerEveryTimeButTheFlagsOnce)
{
    viewer.setVerboseMode(true);
    viewer.setRenderStepLog(false);
    Logger::setMode(LoggingMode::None);
    viewer.setVerboseMode(true);
    EXPECT_TRUE(Logger::isVerbose());
    EXPECT_FALSE(viewer.renderStepLog());
}

TEST_F(GisViewerObjectTest, MapStyleChangesLayerStylesOnlyWhenAsked)
{
    const auto theme = Core::Symbology::GisDefaultSymbolStyles::defaultTheme();
    const QColor canvas(Core::Symbology::GisDefaultSymbolStyles::canvasColor(theme));
    auto layer = std::make_unique<Core::Layers::GisLayerVector>();
    auto polygon = std::make_unique<Core::Shapes::GisShapePolygon>();
    polygon->parts().append({GisShapePoint(0, 0), GisShapePoint(1, 0), GisShapePoint(1, 1), GisShapePoint(0, 0)});
    layer->addShape(std::move(polygon));
    layer->style().setFillColor(QStringLiteral("#010203"));
    Core::Layers::GisLayerVector* raw = layer.get();
    viewer.addLayer(std::move(layer));
    viewer.setMapStyle(theme, false);
    EXPECT_EQ(viewer.mapBackgroundColor().rgb(), canvas.rgb());
    EXPECT_EQ(raw->style().fillColor(), QStringLiteral("#010203"));
    viewer.setMapStyle(theme, true);
    EXPECT_EQ(raw->style().fillColor(),
              Core::Symbology::GisDefaultSymbolStyles::styleForShapeType(theme, raw->shapeType()).fillColor());
}

TEST_F(GisViewerObjectTest, SettingsSettersStore)
{
    viewer.setShowFPS(true);
    viewer.setShowExtraInfo(true);
    viewer.setExtraInfoText(QStringLiteral("info"));
    viewer.setRenderDebugWindow(true);
    EXPECT_TRUE(viewer.showFPS());
    EXPECT_TRUE(viewer.showExtraInfo());
    EXPECT_EQ(viewer.extraInfoText(), QStringLiteral("info"));
    EXPECT_TRUE(viewer.renderMetricsVisible());
    viewer.setProperty("RenderBackendPreference", QStringLiteral(" Skia_Cpu "));
    EXPECT_EQ(viewer.renderBackendPreference(), Rendering::RenderBackendPreference::SkiaCpu);
    viewer.setRenderBackendPreferenceName(QStringLiteral("unknown"));
    EXPECT_EQ(viewer.renderBackendPreference(), Rendering::RenderBackendPreference::SkiaCpu);
    viewer.setUseHardwareAcceleration(false);
    EXPECT_FALSE(viewer.useHardwareAcceleration());
    QStringList texts;
    QObject::connect(&viewer, &GisViewer::indexCreated, [&texts](const QString& t) { texts.append(t); });
    viewer.notifyIndexCreated(QStringLiteral("roads"));
    EXPECT_EQ(texts, QStringList{QStringLiteral("roads")});
}

} // namespace
} // namespace Vantrel::Viewer::Tests
