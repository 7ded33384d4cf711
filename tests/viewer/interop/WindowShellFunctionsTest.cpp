// The window shell's C functions driven from C++ and checked through the
// widgets' object names, as a host or a test harness finds them.
#include "viewer/interop/VantrelViewer.h"
#include "viewer/interop/VantrelViewerMapControls.h"
#include "viewer/interop/VantrelWindow.h"

#include "tests/viewer/interop/HostEventPump.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/layers/layers/GisLayerVector.h"
#include "viewer/interop/LegendItemsJson.h"
#include "viewer/interop/ViewerOverlayRegistry.h"
#include "viewer/interop/controls/GisMeasureTool.h"
#include "viewer/interop/ViewerRegistries.h"
#include "viewer/interop/WindowShell.h"
#include "viewer/widget/GisViewer.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTextEdit>
#include <QTemporaryDir>
#include <QToolBar>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace Vantrel::Viewer::Tests {
namespace {

// Lets the event loop run until the window is gone.
void pumpUntilDeleted(const QPointer<QMainWindow>& window)
{
    pumpHostEventsUntil([&window] { return window.isNull(); });
}

class WindowShell : public ::testing::Test {
protected:
    void SetUp() override
    {
        handle = VantrelWindow_Create(640, 480, L"Shell");
        ASSERT_NE(handle, nullptr);
        window = static_cast<QMainWindow*>(handle);
    }
    void TearDown() override { VantrelWindow_Destroy(window.data()); }

    void* handle = nullptr;
    QPointer<QMainWindow> window;
};

TEST(WindowShellCreate, SizesBelowTwoBecomeOneAndNullTitleReadsVantrel)
{
    void* handle = VantrelWindow_Create(0, 1, nullptr);
    ASSERT_NE(handle, nullptr);
    auto* window = static_cast<QMainWindow*>(handle);
    EXPECT_EQ(window->size(), QSize(1, 1));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vantrel"));
    EXPECT_NE(window->statusBar(), nullptr);
    EXPECT_FALSE(VantrelWindow_IsVisible(handle));
    VantrelWindow_Destroy(handle);

    handle = VantrelWindow_Create(-5, 300, L"");
    EXPECT_EQ(static_cast<QMainWindow*>(handle)->size(), QSize(1, 300));
    EXPECT_EQ(static_cast<QMainWindow*>(handle)->windowTitle(), QString());
    VantrelWindow_Destroy(handle);
}

TEST_F(WindowShell, TwoPanesShareTheWidthAndKeepTheirTitlesAsPlainText)
{
    void* left = VantrelWindow_AddViewerPane(handle, L"<b>North</b>");
    void* right = VantrelWindow_AddViewerPane(handle, L"South");
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    auto* container = window->findChild<QWidget*>(QStringLiteral("VantrelViewerPaneContainer"));
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(window->centralWidget(), container);
    EXPECT_EQ(container->layout()->count(), 2);
    auto* row = qobject_cast<QHBoxLayout*>(container->layout());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->stretch(0), 1);
    EXPECT_EQ(row->stretch(1), 1);
    EXPECT_EQ(row->spacing(), 1);
    row->setGeometry(QRect(0, 0, 801, 400));
    auto* leftViewer = static_cast<GisViewer*>(left);
    auto* rightViewer = static_cast<GisViewer*>(right);
    QWidget* leftPane = row->itemAt(0)->widget();
    QWidget* rightPane = row->itemAt(1)->widget();
    EXPECT_EQ(leftViewer->parentWidget(), leftPane);
    EXPECT_EQ(rightViewer->parentWidget(), rightPane);
    EXPECT_EQ(leftPane->width(), 400);
    EXPECT_EQ(rightPane->width(), 400);
    EXPECT_EQ(Interop::viewerWindow(left), window.data());
    EXPECT_EQ(Interop::viewerWindow(right), window.data());
    // The native window comes on demand (a native OpenGL child spoils the window's composition).
    EXPECT_FALSE(leftViewer->testAttribute(Qt::WA_NativeWindow));
    EXPECT_NE(VantrelViewer_GetNativeHandle(left), 0u);

    const QList<QLabel*> titles = container->findChildren<QLabel*>();
    ASSERT_EQ(titles.size(), 2);
    EXPECT_EQ(titles[0]->text(), QStringLiteral("<b>North</b>"));
    EXPECT_EQ(titles[0]->textFormat(), Qt::PlainText);
    EXPECT_EQ(titles[0]->height(), 28);
    EXPECT_EQ(titles[0]->alignment(), Qt::AlignCenter);

    // The panes are ordinary viewers: showing one shows the window.
    VantrelViewer_Show(left);
    EXPECT_TRUE(window->isVisible() || window->testAttribute(Qt::WA_WState_ExplicitShowHide));
    window->hide();
}

TEST_F(WindowShell, PaneRefusedWhenTheContainerHasAnotherLayout)
{
    auto* container = new QWidget(window);
    container->setObjectName(QStringLiteral("VantrelViewerPaneContainer"));
    new QVBoxLayout(container);
    window->setCentralWidget(container);
    EXPECT_EQ(VantrelWindow_AddViewerPane(handle, L"x"), nullptr);
    EXPECT_TRUE(window->findChildren<GisViewer*>().isEmpty());
}

