#include "viewer/interop/ControlPanel.h"

#include "viewer/interop/HostObjectNames.h"
#include "viewer/interop/ViewerInteropSupport.h"

#include <QColor>
#include <QColorDialog>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpacerItem>
#include <QVariant>

#include <algorithm>
#include <string>

namespace Vantrel::Viewer::Interop {
namespace {

const char* const colorProperty = "color";

// Text reaches the host as a temporary copy; a null QString means a null pointer.
void callHost(VantrelWindowControlCallback callback, int id, double value, const QString* text, void* userData)
{
    const HostCallScope scope;
    if (!text) {
        callback(id, value, nullptr, userData);
        return;
    }
    const std::wstring wide = text->toStdWString();
    callback(id, value, wide.c_str(), userData);
}

struct ControlContext {
    QWidget* parent = nullptr;
    int id = 0;
    QString label;
    VantrelWindowControlCallback callback = nullptr;
    void* userData = nullptr;
};

QWidget* createColor(const QJsonObject& control, const ControlContext& c)
{
    auto* button = new QPushButton(c.parent);
    button->setProperty(colorProperty, control.value(QStringLiteral("value")).toString());
    applyColorButtonStyle(button);
    QObject::connect(button, &QPushButton::clicked, c.parent, [button, c] {
        pickControlColor(button, c.label, c.id, c.callback, c.userData);
    });
    return button;
}

QWidget* createSlider(const QJsonObject& control, const ControlContext& c)
{
    auto* slider = new QSlider(Qt::Horizontal, c.parent);
    const int minimum = control.value(QStringLiteral("minimum")).toInt(0);
    const int maximum = control.value(QStringLiteral("maximum")).toInt(100);
    slider->setRange(minimum, std::max(minimum, maximum));
    slider->setValue(control.value(QStringLiteral("value")).toInt(0));
    QObject::connect(slider, &QSlider::valueChanged, c.parent,
                     [c](int value) { callHost(c.callback, c.id, double(value), nullptr, c.userData); });
    return slider;
}

QWidget* createNumber(const QJsonObject& control, const ControlContext& c)
{
    auto* spin = new QDoubleSpinBox(c.parent);
    spin->setRange(control.value(QStringLiteral("minimum")).toDouble(0.0),
                   control.value(QStringLiteral("maximum")).toDouble(0.0));
    spin->setDecimals(control.value(QStringLiteral("decimals")).toInt(1));
    spin->setSingleStep(control.value(QStringLiteral("step")).toDouble(0.5));
    spin->setValue(control.value(QStringLiteral("value")).toDouble(0.0));
    QObject::connect(spin, &QDoubleSpinBox::valueChanged, c.parent,
                     [c](double value) { callHost(c.callback, c.id, value, nullptr, c.userData); });
    return spin;
}

QWidget* createText(const QJsonObject& control, const ControlContext& c)
{
    auto* edit = new QLineEdit(c.parent);
    edit->setText(control.value(QStringLiteral("value")).toString());
    edit->setPlaceholderText(control.value(QStringLiteral("placeholder")).toString());
    edit->setMinimumWidth(control.value(QStringLiteral("minimumWidth")).toInt(240));
    QObject::connect(edit, &QLineEdit::editingFinished, c.parent, [edit, c] {
        const QString text = edit->text();
        callHost(c.callback, c.id, 0.0, &text, c.userData);
    });
    return edit;
}

QWidget* createCombo(const QJsonObject& control, const ControlContext& c)
{
    auto* combo = new QComboBox(c.parent);
    for (const QJsonValue& option : control.value(QStringLiteral("options")).toArray())
        combo->addItem(option.toString());
    const int found = combo->findData(control.value(QStringLiteral("value")).toString(), Qt::DisplayRole,
                                      Qt::MatchFixedString);
    if (found >= 0)
        combo->setCurrentIndex(found);
    combo->setEnabled(control.value(QStringLiteral("enabled")).toBool(true));
    QObject::connect(combo, &QComboBox::currentTextChanged, c.parent,
                     [c](const QString& text) { callHost(c.callback, c.id, 0.0, &text, c.userData); });
    return combo;
}

QWidget* createButton(const QJsonObject& control, const ControlContext& c)
{
    auto* button = new QPushButton(control.value(QStringLiteral("text")).toString(), c.parent);
    QObject::connect(button, &QPushButton::clicked, c.parent,
                     [c] { callHost(c.callback, c.id, 0.0, nullptr, c.userData); });
    return button;
}

QWidget* createProgress(const QJsonObject& control, const ControlContext& c)
{
    auto* bar = new QProgressBar(c.parent);
    bar->setRange(0, 100);
    bar->setValue(std::clamp(control.value(QStringLiteral("value")).toInt(0), 0, 100));
    bar->setTextVisible(control.value(QStringLiteral("textVisible")).toBool(true));
    bar->setFormat(control.value(QStringLiteral("format")).toString(QStringLiteral("%p%")));
    return bar;
}

QWidget* createControl(const QString& type, const QJsonObject& control, const ControlContext& c)
{
    if (type == QLatin1String("color"))
        return createColor(control, c);
    if (type == QLatin1String("slider"))
        return createSlider(control, c);
    if (type == QLatin1String("number"))
        return createNumber(control, c);
    if (type == QLatin1String("text"))
        return createText(control, c);
    if (type == QLatin1String("combo"))
        return createCombo(control, c);
    if (type == QLatin1String("button"))
        return createButton(control, c);
    if (type == QLatin1String("progress"))
        return createProgress(control, c);
    return nullptr;
}

} // namespace

bool createControlPanel(QMainWindow* window, const QString& json, VantrelWindowControlCallback callback,
                        void* userData)
{
    if (!window || !callback)
        return false;
    const std::optional<QJsonObject> parsed = jsonObjectFromText(json);
    if (!parsed)
        return false;
    const QJsonObject& root = *parsed;
    const QJsonArray controls = root.value(QStringLiteral("controls")).toArray();
    if (controls.isEmpty())
        return false;

    auto* dock = new QDockWidget(root.value(QStringLiteral("title")).toString(), window);
    dock->setObjectName(QStringLiteral("VantrelControlPanel"));
    dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    dock->setTitleBarWidget(new QWidget(dock));
    dock->setMinimumWidth(root.value(QStringLiteral("width")).toInt(230));

    auto* content = new QWidget(dock);
    auto* form = new QFormLayout(content);
    form->setContentsMargins(10, 10, 10, 10);
    form->setSpacing(8);

    for (const QJsonValue& element : controls) {
        const QJsonObject control = element.toObject();
        ControlContext context;
        context.parent = content;
        context.id = control.value(QStringLiteral("id")).toInt(0);
        context.label = control.value(QStringLiteral("label")).toString();
        context.callback = callback;
        context.userData = userData;
        const QString type = control.value(QStringLiteral("type")).toString();
        QWidget* widget = createControl(type, control, context);
        if (!widget)
            continue;
        widget->setObjectName(controlObjectName(context.id));
        if (type == QLatin1String("button")) {
            form->addRow(widget);
        } else {
            // Labels come from the host's JSON: never markup.
            auto* label = new QLabel(context.label, content);
            label->setTextFormat(Qt::PlainText);
            form->addRow(label, widget);
        }
    }
    form->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));

    dock->setWidget(content);
    const QString area = root.value(QStringLiteral("area")).toString().trimmed().toLower();
    window->addDockWidget(area == QLatin1String("right") ? Qt::RightDockWidgetArea : Qt::LeftDockWidgetArea, dock);
    return true;
}

void applyColorButtonStyle(QPushButton* button)
{
    if (!button)
        return;
    const QColor color(button->property(colorProperty).toString());
    if (color.isValid()) {
        button->setStyleSheet(QStringLiteral("QPushButton { background:%1; border:1px solid #7f8c8d; min-height:24px; }")
                                  .arg(color.name(QColor::HexRgb)));
    } else {
        button->setStyleSheet(QStringLiteral("QPushButton { border:1px solid #7f8c8d; min-height:24px; }"));
    }
}

void pickControlColor(QPushButton* button, const QString& title, int id, VantrelWindowControlCallback callback,
                      void* userData)
{
    if (!button)
        return;
    const QColor current(button->property(colorProperty).toString());
    const QPointer<QPushButton> guarded(button);
    const QColor chosen = QColorDialog::getColor(current, button, title);
    // The dialog runs its own event loop, during which the panel may go.
    if (!chosen.isValid() || !guarded)
        return;
    const QString name = chosen.name(QColor::HexRgb);
    button->setProperty(colorProperty, name);
    applyColorButtonStyle(button);
    if (callback)
        callHost(callback, id, 0.0, &name, userData);
}

} // namespace Vantrel::Viewer::Interop
