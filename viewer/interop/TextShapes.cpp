#include "viewer/interop/TextShapes.h"

#include "core/foundation/shapes/GisShapePoint.h"
#include "viewer/widget/GisViewer.h"

#include "viewer/interop/ViewerEventBridge.h"
#include "viewer/interop/ViewerInteropSupport.h"

#include <QColor>
#include <QFont>
#include <QJsonValue>
#include <QLabel>

#include <algorithm>
#include <cmath>

namespace Vantrel::Viewer::Interop {

namespace {

const char* const TextShapeProperty = "VantrelTextShape";

// #AARRGGBB, or `fallback` when the text names no colour.
QString argbName(const QString& text, const QString& fallback)
{
    const QColor colour(text);
    return colour.isValid() ? colour.name(QColor::HexArgb).toUpper() : fallback;
}

} // namespace

TextShapeOptions TextShapeOptions::fromJson(const QJsonObject& object)
{
    TextShapeOptions options;
    const QJsonValue fontSize = object.value(QStringLiteral("fontSize"));
    if (fontSize.isDouble() && std::isfinite(fontSize.toDouble()))
        options.fontSize = std::max(fontSize.toDouble(), 1.0);
    const QJsonValue bold = object.value(QStringLiteral("bold"));
    if (bold.isBool())
        options.bold = bold.toBool();
    const QJsonValue textColor = object.value(QStringLiteral("textColor"));
    if (textColor.isString())
        options.textColor = textColor.toString();
    const QJsonValue backgroundColor = object.value(QStringLiteral("backgroundColor"));
    if (backgroundColor.isString())
        options.backgroundColor = backgroundColor.toString();
    const std::optional<int> padding = wholeJsonNumber(object.value(QStringLiteral("padding")));
    options.padding = padding && *padding >= 1 ? *padding : 0;
    return options;
}

QString TextShapeOptions::styleSheet() const
{
    return QStringLiteral("QLabel { color:%1; background:%2; padding:%3px; }")
        .arg(argbName(textColor, QStringLiteral("#FFFFFFFF")),
             argbName(backgroundColor, QStringLiteral("transparent")))
        .arg(padding);
}

QLabel* addTextShape(GisViewer* viewer, double worldX, double worldY, const QString& text,
                     const TextShapeOptions& options)
{
    if (!viewer)
        return nullptr;
    auto* label = new QLabel(viewer);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPointSizeF(std::max(options.fontSize, 1.0));
    font.setWeight(options.bold ? QFont::Bold : QFont::Normal);
    label->setFont(font);
    label->setStyleSheet(options.styleSheet());
    attachTextShape(viewer, label, worldX, worldY);
    return label;
}

void placeTextShape(GisViewer* viewer, QLabel* label, double worldX, double worldY)
{
    if (!viewer || !label)
        return;
    const QPointF screen = viewer->worldToScreen(Core::Shapes::GisShapePoint(worldX, worldY));
    // Beyond the widget size limit the label cannot be seen, and a corner near
    // the int limit would overflow Qt's own rectangle arithmetic.
    const auto offScreen = [](double value) {
        return !std::isfinite(value) || std::abs(value) > static_cast<double>(QWIDGETSIZE_MAX);
    };
    if (offScreen(screen.x()) || offScreen(screen.y())) {
        label->hide();
        return;
    }
    label->adjustSize();
    const int left = roundedPixel(screen.x() - label->width() / 2.0);
    const int top = roundedPixel(screen.y() - label->height() / 2.0);
    label->move(left, top);
    label->show();
    label->raise();
}

void attachTextShape(GisViewer* viewer, QLabel* label, double worldX, double worldY)
{
    if (!viewer || !label)
        return;
    label->setProperty(TextShapeProperty, true);
    placeTextShape(viewer, label, worldX, worldY);
    // The label is the context, so the connection ends with it.
    QObject::connect(viewer, &GisViewer::viewChanged, label,
                     [viewer, label, worldX, worldY] { placeTextShape(viewer, label, worldX, worldY); });
}

void clearTextShapes(QWidget* viewer)
{
    if (!viewer)
        return;
    for (QLabel* label : viewer->findChildren<QLabel*>()) {
        if (label->property(TextShapeProperty).toBool()) {
            label->hide();
            label->deleteLater();
        }
    }
}

} // namespace Vantrel::Viewer::Interop