TEST_F(WindowShell, TextPanelKeepsTheViewerHiddenAndReadsPlainText)
{
    void* viewer = VantrelWindow_SetCentralViewer(handle);
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(window->centralWidget(), static_cast<QWidget*>(static_cast<GisViewer*>(viewer)));
    EXPECT_FALSE(VantrelWindow_SetCentralText(handle, L"none yet"));
    ASSERT_TRUE(VantrelWindow_SetCentralTextPanel(handle, L"<h1>Report</h1>"));
    auto* panel = window->findChild<QTextEdit*>(QStringLiteral("VantrelCentralTextPanel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(window->centralWidget(), panel);
    EXPECT_TRUE(panel->isReadOnly());
    EXPECT_FALSE(panel->acceptRichText());
    EXPECT_EQ(panel->toPlainText(), QStringLiteral("<h1>Report</h1>"));
    auto* kept = static_cast<GisViewer*>(viewer);
    EXPECT_EQ(kept->parentWidget(), window.data());
    EXPECT_TRUE(kept->isHidden());
    EXPECT_TRUE(VantrelWindow_SetCentralText(handle, L"line 1\nline 2"));
    EXPECT_EQ(panel->toPlainText(), QStringLiteral("line 1\nline 2"));
    // Attribution needs a central viewer: nothing on a text panel.
    VantrelWindow_SetAttributionText(handle, L"© Map data");
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("VantrelAttributionText")), nullptr);
}

TEST_F(WindowShell, ReplacedCentralViewerStaysUsable)
{
    void* first = VantrelWindow_SetCentralViewer(handle);
    void* second = VantrelWindow_SetCentralViewer(handle);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(window->centralWidget(), static_cast<QWidget*>(static_cast<GisViewer*>(second)));
    // The host's first handle still names a live viewer.
    EXPECT_EQ(window->findChildren<GisViewer*>().size(), 2);
    VantrelViewer_SetScaleBarVisible(first, true);
    EXPECT_TRUE(VantrelViewer_GetScaleBarVisible(first));
    EXPECT_TRUE(static_cast<GisViewer*>(first)->isHidden());
}

TEST_F(WindowShell, PaneAfterACentralViewerIsVisibleInANewContainer)
{
    void* firstPane = VantrelWindow_AddViewerPane(handle, L"First");
    ASSERT_NE(firstPane, nullptr);
    void* central = VantrelWindow_SetCentralViewer(handle);
    ASSERT_NE(central, nullptr);
    auto* pane = static_cast<GisViewer*>(VantrelWindow_AddViewerPane(handle, L"Second"));
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->isVisibleTo(window));
    EXPECT_FALSE(static_cast<GisViewer*>(central)->isVisibleTo(window));
    EXPECT_FALSE(static_cast<GisViewer*>(firstPane)->isVisibleTo(window));
    // The new container holds only the new pane.
    QWidget* container = window->centralWidget();
    ASSERT_NE(container, nullptr);
    EXPECT_TRUE(container->isAncestorOf(pane));
    EXPECT_EQ(container->findChildren<GisViewer*>().size(), 1);
}

TEST_F(WindowShell, AttributionGoesOnTheCurrentCentralViewer)
{
    auto* first = static_cast<GisViewer*>(VantrelWindow_SetCentralViewer(handle));
    VantrelWindow_SetAttributionText(handle, L"Old source");
    auto* second = static_cast<GisViewer*>(VantrelWindow_SetCentralViewer(handle));
    VantrelWindow_SetAttributionText(handle, L"New source");
    auto* label = second->findChild<QLabel*>(QStringLiteral("VantrelAttributionText"), Qt::FindDirectChildrenOnly);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("New source"));
    EXPECT_TRUE(label->isVisibleTo(window));
    auto* old = first->findChild<QLabel*>(QStringLiteral("VantrelAttributionText"));
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->text(), QStringLiteral("Old source"));
}

TEST_F(WindowShell, AttributionSitsBottomRightAndHidesWhenBlank)
{
    auto* viewer = static_cast<GisViewer*>(VantrelWindow_SetCentralViewer(handle));
    ASSERT_NE(viewer, nullptr);
    viewer->resize(600, 400);
    VantrelWindow_SetAttributionText(handle, L"  <b>© OpenStreetMap</b> contributors ");
    auto* label = window->findChild<QLabel*>(QStringLiteral("VantrelAttributionText"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->parentWidget(), viewer);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), QStringLiteral("<b>© OpenStreetMap</b> contributors"));
    EXPECT_FALSE(label->isHidden());
    EXPECT_EQ(label->x(), std::max(8, 600 - label->width() - 8));
    EXPECT_EQ(label->y(), std::max(8, 400 - label->height() - 8));
    viewer->resize(700, 500);
    QCoreApplication::sendPostedEvents();
    QResizeEvent resize(QSize(700, 500), QSize(600, 400));
    QCoreApplication::sendEvent(viewer, &resize);
    EXPECT_EQ(label->x(), std::max(8, 700 - label->width() - 8));
    VantrelWindow_SetAttributionText(handle, L"   ");
    EXPECT_TRUE(label->isHidden());
    EXPECT_EQ(window->findChildren<QLabel*>(QStringLiteral("VantrelAttributionText")).size(), 1);
}

TEST_F(WindowShell, StatusTextStays)
{
    VantrelWindow_SetStatusText(handle, L"Loaded 3 layers");
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Loaded 3 layers"));
    for (int i = 0; i < 10; ++i)
        VantrelViewer_ProcessEvents();
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Loaded 3 layers"));
    // A toolbar button's tip shows while the pointer is over it; leaving it
    // (an empty tip) brings the host's text back instead of a blank bar.
    QStatusTipEvent over(QStringLiteral("Zoom in"));
    QCoreApplication::sendEvent(window, &over);
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Zoom in"));
    QStatusTipEvent left{QString()};
    QCoreApplication::sendEvent(window, &left);
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Loaded 3 layers"));
    window->statusBar()->clearMessage();
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Loaded 3 layers"));
}

