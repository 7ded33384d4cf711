#include "viewer/interop/LayerStyleJson.h"

#include "core/layers/layers/LabelPlacementMode.h"
#include "viewer/interop/ViewerInteropSupport.h"

#include <QJsonValue>

#include <cmath>
#include <limits>
#include <optional>

namespace Vantrel::Viewer::Interop {

using Core::Layers::GisLayerStyle;

namespace {

std::optional<QString> textMember(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<double> numberMember(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

// Whole numbers inside the 32-bit range only: 2.5 or 1e12 keep the base.
std::optional<int> intMember(const QJsonObject& object, const char* key)
{
    return wholeJsonNumber(object.value(QLatin1String(key)));
}

std::optional<bool> boolMember(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

template <typename Setter>
void applyText(const QJsonObject& object, const char* key, Setter set)
{
    if (const auto value = textMember(object, key))
        set(*value);
}

template <typename Setter>
void applyFloat(const QJsonObject& object, const char* key, Setter set)
{
    if (const auto value = numberMember(object, key))
        set(static_cast<float>(*value));
}

template <typename Setter>
void applyDouble(const QJsonObject& object, const char* key, Setter set)
{
    if (const auto value = numberMember(object, key))
        set(*value);
}

template <typename Setter>
void applyInt(const QJsonObject& object, const char* key, Setter set)
{
    if (const auto value = intMember(object, key))
        set(*value);
}

template <typename Setter>
void applyBool(const QJsonObject& object, const char* key, Setter set)
{
    if (const auto value = boolMember(object, key))
        set(*value);
}

} // namespace

GisLayerStyle styleFromJson(const QJsonObject& o, GisLayerStyle s)
{
    applyText(o, "fillColor", [&](const QString& v) { s.setFillColor(v); });
    applyInt(o, "fillOpacity", [&](int v) { s.setFillOpacity(v); });
    applyText(o, "lineColor", [&](const QString& v) { s.setLineColor(v); });
    applyFloat(o, "lineWidth", [&](float v) { s.setLineWidth(v); });
    applyText(o, "pointColor", [&](const QString& v) { s.setPointColor(v); });
    applyFloat(o, "pointSize", [&](float v) { s.setPointSize(v); });
    applyText(o, "selectedLineColor", [&](const QString& v) { s.setSelectedLineColor(v); });
    applyFloat(o, "selectedLineWidth", [&](float v) { s.setSelectedLineWidth(v); });
    applyBool(o, "showLabels", [&](bool v) { s.setShowLabels(v); });
    applyText(o, "labelField", [&](const QString& v) { s.setLabelField(v); });
    applyText(o, "labelColor", [&](const QString& v) { s.setLabelColor(v); });
    applyFloat(o, "labelFontSize", [&](float v) { s.setLabelFontSize(v); });
    applyBool(o, "labelHaloEnabled", [&](bool v) { s.setLabelHaloEnabled(v); });
    applyText(o, "labelHaloColor", [&](const QString& v) { s.setLabelHaloColor(v); });
    applyFloat(o, "labelHaloWidth", [&](float v) { s.setLabelHaloWidth(v); });
    applyText(o, "labelFontFamily", [&](const QString& v) { s.setLabelFontFamily(v); });
    applyBool(o, "labelBold", [&](bool v) { s.setLabelBold(v); });
    applyBool(o, "labelItalic", [&](bool v) { s.setLabelItalic(v); });
    applyDouble(o, "labelMinVisibleScale", [&](double v) { s.setLabelMinVisibleScale(v); });
    applyDouble(o, "labelMaxVisibleScale", [&](double v) { s.setLabelMaxVisibleScale(v); });
    applyBool(o, "labelAllowOverlap", [&](bool v) { s.setLabelAllowOverlap(v); });
    applyInt(o, "labelPriority", [&](int v) { s.setLabelPriority(v); });
    applyText(o, "labelPriorityField", [&](const QString& v) { s.setLabelPriorityField(v); });
    applyBool(o, "labelAvoidObstacles", [&](bool v) { s.setLabelAvoidObstacles(v); });
    applyDouble(o, "labelObstacleWeight", [&](double v) { s.setLabelObstacleWeight(v); });
    applyInt(o, "labelMaxCandidatesPerFeature", [&](int v) { s.setLabelMaxCandidatesPerFeature(v); });
    applyInt(o, "labelPlacementMode",
             [&](int v) { s.setLabelPlacementMode(static_cast<Core::Layers::LabelPlacementMode>(v)); });
    applyFloat(o, "labelOffsetX", [&](float v) { s.setLabelOffsetX(v); });
    applyFloat(o, "labelOffsetY", [&](float v) { s.setLabelOffsetY(v); });
    applyFloat(o, "labelRotationDegrees", [&](float v) { s.setLabelRotationDegrees(v); });
    applyDouble(o, "labelRepeatDistance", [&](double v) { s.setLabelRepeatDistance(v); });
    return s;
}

GisLayerStyle styleFromJsonText(const QString& text)
{
    const std::optional<QJsonObject> object = jsonObjectFromText(text.trimmed());
    return object ? styleFromJson(*object, GisLayerStyle()) : GisLayerStyle();
}

GisLayerStyle styleFromJsonText(const wchar_t* text)
{
    // A style text never fails a call: text that is not even Unicode draws with the defaults.
    try {
        return styleFromJsonText(hostText(text));
    } catch (const std::invalid_argument&) {
        return GisLayerStyle();
    }
}

QJsonObject styleToJson(const GisLayerStyle& s)
{
    const auto number = [](double value) {
        return std::isfinite(value) ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
    };
    QJsonObject o;
    o.insert(QStringLiteral("fillColor"), s.fillColor());
    o.insert(QStringLiteral("fillOpacity"), s.fillOpacity());
    o.insert(QStringLiteral("lineColor"), s.lineColor());
    o.insert(QStringLiteral("lineWidth"), number(s.lineWidth()));
    o.insert(QStringLiteral("pointColor"), s.pointColor());
    o.insert(QStringLiteral("pointSize"), number(s.pointSize()));
    o.insert(QStringLiteral("selectedLineColor"), s.selectedLineColor());
    o.insert(QStringLiteral("selectedLineWidth"), number(s.selectedLineWidth()));
    o.insert(QStringLiteral("showLabels"), s.showLabels());
    o.insert(QStringLiteral("labelField"), s.labelField());
    o.insert(QStringLiteral("labelColor"), s.labelColor());
    o.insert(QStringLiteral("labelFontSize"), number(s.labelFontSize()));
    o.insert(QStringLiteral("labelHaloEnabled"), s.labelHaloEnabled());
    o.insert(QStringLiteral("labelHaloColor"), s.labelHaloColor());
    o.insert(QStringLiteral("labelHaloWidth"), number(s.labelHaloWidth()));
    o.insert(QStringLiteral("labelFontFamily"), s.labelFontFamily());
    o.insert(QStringLiteral("labelBold"), s.labelBold());
    o.insert(QStringLiteral("labelItalic"), s.labelItalic());
    o.insert(QStringLiteral("labelMinVisibleScale"), number(s.labelMinVisibleScale()));
    o.insert(QStringLiteral("labelMaxVisibleScale"), number(s.labelMaxVisibleScale()));
    o.insert(QStringLiteral("labelAllowOverlap"), s.labelAllowOverlap());
    o.insert(QStringLiteral("labelPriority"), s.labelPriority());
    o.insert(QStringLiteral("labelPriorityField"), s.labelPriorityField());
    o.insert(QStringLiteral("labelAvoidObstacles"), s.labelAvoidObstacles());
    o.insert(QStringLiteral("labelObstacleWeight"), number(s.labelObstacleWeight()));
    o.insert(QStringLiteral("labelMaxCandidatesPerFeature"), s.labelMaxCandidatesPerFeature());
    o.insert(QStringLiteral("labelPlacementMode"), static_cast<int>(s.labelPlacementMode()));
    o.insert(QStringLiteral("labelOffsetX"), number(s.labelOffsetX()));
    o.insert(QStringLiteral("labelOffsetY"), number(s.labelOffsetY()));
    o.insert(QStringLiteral("labelRotationDegrees"), number(s.labelRotationDegrees()));
    o.insert(QStringLiteral("labelRepeatDistance"), number(s.labelRepeatDistance()));
    return o;
}

} // namespace Vantrel::Viewer::Interop
