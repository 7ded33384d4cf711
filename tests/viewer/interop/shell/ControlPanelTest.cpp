// The JSON control panel: building, the widgets' initial state, the C
// callback's values, and colour texts kept out of the style sheet.
#include "ShellTestSupport.h"

#include "viewer/interop/ControlPanel.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFocusEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace Vantrel::Viewer::Tests {
namespace {

using namespace Interop;

struct Call {
    int id;
    double value;
    std::optional<QString> text; // nothing for a null pointer
};

// The host side: a plain C callback that records what it receives.
extern "C" void recordControl(int id, double value, const wchar_t* text, void* userData)
{
    auto* calls = static_cast<std::vector<Call>*>(userData);
    calls->push_back({id, value, text ? std::optional<QString>(QString::fromWCharArray(text)) : std::nullopt});
}

template <typename T>
T* control(QMainWindow& window, int id)
{
    return window.findChild<T*>(QStringLiteral("VantrelControl_%1").arg(id));
}

class ControlPanelTest : public ::testing::Test {
protected:
    bool build(const char* json)
    {
        return createControlPanel(shell.window.get(), QString::fromUtf8(json), recordControl, &calls);
    }
    QDockWidget* dock() { return shell.window->findChild<QDockWidget*>(QStringLiteral("VantrelControlPanel")); }

    ShellWindow shell;
    std::vector<Call> calls;
};

TEST_F(ControlPanelTest, RejectedDocumentsBuildNothing)
{
    const char* documents[] = {
        "", "not json", "[1,2]", R"({"title":"x"})", R"({"controls":[]})", R"({"controls":{"id":1}})",
        R"({"controls":"slider"})",
    };
    for (const char* json : documents) {
        SCOPED_TRACE(json);
        EXPECT_FALSE(build(json));
    }
    EXPECT_FALSE(createControlPanel(shell.window.get(), QStringLiteral(R"({"controls":[{"type":"button"}]})"),
                                    nullptr, &calls));
    EXPECT_FALSE(createControlPanel(nullptr, QStringLiteral(R"({"controls":[{"type":"button"}]})"), recordControl,
                                    &calls));
    EXPECT_EQ(dock(), nullptr);
}

TEST_F(ControlPanelTest, DockSettingsAndSkippedTypes)
{
    ASSERT_TRUE(build(R"({"title":"Controls","controls":[
        {"id":1,"type":"Slider","label":"wrong case"},
        {"id":2,"type":"button","text":"Go","label":"ignored"},
        {"id":3,"type":"unknown"},
        {"id":4,"type":"text","label":"Name"}]})"));
    QDockWidget* panel = dock();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Controls"));
    EXPECT_EQ(panel->features(), QDockWidget::NoDockWidgetFeatures);
    EXPECT_NE(panel->titleBarWidget(), nullptr);
    EXPECT_EQ(panel->minimumWidth(), 230);
    EXPECT_EQ(shell.window->dockWidgetArea(panel), Qt::LeftDockWidgetArea);
    EXPECT_EQ(control<QWidget>(*shell.window, 1), nullptr);
    EXPECT_EQ(control<QWidget>(*shell.window, 3), nullptr);
    auto* button = control<QPushButton>(*shell.window, 2);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Go"));
    auto* form = qobject_cast<QFormLayout*>(panel->widget()->layout());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->contentsMargins(), QMargins(10, 10, 10, 10));
    EXPECT_EQ(form->spacing(), 8);
    // The button fills its row; the text field has its label.
    EXPECT_EQ(form->itemAt(0, QFormLayout::SpanningRole)->widget(), button);
    auto* label = qobject_cast<QLabel*>(form->labelForField(control<QLineEdit>(*shell.window, 4)));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Name"));
    EXPECT_EQ(label->textFormat(), Qt::PlainText); // host text, never markup
    EXPECT_EQ(control<QLineEdit>(*shell.window, 4)->minimumWidth(), 240);
}