TEST_F(WindowShell, LogLinesAreParagraphsOfPlainText)
{
    VantrelWindow_AppendLog(handle, L"nothing to append to");
    ASSERT_TRUE(VantrelWindow_AddLogPanel(handle, L"Log"));
    ASSERT_TRUE(VantrelWindow_AddLogPanel(handle, L"Again"));
    EXPECT_EQ(window->findChildren<QDockWidget*>(QStringLiteral("VantrelLogDock")).size(), 1);
    auto* log = window->findChild<QTextEdit*>(QStringLiteral("VantrelLogPanel"));
    ASSERT_NE(log, nullptr);
    VantrelWindow_AppendLog(handle, L"<img src=x> first");
    VantrelWindow_AppendLog(handle, L"second & <b>third</b>");
    EXPECT_EQ(log->toPlainText(), QStringLiteral("<img src=x> first\nsecond & <b>third</b>"));
    EXPECT_EQ(log->document()->blockCount(), 2);
    VantrelWindow_ClearLog(handle);
    EXPECT_TRUE(log->toPlainText().isEmpty());
}

TEST_F(WindowShell, LegendItemsTitleAndWidth)
{
    EXPECT_FALSE(VantrelWindow_SetLegendItemsJson(handle, L"[]"));
    EXPECT_FALSE(VantrelWindow_SetLegendWidth(handle, 200));
    ASSERT_TRUE(VantrelWindow_AddLegendPanel(handle, L"Legend"));
    ASSERT_TRUE(VantrelWindow_AddLegendPanel(handle, L"Legend"));
    auto* list = window->findChild<QListWidget*>(QStringLiteral("VantrelLegendPanel"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->iconSize(), QSize(72, 42));
    ASSERT_TRUE(VantrelWindow_SetLegendItemsJson(
        handle, L"[{\"label\":\" Roads \",\"shape\":\"line\"},{\"enabled\":false,\"label\":\"off\"},"
                L"{\"label\":\"  \",\"shape\":\"none\"},{\"label\":\"<b>Wells</b>\",\"shape\":\"point\","
                L"\"style\":{\"pointColor\":\"#ff0000\",\"pointSize\":100}}, 7]"));
    ASSERT_EQ(list->count(), 4);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Roads"));
    EXPECT_FALSE(list->item(0)->icon().isNull());
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("(empty)"));
    EXPECT_TRUE(list->item(1)->icon().isNull());
    EXPECT_EQ(list->item(2)->text(), QStringLiteral("<b>Wells</b>"));
    EXPECT_EQ(list->item(3)->text(), QStringLiteral("(empty)")); // a non-object element is an empty item
    // "{}" is refused and keeps the items; "[]" clears.
    EXPECT_FALSE(VantrelWindow_SetLegendItemsJson(handle, L"{}"));
    EXPECT_FALSE(VantrelWindow_SetLegendItemsJson(handle, L"[broken"));
    EXPECT_EQ(list->count(), 4);
    EXPECT_TRUE(VantrelWindow_SetLegendItemsJson(handle, L"[]"));
    EXPECT_EQ(list->count(), 0);

    EXPECT_TRUE(VantrelWindow_SetLegendTitle(handle, L"Legend"));
    EXPECT_EQ(window->findChild<QDockWidget*>(QStringLiteral("VantrelLegendDock"))->windowTitle(),
              QStringLiteral("Legend"));
    auto* dock = window->findChild<QDockWidget*>(QStringLiteral("VantrelLegendDock"));
    EXPECT_TRUE(VantrelWindow_SetLegendWidth(handle, 240));
    EXPECT_EQ(dock->minimumWidth(), 240);
    EXPECT_EQ(dock->maximumWidth(), 240);
    EXPECT_FALSE(VantrelWindow_SetLegendWidth(handle, 0));
    EXPECT_FALSE(VantrelWindow_SetLegendWidth(handle, -3));
    EXPECT_EQ(dock->minimumWidth(), 240);
}

