#include "viewer/widget/GisViewer.h"

#include <QXmlStreamAttributes>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace Vantrel::Viewer {

namespace {

QString real(double value, int digits)
{
    return QString::number(value, 'g', digits);
}

// Calls `apply` with the parsed number when the attribute is present and reads.
template <typename Apply>
void readReal(const QXmlStreamAttributes& attributes, const char* name, Apply apply)
{
    const QStringView value = attributes.value(QLatin1String(name));
    if (value.isNull())
        return;
    bool ok = false;
    const double parsed = value.toDouble(&ok);
    if (ok)
        apply(parsed);
}

template <typename Apply>
void readText(const QXmlStreamAttributes& attributes, const char* name, Apply apply)
{
    const QStringView value = attributes.value(QLatin1String(name));
    if (!value.isNull())
        apply(value.toString());
}

} // namespace

void GisViewer::writeStyleXml(QXmlStreamWriter& writer, const GisLayerStyle& style)
{
    writer.writeStartElement(QStringLiteral("Style"));

    writer.writeStartElement(QStringLiteral("Point"));
    writer.writeAttribute(QStringLiteral("color"), style.pointColor());
    writer.writeAttribute(QStringLiteral("size"), real(style.pointSize(), 6));
    writer.writeEndElement();

    writer.writeStartElement(QStringLiteral("Polyline"));
    writer.writeAttribute(QStringLiteral("color"), style.lineColor());
    writer.writeAttribute(QStringLiteral("width"), real(style.lineWidth(), 6));
    writer.writeEndElement();

    writer.writeStartElement(QStringLiteral("Polygon"));
    writer.writeAttribute(QStringLiteral("borderColor"), style.lineColor());
    writer.writeAttribute(QStringLiteral("fillColor"), style.fillColor());
    writer.writeAttribute(QStringLiteral("fillOpacity"), QString::number(style.fillOpacity()));
    writer.writeAttribute(QStringLiteral("width"), real(style.lineWidth(), 6));
    writer.writeEndElement();

    writer.writeStartElement(QStringLiteral("Selection"));
    writer.writeAttribute(QStringLiteral("lineColor"), style.selectedLineColor());
    writer.writeAttribute(QStringLiteral("lineWidth"), real(style.selectedLineWidth(), 10));
    writer.writeEndElement();

    writer.writeStartElement(QStringLiteral("Labels"));
    writer.writeAttribute(QStringLiteral("enabled"), boolText(style.showLabels()));
    writer.writeAttribute(QStringLiteral("field"), style.labelField());
    writer.writeAttribute(QStringLiteral("color"), style.labelColor());
    writer.writeAttribute(QStringLiteral("fontFamily"), style.labelFontFamily());
    writer.writeAttribute(QStringLiteral("fontSize"), real(style.labelFontSize(), 10));
    writer.writeAttribute(QStringLiteral("bold"), boolText(style.labelBold()));
    writer.writeAttribute(QStringLiteral("italic"), boolText(style.labelItalic()));
    writer.writeAttribute(QStringLiteral("haloEnabled"), boolText(style.labelHaloEnabled()));
    writer.writeAttribute(QStringLiteral("haloColor"), style.labelHaloColor());
    writer.writeAttribute(QStringLiteral("haloWidth"), real(style.labelHaloWidth(), 10));
    writer.writeAttribute(QStringLiteral("minVisibleScale"), real(style.labelMinVisibleScale(), 17));
    writer.writeAttribute(QStringLiteral("maxVisibleScale"), real(style.labelMaxVisibleScale(), 17));
    writer.writeAttribute(QStringLiteral("allowOverlap"), boolText(style.labelAllowOverlap()));
    writer.writeAttribute(QStringLiteral("priority"), QString::number(style.labelPriority()));
    writer.writeAttribute(QStringLiteral("priorityField"), style.labelPriorityField());
    writer.writeAttribute(QStringLiteral("avoidObstacles"), boolText(style.labelAvoidObstacles()));
    writer.writeAttribute(QStringLiteral("obstacleWeight"), real(style.labelObstacleWeight(), 17));
    writer.writeAttribute(QStringLiteral("maxCandidatesPerFeature"),
                          QString::number(style.labelMaxCandidatesPerFeature()));
    writer.writeAttribute(QStringLiteral("placementMode"),
                          QString::number(static_cast<int>(style.labelPlacementMode())));
    writer.writeAttribute(QStringLiteral("offsetX"), real(style.labelOffsetX(), 10));
    writer.writeAttribute(QStringLiteral("offsetY"), real(style.labelOffsetY(), 10));
    writer.writeAttribute(QStringLiteral("rotationDegrees"), real(style.labelRotationDegrees(), 10));
    writer.writeAttribute(QStringLiteral("repeatDistance"), real(style.labelRepeatDistance(), 17));
    writer.writeEndElement();

    writer.writeEndElement();
}

