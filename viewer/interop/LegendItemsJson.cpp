#include "viewer/interop/LegendItemsJson.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace Vantrel::Viewer::Interop {

namespace {

constexpr int SwatchWidth = 72;
constexpr int SwatchHeight = 42;

QColor colourMember(const QJsonObject& style, const char* key, const char* fallback)
{
    const QJsonValue value = style.value(QLatin1String(key));
    const QColor colour = value.isString() ? QColor::fromString(value.toString()) : QColor();
    return colour.isValid() ? colour : QColor::fromString(QLatin1String(fallback));
}

// A JSON number that is finite and not negative, else the default.
double sizeMember(const QJsonObject& style, const char* key, double fallback)
{
    const QJsonValue value = style.value(QLatin1String(key));
    const double number = value.isDouble() ? value.toDouble() : fallback;
    return std::isfinite(number) && number >= 0.0 ? number : fallback;
}

} // namespace

QImage legendSwatch(const QString& shape, const QJsonObject& style)
{
    QImage image(SwatchWidth, SwatchHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // At least 1; a width beyond the swatch's height would only flood it.
    const double lineWidth = std::clamp(sizeMember(style, "lineWidth", 1.5), 1.0, double(SwatchHeight));
    painter.setPen(QPen(colourMember(style, "lineColor", "#536B68"), lineWidth, Qt::SolidLine, Qt::SquareCap,
                        Qt::BevelJoin));
    if (shape == QLatin1String("point")) {
        const double diameter = std::clamp(sizeMember(style, "pointSize", 6.0), 3.0, 36.0);
        painter.setBrush(colourMember(style, "pointColor", "#D95F35"));
        painter.drawEllipse(QPointF(36.0, 21.0), diameter / 2.0, diameter / 2.0);
    } else {
        QColor fill = colourMember(style, "fillColor", "#D8E5E1");
        const QJsonValue opacity = style.value(QLatin1String("fillOpacity"));
        const double alpha = opacity.isDouble() ? opacity.toDouble() : 220.0;
        fill.setAlpha(std::isfinite(alpha) ? int(std::clamp(alpha, 0.0, 255.0)) : 220);
        painter.setBrush(fill);
        painter.drawRect(QRectF(20, 13, 32, 16));
    }
    painter.end();
    return image;
}

void fillLegendList(QListWidget& list, const QJsonArray& items)
{
    list.clear();
    for (const QJsonValue& element : items) {
        const QJsonObject item = element.toObject();
        if (!item.value(QLatin1String("enabled")).toBool(true))
            continue;
        QString label = item.value(QLatin1String("label")).toString().trimmed();
        if (label.isEmpty())
            label = QStringLiteral("(empty)");
        const QString shape = item.value(QLatin1String("shape")).toString();
        auto* entry = new QListWidgetItem(label, &list);
        if (shape != QLatin1String("none"))
            entry->setIcon(QIcon(QPixmap::fromImage(
                legendSwatch(shape, item.value(QLatin1String("style")).toObject()))));
    }
}

} // namespace Vantrel::Viewer::Interop