TEST(LegendSwatch, PointSizeIsClampedAndColoursFallBack)
{
    struct Case {
        const char* style;
        int diameter;
    };
    for (const Case& row : std::vector<Case>{{R"({"pointSize":100})", 36},
                                             {R"({"pointSize":1})", 3},
                                             {R"({"pointSize":-4})", 6},
                                             {R"({})", 6},
                                             {R"({"pointSize":"big"})", 6}}) {
        const QJsonObject style = QJsonDocument::fromJson(row.style).object();
        const QImage image = Interop::legendSwatch(QStringLiteral("point"), style);
        ASSERT_EQ(image.size(), QSize(72, 42));
        // Opaque pixels along the middle row span the diameter plus the outline.
        int first = -1, last = -1;
        for (int x = 0; x < 72; ++x) {
            if (qAlpha(image.pixel(x, 21)) > 128) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        const int span = last - first + 1;
        EXPECT_NEAR(span, row.diameter + 1, 2) << row.style;
        if (row.diameter >= 36)
            EXPECT_EQ(QColor(image.pixel(36, 21)).name(), QStringLiteral("#d95f35")) << row.style;
    }
    // A rectangle swatch with its fill opacity and fallback colours.
    const QImage rectangle = Interop::legendSwatch(
        QStringLiteral("polygon"), QJsonDocument::fromJson(R"({"fillColor":"nope","fillOpacity":128,"lineWidth":1e308})")
                                       .object());
    EXPECT_EQ(qAlpha(rectangle.pixel(0, 0)), 0);
    EXPECT_GT(qAlpha(rectangle.pixel(36, 21)), 0);
}

int commandCalls = 0;
int lastCommand = 0;
void recordCommand(int id, void* userData)
{
    ++commandCalls;
    lastCommand = id;
    if (userData)
        VantrelWindow_Destroy(userData);
}

TEST_F(WindowShell, CommandsCallBackByIdAndAreFoundByName)
{
    commandCalls = 0;
    EXPECT_TRUE(VantrelWindow_AddCommandToolbar(handle, L"{}", recordCommand, nullptr));
    EXPECT_FALSE(VantrelWindow_AddCommandToolbar(handle, L"[]", recordCommand, nullptr));
    EXPECT_FALSE(VantrelWindow_AddCommandToolbar(handle, L"{\"commands\":[]}", nullptr, nullptr));
    ASSERT_TRUE(VantrelWindow_AddCommandToolbar(
        handle,
        L"{\"commands\":[{\"id\":3,\"text\":\"Open\"},{\"id\":-2,\"text\":\"Close\",\"enabled\":false,"
        L"\"separatorBefore\":true},{\"text\":\"Zero\"}]}",
        recordCommand, nullptr));
    auto* open = window->findChild<QAction*>(QStringLiteral("VantrelCommand_3"));
    auto* close = window->findChild<QAction*>(QStringLiteral("VantrelCommand_-2"));
    ASSERT_NE(open, nullptr);
    ASSERT_NE(close, nullptr);
    ASSERT_NE(window->findChild<QAction*>(QStringLiteral("VantrelCommand_0")), nullptr);
    EXPECT_EQ(open->text(), QStringLiteral("Open"));
    EXPECT_FALSE(close->isEnabled());
    auto* toolbar = qobject_cast<QToolBar*>(open->parent());
    ASSERT_NE(toolbar, nullptr);
    EXPECT_FALSE(toolbar->isMovable());
    EXPECT_EQ(window->toolBarArea(toolbar), Qt::TopToolBarArea);
    EXPECT_EQ(toolbar->actions().size(), 4); // with the separator
    EXPECT_TRUE(toolbar->actions()[1]->isSeparator());

    open->trigger();
    EXPECT_EQ(commandCalls, 1);
    EXPECT_EQ(lastCommand, 3);
    EXPECT_TRUE(VantrelWindow_SetCommandEnabled(handle, -2, true));
    EXPECT_TRUE(close->isEnabled());
    EXPECT_FALSE(VantrelWindow_SetCommandEnabled(handle, 99, true));
}

TEST(WindowShellDestroy, FromInsideItsCommandCallback)
{
    commandCalls = 0;
    void* handle = VantrelWindow_Create(300, 200, L"Doomed");
    QPointer<QMainWindow> window(static_cast<QMainWindow*>(handle));
    void* viewer = VantrelWindow_SetCentralViewer(handle);
    VantrelViewer_SetScaleBarVisible(viewer, true);
    ASSERT_TRUE(VantrelWindow_AddCommandToolbar(handle, L"{\"commands\":[{\"id\":1,\"text\":\"Quit\"}]}",
                                                recordCommand, handle));
    QPointer<QAction> quit = window->findChild<QAction*>(QStringLiteral("VantrelCommand_1"));
    quit->trigger(); // destroys the window from inside the callback
    EXPECT_EQ(commandCalls, 1);
    EXPECT_EQ(Interop::viewerWindow(viewer), nullptr);
    EXPECT_EQ(Interop::findViewerOverlayRecord(static_cast<GisViewer*>(viewer)), nullptr);
    ASSERT_FALSE(window.isNull()); // still on the stack: deleted afterwards
    EXPECT_FALSE(window->isVisible());
    // No callback runs once the call returned, even before the deletion.
    quit->trigger();
    EXPECT_EQ(commandCalls, 1);
    pumpUntilDeleted(window);
    EXPECT_TRUE(window.isNull());
}

TEST_F(WindowShell, ControlValuesByKind)
{
    auto* panel = new QWidget(window);
    auto* slider = new QSlider(Qt::Horizontal, panel);
    slider->setObjectName(QStringLiteral("VantrelControl_1"));
    slider->setRange(0, 100);
    auto* spin = new QDoubleSpinBox(panel);
    spin->setObjectName(QStringLiteral("VantrelControl_2"));
    spin->setRange(1, 5);
    auto* edit = new QLineEdit(panel);
    edit->setObjectName(QStringLiteral("VantrelControl_3"));
    auto* box = new QComboBox(panel);
    box->setObjectName(QStringLiteral("VantrelControl_4"));
    box->addItems({QStringLiteral("Alpha"), QStringLiteral("Beta")});
    auto* bar = new QProgressBar(panel);
    bar->setObjectName(QStringLiteral("VantrelControl_5"));
    bar->setRange(0, 100);
    auto* other = new QLabel(panel);
    other->setObjectName(QStringLiteral("VantrelControl_6"));

    int sliderChanges = 0;
    QObject::connect(slider, &QSlider::valueChanged, slider, [&sliderChanges] { ++sliderChanges; });
    EXPECT_TRUE(VantrelWindow_SetControlValue(handle, 1, 7.9, nullptr));
    EXPECT_EQ(slider->value(), 7);
    EXPECT_EQ(sliderChanges, 1); // as a user change would
    EXPECT_FALSE(VantrelWindow_SetControlValue(handle, 1, std::numeric_limits<double>::infinity(), nullptr));
    EXPECT_FALSE(VantrelWindow_SetControlValue(handle, 1, std::nan(""), nullptr));
    EXPECT_TRUE(VantrelWindow_SetControlValue(handle, 1, 1e12, nullptr));
    EXPECT_EQ(slider->value(), 100);
    EXPECT_TRUE(VantrelWindow_SetControlValue(handle, 1, -7.9, nullptr));
    EXPECT_EQ(slider->value(), 0);

    EXPECT_TRUE(VantrelWindow_SetControlValue(handle, 2, 9.0, nullptr));
    EXPECT_EQ(spin->value(), 5.0);
    EXPECT_FALSE(VantrelWindow_SetControlValue(handle, 2, std::nan(""), nullptr));

    EXPECT_FALSE(VantrelWindow_SetControlValue(handle, 3, 0, nullptr));
    EXPECT_TRUE(VantrelWindow_SetControlValue(handle, 3, 0, L"<b>hi</b>"));
    EXPECT_EQ(edit->text(), QStringLiteral("<b>hi</b>"));

    EXPECT_TRUE(VantrelWindow_SetControlValue(handle, 4, 0, L"BETA"));
    EXPECT_EQ(box->currentText(), QStringLiteral("Beta"));
    EXPECT_FALSE(VantrelWindow_SetControlValue(handle, 4, 0, L"Gamma"));
    EXPECT_FALSE(VantrelWindow_SetControlValue(handle, 4, 0, nullptr));

    EXPECT_TRUE(VantrelWindow_SetControlValue(handle, 5, 250, nullptr));
    EXPECT_EQ(bar->value(), 100);
    EXPECT_TRUE(VantrelWindow_SetControlValue(handle, 5, 42.9, L"%v files"));
    EXPECT_EQ(bar->value(), 42);
    EXPECT_EQ(bar->format(), QStringLiteral("%v files"));

    EXPECT_FALSE(VantrelWindow_SetControlValue(handle, 6, 1, L"x"));
    EXPECT_FALSE(VantrelWindow_SetControlValue(handle, 7, 1, L"x"));

    EXPECT_TRUE(VantrelWindow_SetControlEnabled(handle, 4, false));
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(VantrelWindow_SetControlEnabled(handle, 8, false));
}

TEST_F(WindowShell, ControlOptionsRefillWithoutSignals)
{
    auto* box = new QComboBox(window);
    box->setObjectName(QStringLiteral("VantrelControl_9"));
    box->addItems({QStringLiteral("a"), QStringLiteral("b")});
    box->setCurrentIndex(1);
    int changes = 0;
    QObject::connect(box, &QComboBox::currentTextChanged, box, [&changes] { ++changes; });
    EXPECT_FALSE(VantrelWindow_SetControlOptionsJson(handle, 9, L"[\"a\", 1]"));
    EXPECT_FALSE(VantrelWindow_SetControlOptionsJson(handle, 9, L"{}"));
    EXPECT_FALSE(VantrelWindow_SetControlOptionsJson(handle, 9, nullptr));
    EXPECT_EQ(box->count(), 2);
    EXPECT_TRUE(VantrelWindow_SetControlOptionsJson(handle, 9, L"[\"x\", \"B\", \"y\"]"));
    EXPECT_EQ(box->count(), 3);
    EXPECT_EQ(box->currentText(), QStringLiteral("B"));
    EXPECT_TRUE(VantrelWindow_SetControlOptionsJson(handle, 9, L"[\"p\", \"q\"]"));
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_TRUE(VantrelWindow_SetControlOptionsJson(handle, 9, L"[]"));
    EXPECT_EQ(box->count(), 0);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(box->signalsBlocked());
    EXPECT_FALSE(VantrelWindow_SetControlOptionsJson(handle, 10, L"[]"));
}

TEST_F(WindowShell, LayerPanelRefusedForAPaneViewer)
{
    void* pane = VantrelWindow_AddViewerPane(handle, L"Pane");
    ASSERT_NE(pane, nullptr);
    EXPECT_FALSE(VantrelWindow_AddLayerPanel(handle, pane, 3));
    EXPECT_EQ(window->findChild<QDockWidget*>(QStringLiteral("VantrelLayerPanel")), nullptr);
    // The selector takes any viewer.
    EXPECT_TRUE(VantrelWindow_AddLayerSelector(handle, pane, 1));
    EXPECT_NE(window->findChild<QToolBar*>(QStringLiteral("VantrelLayerSelector")), nullptr);
    EXPECT_FALSE(VantrelWindow_AddLayerSelector(handle, nullptr, 1));
}

TEST_F(WindowShell, SelectedLayerIndexIsTheListRow)
{
    EXPECT_EQ(VantrelWindow_GetSelectedLayerIndex(handle), -1);
    void* viewer = VantrelWindow_SetCentralViewer(handle);
    EXPECT_FALSE(VantrelWindow_AddLayerPanel(handle, nullptr, 3));
    EXPECT_FALSE(VantrelWindow_AddLayerPanel(nullptr, viewer, 3));
    ASSERT_TRUE(VantrelWindow_AddLayerPanel(handle, viewer, 3));
    auto* list = window->findChild<QListWidget*>(QStringLiteral("VantrelLayerList"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(VantrelWindow_GetSelectedLayerIndex(handle), -1); // no layers yet
    for (const char* name : {"c", "b", "a"}) {
        auto layer = std::make_unique<Core::Layers::GisLayerVector>();
        layer->setName(QString::fromLatin1(name));
        layer->addShape(std::make_unique<Core::Shapes::GisShapePoint>(1.0, 2.0));
        static_cast<GisViewer*>(viewer)->addLayer(std::move(layer));
    }
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(VantrelWindow_GetSelectedLayerIndex(handle), 0);
    // The panel's buttons, found as a host finds them: by their text.
    QPushButton* moveDown = nullptr;
    for (QPushButton* button : window->findChild<QDockWidget*>(QStringLiteral("VantrelLayerPanel"))
                                   ->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Move Down"))
            moveDown = button;
    }
    ASSERT_NE(moveDown, nullptr);
    moveDown->click();
    EXPECT_EQ(VantrelWindow_GetSelectedLayerIndex(handle), 1);
    EXPECT_EQ(static_cast<GisViewer*>(viewer)->mapLayerAt(1)->name(), QStringLiteral("a"));
}

TEST(WindowShellViewer, OneCallWindowIsRegisteredAndGoesWithItsViewer)
{
    void* viewer = VantrelViewer_CreateWindow(400, 300, L"Map", false);
    ASSERT_NE(viewer, nullptr);
    QPointer<QWidget> window = Interop::viewerWindow(viewer);
    ASSERT_FALSE(window.isNull());
    auto* main = qobject_cast<QMainWindow*>(window.data());
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->centralWidget(), static_cast<QWidget*>(static_cast<GisViewer*>(viewer)));
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Map"));
    EXPECT_FALSE(main->isVisible());
    VantrelViewer_Destroy(viewer);
    EXPECT_TRUE(window.isNull());
}

// A window whose content could not be made is not left behind: the host got
// no handle to destroy it with.
TEST(WindowShellViewer, AWindowWhoseContentFailsIsDestroyedAgain)
{
    struct Case {
        const char* name;
        std::function<void*(void*)> fill;
        bool kept;
    };
    const std::vector<Case> cases{
        {"no content", [](void*) -> void* { return nullptr; }, false},
        {"content throws", [](void*) -> void* { throw std::bad_alloc(); }, false},
        {"a central viewer", [](void* window) { return VantrelWindow_SetCentralViewer(window); }, true},
    };
    for (const Case& c : cases) {
        void* handle = nullptr;
        QPointer<QMainWindow> made;
        void* answer = Interop::createFilledWindow(300, 200, L"Filled", [&](void* window) {
            handle = window;
            made = static_cast<QMainWindow*>(window);
            return c.fill(window);
        });
        ASSERT_NE(handle, nullptr) << c.name;
        EXPECT_EQ(answer != nullptr, c.kept) << c.name;
        if (c.kept) {
            ASSERT_FALSE(made.isNull()) << c.name;
            EXPECT_EQ(Interop::viewerWindow(answer), made.data()) << c.name;
            VantrelWindow_Destroy(handle);
        } else {
            EXPECT_EQ(Interop::mainWindowFromHandle(handle), nullptr) << c.name;
        }
        pumpUntilDeleted(made);
        EXPECT_TRUE(made.isNull()) << c.name;
    }
}

struct ControlCall {
    int id;
    double value;
    bool hasText;
    QString text;
};
std::vector<ControlCall> controlCalls;
void* destroyOnControl = nullptr;
void recordControl(int id, double value, const wchar_t* text, void* userData)
{
    controlCalls.push_back({id, value, text != nullptr, text ? QString::fromWCharArray(text) : QString()});
    (void)userData;
    if (destroyOnControl)
        VantrelWindow_Destroy(std::exchange(destroyOnControl, nullptr));
}

const wchar_t* const ControlPanelJson =
    L"{\"title\":\"Controls\",\"area\":\" Right \",\"controls\":["
    L"{\"id\":1,\"type\":\"slider\",\"label\":\"<b>Level</b>\",\"minimum\":0,\"maximum\":100,\"value\":5},"
    L"{\"id\":2,\"type\":\"color\",\"label\":\"Tint\",\"value\":\"#00ff00\"},"
    L"{\"id\":3,\"type\":\"combo\",\"label\":\"Mode\",\"options\":[\"alpha\",\"beta\"]},"
    L"{\"id\":4,\"type\":\"progress\",\"label\":\"Done\"},"
    L"{\"id\":5,\"type\":\"Slider\",\"label\":\"skipped\"}]}";

TEST_F(WindowShell, ControlPanelCallsTheHostWithIdsValuesAndTexts)
{
    controlCalls.clear();
    EXPECT_FALSE(VantrelWindow_AddControlPanel(handle, L"{\"controls\":[]}", recordControl, nullptr));
    EXPECT_FALSE(VantrelWindow_AddControlPanel(handle, L"[]", recordControl, nullptr));
    EXPECT_FALSE(VantrelWindow_AddControlPanel(handle, ControlPanelJson, nullptr, nullptr));
    ASSERT_TRUE(VantrelWindow_AddControlPanel(handle, ControlPanelJson, recordControl, nullptr));
    auto* dock = window->findChild<QDockWidget*>(QStringLiteral("VantrelControlPanel"));
    ASSERT_NE(dock, nullptr);
    EXPECT_EQ(window->dockWidgetArea(dock), Qt::RightDockWidgetArea);
    EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("VantrelControl_5")), nullptr);
    EXPECT_TRUE(controlCalls.empty()); // building calls nothing

    EXPECT_TRUE(VantrelWindow_SetControlValue(handle, 1, 7.9, nullptr));
    EXPECT_TRUE(VantrelWindow_SetControlValue(handle, 3, 0, L"BETA"));
    EXPECT_TRUE(VantrelWindow_SetControlValue(handle, 4, 250, nullptr));
    EXPECT_EQ(window->findChild<QProgressBar*>(QStringLiteral("VantrelControl_4"))->value(), 100);
    ASSERT_EQ(controlCalls.size(), 2u);
    EXPECT_EQ(controlCalls[0].id, 1);
    EXPECT_EQ(controlCalls[0].value, 7.0);
    EXPECT_FALSE(controlCalls[0].hasText);
    EXPECT_EQ(controlCalls[1].id, 3);
    EXPECT_EQ(controlCalls[1].text, QStringLiteral("beta"));
    EXPECT_FALSE(VantrelWindow_SetControlOptionsJson(handle, 3, L"[\"a\", 1]"));
    EXPECT_EQ(window->findChild<QComboBox*>(QStringLiteral("VantrelControl_3"))->count(), 2);
}