TEST_F(ControlPanelTest, AreaAndWidth)
{
    struct Case {
        const char* json;
        Qt::DockWidgetArea area;
        int width;
    };
    const Case cases[] = {
        {R"({"area":" Right ","width":300,"controls":[{"type":"button"}]})", Qt::RightDockWidgetArea, 300},
        {R"({"area":"RIGHT","controls":[{"type":"button"}]})", Qt::RightDockWidgetArea, 230},
        {R"({"area":"top","controls":[{"type":"button"}]})", Qt::LeftDockWidgetArea, 230},
        {R"({"area":5,"width":"wide","controls":[{"type":"button"}]})", Qt::LeftDockWidgetArea, 230},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        ShellWindow window;
        ASSERT_TRUE(createControlPanel(window.window.get(), QString::fromUtf8(c.json), recordControl, &calls));
        auto* panel = window.window->findChild<QDockWidget*>(QStringLiteral("VantrelControlPanel"));
        EXPECT_EQ(window.window->dockWidgetArea(panel), c.area);
        EXPECT_EQ(panel->minimumWidth(), c.width);
    }
}

TEST_F(ControlPanelTest, InitialValuesFollowQtRulesWithoutCallbacks)
{
    ASSERT_TRUE(build(R"({"controls":[
        {"id":1,"type":"slider","minimum":10,"maximum":5,"value":3},
        {"id":2,"type":"number","minimum":1,"maximum":5,"decimals":2,"step":0.25,"value":7},
        {"id":3,"type":"combo","options":["alpha","beta",7],"value":"BETA"},
        {"id":4,"type":"combo","options":["alpha","beta"],"value":"gamma","enabled":false},
        {"id":5,"type":"progress","value":250},
        {"id":6,"type":"progress","value":-3,"textVisible":false,"format":"%v of %m"},
        {"id":7,"type":"text","value":"start","placeholder":"name","minimumWidth":120},
        {"id":8,"type":"number","minimum":2},
        {"type":"button","text":"no id"}]})"));
    auto* slider = control<QSlider>(*shell.window, 1);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->orientation(), Qt::Horizontal);
    EXPECT_EQ(slider->minimum(), 10);
    EXPECT_EQ(slider->maximum(), 10);
    EXPECT_EQ(slider->value(), 10);
    auto* number = control<QDoubleSpinBox>(*shell.window, 2);
    EXPECT_DOUBLE_EQ(number->value(), 5.0);
    EXPECT_EQ(number->text(), QStringLiteral("5.00"));
    EXPECT_DOUBLE_EQ(number->singleStep(), 0.25);
    auto* combo = control<QComboBox>(*shell.window, 3);
    EXPECT_EQ(combo->currentText(), QStringLiteral("beta"));
    EXPECT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(2), QString());
    EXPECT_TRUE(combo->isEnabled());
    auto* unmatched = control<QComboBox>(*shell.window, 4);
    EXPECT_EQ(unmatched->currentIndex(), 0);
    EXPECT_FALSE(unmatched->isEnabled());
    auto* progress = control<QProgressBar>(*shell.window, 5);
    EXPECT_EQ(progress->value(), 100);
    EXPECT_EQ(progress->format(), QStringLiteral("%p%"));
    EXPECT_TRUE(progress->isTextVisible());
    auto* quiet = control<QProgressBar>(*shell.window, 6);
    EXPECT_EQ(quiet->value(), 0);
    EXPECT_FALSE(quiet->isTextVisible());
    EXPECT_EQ(quiet->format(), QStringLiteral("%v of %m"));
    auto* text = control<QLineEdit>(*shell.window, 7);
    EXPECT_EQ(text->text(), QStringLiteral("start"));
    EXPECT_EQ(text->placeholderText(), QStringLiteral("name"));
    EXPECT_EQ(text->minimumWidth(), 120);
    // Without "maximum" the upper bound is 0, so only the minimum is accepted.
    EXPECT_DOUBLE_EQ(control<QDoubleSpinBox>(*shell.window, 8)->value(), 2.0);
    EXPECT_DOUBLE_EQ(control<QDoubleSpinBox>(*shell.window, 8)->maximum(), 2.0);
    EXPECT_NE(control<QPushButton>(*shell.window, 0), nullptr);
    EXPECT_TRUE(calls.empty());
}