void GisViewer::readStyleElement(QXmlStreamReader& reader, GisLayerStyle& style)
{
    const auto asFloat = [](double v) { return static_cast<float>(v); };
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement && reader.name() == QLatin1String("Style"))
            return;
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = reader.attributes();
        const QStringView name = reader.name();
        const auto boolean = [&a](const char* key, bool current) {
            return parseBoolAttribute(a, QLatin1String(key), current);
        };
        const auto integer = [&a](const char* key, int current) {
            return parseIntAttribute(a, QLatin1String(key), current);
        };
        if (name == QLatin1String("Point")) {
            readText(a, "color", [&](const QString& v) { style.setPointColor(v); });
            readReal(a, "size", [&](double v) { style.setPointSize(asFloat(v)); });
        } else if (name == QLatin1String("Polyline")) {
            readText(a, "color", [&](const QString& v) { style.setLineColor(v); });
            readReal(a, "width", [&](double v) { style.setLineWidth(asFloat(v)); });
        } else if (name == QLatin1String("Polygon")) {
            readText(a, "borderColor", [&](const QString& v) { style.setLineColor(v); });
            readText(a, "fillColor", [&](const QString& v) { style.setFillColor(v); });
            style.setFillOpacity(integer("fillOpacity", style.fillOpacity()));
            readReal(a, "width", [&](double v) { style.setLineWidth(asFloat(v)); });
        } else if (name == QLatin1String("Selection")) {
            readText(a, "lineColor", [&](const QString& v) { style.setSelectedLineColor(v); });
            readReal(a, "lineWidth", [&](double v) { style.setSelectedLineWidth(asFloat(v)); });
        } else if (name == QLatin1String("Labels")) {
            style.setShowLabels(boolean("enabled", style.showLabels()));
            readText(a, "field", [&](const QString& v) { style.setLabelField(v); });
            readText(a, "color", [&](const QString& v) { style.setLabelColor(v); });
            readText(a, "fontFamily", [&](const QString& v) { style.setLabelFontFamily(v); });
            readReal(a, "fontSize", [&](double v) { style.setLabelFontSize(asFloat(v)); });
            style.setLabelBold(boolean("bold", style.labelBold()));
            style.setLabelItalic(boolean("italic", style.labelItalic()));
            style.setLabelHaloEnabled(boolean("haloEnabled", style.labelHaloEnabled()));
            readText(a, "haloColor", [&](const QString& v) { style.setLabelHaloColor(v); });
            readReal(a, "haloWidth", [&](double v) { style.setLabelHaloWidth(asFloat(v)); });
            readReal(a, "minVisibleScale", [&](double v) { style.setLabelMinVisibleScale(v); });
            readReal(a, "maxVisibleScale", [&](double v) { style.setLabelMaxVisibleScale(v); });
            style.setLabelAllowOverlap(boolean("allowOverlap", style.labelAllowOverlap()));
            style.setLabelPriority(integer("priority", style.labelPriority()));
            readText(a, "priorityField", [&](const QString& v) { style.setLabelPriorityField(v); });
            style.setLabelAvoidObstacles(boolean("avoidObstacles", style.labelAvoidObstacles()));
            readReal(a, "obstacleWeight", [&](double v) { style.setLabelObstacleWeight(v); });
            style.setLabelMaxCandidatesPerFeature(
                integer("maxCandidatesPerFeature", style.labelMaxCandidatesPerFeature()));
            style.setLabelPlacementMode(static_cast<Core::Layers::LabelPlacementMode>(
                integer("placementMode", static_cast<int>(style.labelPlacementMode()))));
            readReal(a, "offsetX", [&](double v) { style.setLabelOffsetX(asFloat(v)); });
            readReal(a, "offsetY", [&](double v) { style.setLabelOffsetY(asFloat(v)); });
            readReal(a, "rotationDegrees", [&](double v) { style.setLabelRotationDegrees(asFloat(v)); });
            readReal(a, "repeatDistance", [&](double v) { style.setLabelRepeatDistance(v); });
        }
    }
}

} // namespace Vantrel::Viewer
