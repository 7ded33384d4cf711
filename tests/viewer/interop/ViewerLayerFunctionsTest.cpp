// Layer functions of the C interface seen from the widget: what they store,
// what they signal, and that every removal lets the host free an external
// layer at once, also while a render reads it.
#include "viewer/interop/TextShapes.h"
#include "viewer/interop/VantrelViewer.h"

#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/layers/layers/GisLayerVector.h"
#include "viewer/widget/GisViewer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QThread>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

using namespace Vantrel::Viewer;
using Vantrel::Core::Layers::GisLayerVector;
using Vantrel::Core::Shapes::GisShapePoint;
using Vantrel::Core::Shapes::GisShapePolygon;

namespace {

void pump(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    do {
        VantrelViewer_ProcessEvents();
        QThread::msleep(1);
    } while (timer.elapsed() < milliseconds);
}

// Many small squares, so that a render takes a while.
std::unique_ptr<GisLayerVector> makeSquares(const QString& name)
{
    auto layer = std::make_unique<GisLayerVector>();
    layer->setName(name);
    for (int i = 0; i < 2000; ++i) {
        const double x = i % 50;
        const double y = i / 50;
        auto square = std::make_unique<GisShapePolygon>();
        square->parts().append(
            {GisShapePoint(x, y), GisShapePoint(x + 0.8, y), GisShapePoint(x + 0.8, y + 0.8), GisShapePoint(x, y)});
        layer->addShape(std::move(square));
    }
    return layer;
}

// A viewer showing one external layer of squares at position 0.
class OneExternalLayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        handle = VantrelViewer_Create(100, 100);
        viewer = static_cast<GisViewer*>(handle);
        layer = makeSquares(QStringLiteral("Squares"));
        ASSERT_TRUE(VantrelViewer_AddExternalLayer(handle, layer.get()));
    }

    void TearDown() override
    {
        VantrelViewer_ClearLayers(handle);
        layer.reset();
        VantrelViewer_Destroy(handle);
    }

    void* handle = nullptr;
    GisViewer* viewer = nullptr;
    std::unique_ptr<GisLayerVector> layer;
};

} // namespace

TEST(ViewerLayerFunctions, EveryRemovalReleasesAnExternalLayerDuringARender)
{
    const struct {
        const char* name;
        std::function<void(void*)> remove;
    } removals[] = {
        {"RemoveLayer", [](void* viewer) { EXPECT_TRUE(VantrelViewer_RemoveLayer(viewer, 0)); }},
        {"RemoveLayerByName", [](void* viewer) { EXPECT_TRUE(VantrelViewer_RemoveLayerByName(viewer, L" External ")); }},
        {"ClearLayers", [](void* viewer) { VantrelViewer_ClearLayers(viewer); }},
        {"ClearAll", [](void* viewer) { VantrelViewer_ClearAll(viewer); }},
        {"CloseProject", [](void* viewer) { VantrelViewer_CloseProject(viewer); }},
    };
    void* handle = VantrelViewer_Create(400, 400);
    auto* viewer = static_cast<GisViewer*>(handle);
    for (const auto& removal : removals) {
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(testing::Message() << removal.name << " round " << round);
            auto layer = makeSquares(QStringLiteral("External"));
            ASSERT_TRUE(VantrelViewer_AddExternalLayer(handle, layer.get()));
            VantrelViewer_FullExtent(handle);
            viewer->requestAsyncRender();
            pump(round);
            removal.remove(handle);
            EXPECT_EQ(VantrelViewer_GetLayerCount(handle), 0);
            layer.reset(); // the host frees it at once: no render may read it any more
            pump(5);
        }
    }
    VantrelViewer_Destroy(handle);
}

TEST_F(OneExternalLayer, OpacityIsClampedAndNonFiniteValuesAreRefused)
{
    const struct {
        double opacity;
        bool accepted;
        double stored;
    } rows[] = {{0.25, true, 0.25},
                {1.7, true, 1.0},
                {std::nan(""), false, 1.0},
                {-0.5, true, 0.0},
                {std::numeric_limits<double>::infinity(), false, 0.0},
                {0.0, true, 0.0},
                {1.0, true, 1.0}};
    for (const auto& row : rows) {
        const int generation = viewer->renderGeneration();
        EXPECT_EQ(VantrelViewer_SetLayerOpacity(handle, 0, row.opacity), row.accepted) << row.opacity;
        EXPECT_EQ(layer->opacity(), row.stored) << row.opacity;
        // An accepted change invalidates the render cache; a refusal touches nothing.
        EXPECT_EQ(viewer->renderGeneration() != generation, row.accepted) << row.opacity;
    }
}

TEST_F(OneExternalLayer, RenameSignalsTheLayerListAndTrims)
{
    int changes = 0;
    // The viewer outlives this test body (TearDown clears its layers): the guard ends the connection first.
    QObject guard;
    QObject::connect(viewer, &GisViewer::layersChanged, &guard, [&changes] { ++changes; });
    EXPECT_TRUE(VantrelViewer_SetLayerName(handle, 0, L"\t Blocks \n"));
    EXPECT_EQ(layer->name(), QStringLiteral("Blocks"));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(VantrelViewer_SetLayerName(handle, 0, nullptr)); // an empty name is allowed
    EXPECT_EQ(layer->name(), QString());
    EXPECT_FALSE(VantrelViewer_SetLayerName(handle, 1, L"x"));
    EXPECT_EQ(changes, 2);
}

TEST_F(OneExternalLayer, ClearAllRemovesTextShapesButNotOtherLabels)
{
    QPointer<QLabel> text = new QLabel(QStringLiteral("Here"), viewer);
    Interop::attachTextShape(viewer, text, 5.0, 5.0);
    QPointer<QLabel> other = new QLabel(QStringLiteral("Host label"), viewer);
    VantrelViewer_ClearLayers(handle);
    EXPECT_FALSE(text.isNull()); // clearing layers keeps text shapes
    VantrelViewer_ClearAll(handle);
    EXPECT_FALSE(text.isNull() ? false : text->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(text.isNull());
    EXPECT_FALSE(other.isNull());
}

TEST_F(OneExternalLayer, FarOffTextShapesAreHiddenAndComeBack)
{
    viewer->show();
    auto* text = new QLabel(QStringLiteral("Far"), viewer);
    const QPointF near = viewer->worldToScreen(GisShapePoint(5.0, 5.0));
    ASSERT_TRUE(std::isfinite(near.x()) && std::isfinite(near.y()));
    // Finite but far beyond the int range once projected to the screen.
    for (const double far : {1e300, -1e300, 1e12}) {
        SCOPED_TRACE(far);
        Interop::attachTextShape(viewer, text, far, far);
        EXPECT_FALSE(text->isVisible());
        EXPECT_LE(std::abs(double(text->x())), double(QWIDGETSIZE_MAX));
        Interop::placeTextShape(viewer, text, 5.0, 5.0);
        EXPECT_TRUE(text->isVisible());
        EXPECT_LE(std::abs(text->x() + text->width() / 2.0 - near.x()), 1.0);
    }
    VantrelViewer_ClearAll(handle);
}