TEST_F(WindowShell, ColourTextNeverEntersAStyleSheetAsCode)
{
    ASSERT_TRUE(VantrelWindow_AddControlPanel(handle, ControlPanelJson, recordControl, nullptr));
    auto* button = window->findChild<QPushButton*>(QStringLiteral("VantrelControl_2"));
    ASSERT_NE(button, nullptr);
    const wchar_t* injected = L"red; } QWidget { background: url(x) }";
    EXPECT_TRUE(VantrelWindow_SetControlValue(handle, 2, 0, injected));
    EXPECT_EQ(button->property("color").toString(), QString::fromWCharArray(injected));
    EXPECT_FALSE(button->styleSheet().contains(QStringLiteral("url")));
    EXPECT_FALSE(button->styleSheet().contains(QStringLiteral("background")));
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget != button)
            EXPECT_FALSE(widget->styleSheet().contains(QStringLiteral("url(x)"))) << widget->objectName().toStdString();
    }
    EXPECT_TRUE(VantrelWindow_SetControlValue(handle, 2, 0, L"Red"));
    EXPECT_TRUE(button->styleSheet().contains(QStringLiteral("background:#ff0000")));
    EXPECT_FALSE(VantrelWindow_SetControlValue(handle, 2, 0, nullptr));
}

