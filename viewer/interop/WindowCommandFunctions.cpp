#include "viewer/interop/VantrelWindow.h"

#include "viewer/interop/ControlPanel.h"
#include "viewer/interop/HostObjectNames.h"
#include "viewer/interop/ViewerInteropSupport.h"
#include "viewer/interop/WindowShell.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolBar>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

using namespace Vantrel::Viewer::Interop;

namespace {

// The first item whose text matches without regard to case, or -1.
int itemMatching(const QComboBox& box, const QString& text)
{
    for (int i = 0; i < box.count(); ++i) {
        if (box.itemText(i).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Hands the panel's events to the host while its window is open to it: the
// panel calls through this object, which ends after the panel's widgets do.
class ControlForward : public QObject {
public:
    ControlForward(QWidget* window, VantrelWindowControlCallback callback, void* userData)
        : m_window(window)
        , m_callback(callback)
        , m_userData(userData)
    {
    }

    static void call(int controlId, double value, const wchar_t* text, void* forward)
    {
        auto* self = static_cast<ControlForward*>(forward);
        if (windowCallbacksOpen(self->m_window.data()))
            self->m_callback(controlId, value, text, self->m_userData);
    }

private:
    QPointer<QWidget> m_window;
    VantrelWindowControlCallback m_callback;
    void* m_userData;
};

int clampedInt(double value, double low, double high)
{
    return int(std::trunc(std::clamp(value, low, high)));
}

} // namespace

extern "C" {

bool VantrelWindow_AddCommandToolbar(void* handle, const wchar_t* json, VantrelWindowCommandCallback callback,
                                     void* userData)
{
    QMainWindow* window = mainWindowFromHandle(handle);
    if (!window || !callback)
        return false;
    try {
        const std::optional<QJsonObject> root = jsonObjectFromText(hostText(json));
        if (!root)
            return false;
        auto* toolbar = new QToolBar(window);
        toolbar->setMovable(false);
        const QPointer<QMainWindow> guard(window);
        for (const QJsonValue& element : root->value(QLatin1String("commands")).toArray()) {
            const QJsonObject command = element.toObject();
            if (command.value(QLatin1String("separatorBefore")).toBool(false))
                toolbar->addSeparator();
            const int id = wholeJsonNumber(command.value(QLatin1String("id"))).value_or(0);
            QAction* action = toolbar->addAction(command.value(QLatin1String("text")).toString());
            action->setObjectName(commandObjectName(id));
            action->setEnabled(command.value(QLatin1String("enabled")).toBool(true));
            QObject::connect(action, &QAction::triggered, action, [guard, callback, id, userData] {
                if (!windowCallbacksOpen(guard.data()))
                    return;
                HostCallScope scope;
                callback(id, userData);
            });
        }
        window->addToolBar(Qt::TopToolBarArea, toolbar);
        return true;
    } catch (...) {
        return false;
    }
}

bool VantrelWindow_SetCommandEnabled(void* window, int commandId, bool enabled)
{
    auto* action = findShellWidget<QAction>(window, commandObjectName(commandId));
    if (!action)
        return false;
    action->setEnabled(enabled);
    return true;
}

bool VantrelWindow_AddControlPanel(void* window, const wchar_t* json, VantrelWindowControlCallback callback,
                                   void* userData)
{
    return callback && buildInWindow(window, [&](QMainWindow* main) {
               auto forward = std::make_unique<ControlForward>(main, callback, userData);
               if (!createControlPanel(main, hostText(json), &ControlForward::call, forward.get()))
                   return false;
               // Parented after the panel, so it is deleted after the panel's widgets.
               forward.release()->setParent(main);
               return true;
           });
}

bool VantrelWindow_SetControlEnabled(void* window, int controlId, bool enabled)
{
    auto* control = findShellWidget<QWidget>(window, controlObjectName(controlId));
    if (!control)
        return false;
    control->setEnabled(enabled);
    return true;
}

bool VantrelWindow_SetControlOptionsJson(void* window, int controlId, const wchar_t* json)
{
    if (!json)
        return false;
    try {
        auto* box = findShellWidget<QComboBox>(window, controlObjectName(controlId));
        if (!box)
            return false;
        const std::optional<QJsonArray> elements = jsonArrayFromText(hostText(json));
        if (!elements)
            return false;
        QStringList options;
        for (const QJsonValue& element : *elements) {
            if (!element.isString())
                return false;
            options.append(element.toString());
        }
        const QSignalBlocker blocker(box);
        const QString previous = box->currentText();
        box->clear();
        box->addItems(options);
        const int match = itemMatching(*box, previous);
        if (match >= 0)
            box->setCurrentIndex(match);
        else if (box->count() > 0)
            box->setCurrentIndex(0);
        return true;
    } catch (...) {
        return false;
    }
}

bool VantrelWindow_SetControlValue(void* window, int controlId, double value, const wchar_t* text)
{
    try {
        QWidget* control = findShellWidget<QWidget>(window, controlObjectName(controlId));
        if (!control)
            return false;
        if (auto* slider = qobject_cast<QSlider*>(control)) {
            if (!std::isfinite(value))
                return false;
            slider->setValue(clampedInt(value, slider->minimum(), slider->maximum()));
            return true;
        }
        if (auto* spin = qobject_cast<QDoubleSpinBox*>(control)) {
            // Qt clamps infinities to the range but would keep a NaN.
            if (std::isnan(value))
                return false;
            spin->setValue(value);
            return true;
        }
        if (auto* button = qobject_cast<QPushButton*>(control)) {
            if (!text)
                return false;
            // The text is kept as given; only a colour Qt reads reaches the style sheet.
            button->setProperty("color", hostText(text));
            applyColorButtonStyle(button);
            return true;
        }
        if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            if (!text)
                return false;
            edit->setText(hostText(text));
            return true;
        }
        if (auto* box = qobject_cast<QComboBox*>(control)) {
            if (!text)
                return false;
            const int match = itemMatching(*box, hostText(text));
            if (match < 0)
                return false;
            box->setCurrentIndex(match);
            return true;
        }
        if (auto* bar = qobject_cast<QProgressBar*>(control)) {
            // NaN reads as 0: it has no place on a 0..100 bar.
            bar->setValue(std::isnan(value) ? 0 : clampedInt(value, 0.0, 100.0));
            if (text)
                bar->setFormat(hostText(text));
            return true;
        }
        return false;
    } catch (...) {
        return false;
    }
}

} // extern "C"