TEST_F(ControlPanelTest, EachControlCallsTheHostWithItsValues)
{
    ASSERT_TRUE(build(R"({"controls":[
        {"id":1,"type":"slider","minimum":0,"maximum":10,"value":2},
        {"id":2,"type":"number","minimum":1,"maximum":5,"decimals":2,"step":0.25,"value":7},
        {"id":3,"type":"combo","options":["alpha","beta"],"value":"beta"},
        {"id":4,"type":"text"},
        {"type":"button","text":"Run"}]})"));
    shell.show();

    control<QSlider>(*shell.window, 1)->setValue(7);
    auto* number = control<QDoubleSpinBox>(*shell.window, 2);
    QTest::keyClick(number, Qt::Key_Up); // refused at the maximum
    QTest::keyClick(number, Qt::Key_Down);
    control<QComboBox>(*shell.window, 3)->setCurrentIndex(0);
    auto* text = control<QLineEdit>(*shell.window, 4);
    QTest::keyClick(text, Qt::Key_Return); // an empty text arrives as an empty string
    QTest::keyClicks(text, QStringLiteral("ab"));
    QTest::keyClick(text, Qt::Key_Return);
    QTest::keyClicks(text, QStringLiteral("c"));
    QFocusEvent focusOut(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(text, &focusOut);
    QTest::mouseClick(control<QPushButton>(*shell.window, 0), Qt::LeftButton);

    struct Expected {
        int id;
        double value;
        std::optional<QString> text;
    };
    const std::vector<Expected> expected{
        {1, 7.0, std::nullopt},
        {2, 4.75, std::nullopt},
        {3, 0.0, QStringLiteral("alpha")},
        {4, 0.0, QString()},
        {4, 0.0, QStringLiteral("ab")},
        {4, 0.0, QStringLiteral("abc")},
        {0, 0.0, std::nullopt},
    };
    ASSERT_EQ(calls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].id, expected[i].id);
        EXPECT_DOUBLE_EQ(calls[i].value, expected[i].value);
        EXPECT_EQ(calls[i].text.has_value(), expected[i].text.has_value());
        if (calls[i].text && expected[i].text)
            EXPECT_EQ(*calls[i].text, *expected[i].text);
    }
}

// Answers the next colour dialog once it is open: the colour, or a cancel.
void answerColorDialog(std::optional<QColor> colour)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, colour] {
        auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        timer->stop();
        timer->deleteLater();
        if (colour) {
            dialog->setCurrentColor(*colour);
            dialog->accept();
        } else {
            dialog->reject();
        }
    });
    timer->start();
}

TEST_F(ControlPanelTest, ColourPickStoresTheNameAndTellsTheHost)
{
    ASSERT_TRUE(build(R"({"controls":[{"id":9,"type":"color","label":"Fill","value":"#00ff00"}]})"));
    shell.show();
    auto* button = control<QPushButton>(*shell.window, 9);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QString());
    EXPECT_EQ(button->property("color").toString(), QStringLiteral("#00ff00"));
    EXPECT_EQ(button->styleSheet(),
              QStringLiteral("QPushButton { background:#00ff00; border:1px solid #7f8c8d; min-height:24px; }"));

    answerColorDialog(std::nullopt);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(button->property("color").toString(), QStringLiteral("#00ff00"));

    answerColorDialog(QColor(Qt::red));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(button->property("color").toString(), QStringLiteral("#ff0000"));
    EXPECT_EQ(button->styleSheet(),
              QStringLiteral("QPushButton { background:#ff0000; border:1px solid #7f8c8d; min-height:24px; }"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].id, 9);
    EXPECT_EQ(calls[0].value, 0.0);
    EXPECT_EQ(calls[0].text, std::optional<QString>(QStringLiteral("#ff0000")));
}

TEST_F(ControlPanelTest, ColourTextCannotRestyleOtherWidgets)
{
    ASSERT_TRUE(build(R"({"controls":[
        {"id":1,"type":"color","value":"red; } QWidget { background: blue; } QPushButton { color: red"},
        {"id":2,"type":"color","value":"Navy"},
        {"id":3,"type":"text"}]})"));
    auto* injected = control<QPushButton>(*shell.window, 1);
    EXPECT_EQ(injected->property("color").toString(),
              QStringLiteral("red; } QWidget { background: blue; } QPushButton { color: red"));
    EXPECT_FALSE(injected->styleSheet().contains(QStringLiteral("QWidget")));
    EXPECT_FALSE(injected->styleSheet().contains(QStringLiteral("blue")));
    EXPECT_EQ(control<QPushButton>(*shell.window, 2)->styleSheet(),
              QStringLiteral("QPushButton { background:#000080; border:1px solid #7f8c8d; min-height:24px; }"));
    EXPECT_TRUE(control<QLineEdit>(*shell.window, 3)->styleSheet().isEmpty());
    EXPECT_TRUE(shell.window->styleSheet().isEmpty());
    EXPECT_TRUE(dock()->styleSheet().isEmpty());
}

} // namespace
} // namespace Vantrel::Viewer::Tests