TEST(WindowShellDestroy, FromInsideItsControlCallback)
{
    controlCalls.clear();
    void* handle = VantrelWindow_Create(300, 200, L"Doomed");
    QPointer<QMainWindow> window(static_cast<QMainWindow*>(handle));
    ASSERT_TRUE(VantrelWindow_AddControlPanel(handle, ControlPanelJson, recordControl, nullptr));
    QPointer<QSlider> slider = window->findChild<QSlider*>(QStringLiteral("VantrelControl_1"));
    destroyOnControl = handle;
    slider->setValue(20);
    ASSERT_EQ(controlCalls.size(), 1u);
    ASSERT_FALSE(window.isNull());
    slider->setValue(30); // the window is closed to its host: no second call
    EXPECT_EQ(controlCalls.size(), 1u);
    pumpUntilDeleted(window);
    EXPECT_TRUE(window.isNull());
}

void destroyWindowOnEvent(const VantrelViewerEvent* event, const wchar_t*, void* userData)
{
    if (event->eventType == VantrelViewerEvent_LayersChanged && userData)
        VantrelWindow_Destroy(userData);
}

TEST(WindowShellDestroy, FromAnEventCallbackDuringLoadLargeLayer)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile file(folder.filePath(QStringLiteral("points.geojson")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"type":"FeatureCollection","features":[)");
    for (int i = 0; i < 2000; ++i)
        file.write(QStringLiteral(R"(%1{"type":"Feature","properties":{},"geometry":{"type":"Point","coordinates":[%2,%3]}})")
                       .arg(i ? QStringLiteral(",") : QString())
                       .arg(i % 50)
                       .arg(i / 50)
                       .toUtf8());
    file.write("]}");
    file.close();

    void* handle = VantrelWindow_Create(400, 300, L"Loading");
    QPointer<QMainWindow> window(static_cast<QMainWindow*>(handle));
    void* viewer = VantrelWindow_SetCentralViewer(handle);
    const std::wstring json = QStringLiteral(R"({"filePath":"%1","layerName":"Points"})")
                                  .arg(file.fileName())
                                  .toStdWString();
    ASSERT_TRUE(VantrelWindow_AddCancellableLayerLoadToolbar(handle, viewer, json.c_str()));
    QPointer<QAction> load;
    for (QAction* action : window->findChildren<QAction*>()) {
        if (action->text() == QStringLiteral("Load Large Layer"))
            load = action;
    }
    ASSERT_FALSE(load.isNull());
    // The load clears the layers first: the event callback destroys the window there.
    VantrelViewer_SetEventCallback(viewer, destroyWindowOnEvent, handle);
    load->trigger();
    ASSERT_FALSE(window.isNull()); // the load was on the stack
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(Interop::viewerWindow(viewer), nullptr);
    pumpUntilDeleted(window);
    EXPECT_TRUE(window.isNull());
}

TEST(WindowShellDestroy, DestroyingAPaneViewerTakesTheWindowAndItsOtherViewers)
{
    void* handle = VantrelWindow_Create(400, 300, L"Panes");
    QPointer<QMainWindow> window(static_cast<QMainWindow*>(handle));
    void* left = VantrelWindow_AddViewerPane(handle, L"Left");
    void* right = VantrelWindow_AddViewerPane(handle, L"Right");
    VantrelViewer_SetScaleBarVisible(left, true);
    VantrelViewer_SetScaleBarVisible(right, true);
    VantrelViewer_Destroy(left);
    EXPECT_TRUE(window.isNull());
    // Only the keys are looked at: the viewers are gone.
    EXPECT_EQ(Interop::findViewerOverlayRecord(static_cast<GisViewer*>(right)), nullptr);
    EXPECT_EQ(Interop::viewerWindow(right), nullptr);
}

TEST(WindowShellDestroy, WindowHandleOfADestroyedPaneViewerIsStale)
{
    void* handle = VantrelWindow_Create(400, 300, L"Stale");
    ASSERT_NE(handle, nullptr);
    void* viewer = VantrelWindow_AddViewerPane(handle, L"Only");
    ASSERT_NE(viewer, nullptr);
    VantrelViewer_Destroy(viewer);
    // The natural order of a host: viewer, then window. Nothing is read through
    // the stale handle (ASan would report it).
    VantrelWindow_Destroy(handle);
    EXPECT_FALSE(VantrelWindow_IsVisible(handle));
    EXPECT_EQ(VantrelWindow_AddViewerPane(handle, L"Again"), nullptr);
    EXPECT_EQ(VantrelWindow_SetCentralViewer(handle), nullptr);
    EXPECT_FALSE(VantrelWindow_SetCentralText(handle, L"x"));
    VantrelWindow_SetStatusText(handle, L"x");
    VantrelWindow_Show(handle);
}

TEST(WindowShellDestroy, DestroyedWindowHandleIsStaleAndOtherWidgetsAreRefused)
{
    void* handle = VantrelWindow_Create(200, 100, L"Twice");
    QPointer<QMainWindow> window(static_cast<QMainWindow*>(handle));
    VantrelWindow_Destroy(handle);
    EXPECT_TRUE(window.isNull());
    VantrelWindow_Destroy(handle);
    EXPECT_FALSE(VantrelWindow_IsVisible(handle));
    // A widget that is no shell window is refused, not cast.
    QWidget other;
    EXPECT_FALSE(VantrelWindow_IsVisible(&other));
    EXPECT_EQ(VantrelWindow_AddViewerPane(&other, L"No"), nullptr);
}

TEST(WindowShellToolbars, NavigationAndMeasureToolbarsThroughC)
{
    void* viewer = VantrelViewer_CreateWindow(400, 300, L"Map", true);
    ASSERT_NE(viewer, nullptr);
    auto* window = qobject_cast<QMainWindow*>(Interop::viewerWindow(viewer));
    ASSERT_NE(window, nullptr);
    QList<QToolBar*> toolbars = window->findChildren<QToolBar*>();
    ASSERT_EQ(toolbars.size(), 1);
    EXPECT_FALSE(toolbars[0]->isMovable());
    EXPECT_EQ(toolbars[0]->iconSize(), QSize(32, 32));
    EXPECT_EQ(toolbars[0]->toolButtonStyle(), Qt::ToolButtonIconOnly);
    QStringList texts;
    for (QAction* action : toolbars[0]->actions())
        texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Zoom In"), QStringLiteral("Zoom Out"), QStringLiteral("Full Extent"),
                                  QStringLiteral("|"), QStringLiteral("Zoom Rect"), QStringLiteral("Pan")}));
    EXPECT_TRUE(toolbars[0]->actions().last()->isChecked());

    VantrelWindow_AddNavigationToolbar(window, nullptr);
    VantrelWindow_AddMeasureToolbar(nullptr, viewer);
    EXPECT_EQ(window->findChildren<QToolBar*>().size(), 1);
    VantrelWindow_AddMeasureToolbar(window, viewer);
    EXPECT_EQ(window->findChildren<QToolBar*>().size(), 2);
    // The toolbar drives the viewer's one measure tool, the one the C getters read.
    auto* gis = static_cast<GisViewer*>(viewer);
    Controls::Measure::GisMeasureTool* tool = Interop::measureToolForViewer(gis);
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(gis->findChildren<Controls::Measure::GisMeasureTool*>().size(), 1);
    QToolBar* measure = window->findChildren<QToolBar*>().last();
    QAction* distance = nullptr;
    for (QAction* action : measure->actions())
        if (action->text() == QStringLiteral("Distance"))
            distance = action;
    ASSERT_NE(distance, nullptr);
    distance->trigger();
    EXPECT_TRUE(VantrelViewer_GetMeasureToolActive(viewer));
    EXPECT_EQ(VantrelViewer_GetMeasureMode(viewer), 0);
    gis->setCoordinateSystem(Core::CoordinateSystems::CoordinateSystemFactory::fromEpsg(3857));
    gis->setViewExtent(Core::Shapes::GisExtent(0, 0, 40000, 30000));
    for (double x : {1000.0, 4000.0}) {
        const QPointF at = gis->worldToScreen(Core::Shapes::GisShapePoint(x, 1000.0));
        QMouseEvent press(QEvent::MouseButtonPress, at, tool->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(tool, &press);
    }
    VantrelViewer_FinishMeasure(viewer);
    EXPECT_EQ(tool->points().size(), 2);
    EXPECT_NEAR(VantrelViewer_GetMeasureTotalDistance(viewer), 3000.0, 1e-6);
    // A second measure toolbar drives the same tool.
    VantrelWindow_AddMeasureToolbar(window, viewer);
    EXPECT_EQ(gis->findChildren<Controls::Measure::GisMeasureTool*>().size(), 1);
    VantrelViewer_Destroy(viewer);
}

TEST(WindowShellToolbars, JsonToolbarsRefuseBadInputAndBuildOnGoodInput)
{
    void* viewer = VantrelViewer_CreateWindow(400, 300, L"Map", false);
    void* window = Interop::viewerWindow(viewer);
    struct Case {
        bool (*add)(void*, void*, const wchar_t*);
        const wchar_t* good;
        const wchar_t* bad;
    };
    for (const Case& row : std::vector<Case>{
             {VantrelWindow_AddLayerManagementToolbar, L"{\"layers\":[{\"name\":\"A\",\"path\":\"/no/such.shp\"}]}",
              L"{\"layers\":[{\"name\":\"A\",\"path\":\"  \"}]}"},
             {VantrelWindow_AddLayerStyleToolbar,
              L"{\"fillColors\":[\"red\",\"blue\"],\"outlineColors\":[\"black\"],\"opacities\":[100]}",
              L"{\"fillColors\":[],\"outlineColors\":[\"black\"],\"opacities\":[100]}"},
             {VantrelWindow_AddCancellableLayerLoadToolbar, L"{\"filePath\":\"/no/such.shp\"}", L"{\"filePath\":\"\"}"},
             {VantrelWindow_AddSpatialIndexBenchmarkToolbar, L"{\"filePath\":\"/no/such.shp\"}", L"[]"}}) {
        const int before = static_cast<QWidget*>(window)->findChildren<QToolBar*>().size();
        EXPECT_FALSE(row.add(window, viewer, row.bad));
        EXPECT_FALSE(row.add(nullptr, viewer, row.good));
        EXPECT_FALSE(row.add(window, nullptr, row.good));
        EXPECT_EQ(static_cast<QWidget*>(window)->findChildren<QToolBar*>().size(), before);
        EXPECT_TRUE(row.add(window, viewer, row.good));
        EXPECT_EQ(static_cast<QWidget*>(window)->findChildren<QToolBar*>().size(), before + 1);
    }
    VantrelViewer_Destroy(viewer);
}

} // namespace
} // namespace Vantrel::Viewer::Tests
