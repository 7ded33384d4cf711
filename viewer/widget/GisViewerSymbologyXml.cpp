#include "viewer/widget/GisViewer.h"
#include "core/layers/symbology/GisCategorizedSymbolRenderer.h"
#include "core/layers/symbology/GisGraduatedSymbolRenderer.h"
#include "core/layers/symbology/GisRuleBasedSymbolRenderer.h"
#include "core/layers/symbology/GisSimpleSymbolRenderer.h"
#include "viewer/widget/ClassificationModeNames.h"
#include "viewer/widget/SymbolRuleOperatorNames.h"

#include <QXmlStreamAttributes>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <array>

namespace Vantrel::Viewer {

using namespace Core::Symbology;

namespace {

// Skips the current element with all its content (or to the end of the document).
void skipElement(QXmlStreamReader& reader)
{
    int depth = 1;
    while (depth > 0 && !reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement)
            ++depth;
        else if (token == QXmlStreamReader::EndElement)
            --depth;
    }
}

double boundAttribute(const QXmlStreamAttributes& attributes, const char* name)
{
    bool ok = false;
    const double value = attributes.value(QLatin1String(name)).toDouble(&ok);
    return ok ? value : 0.0;
}

} // namespace

int GisViewer::parseSymbolRuleOperator(const QString& text)
{
    return parseSymbolRuleOperatorName(text);
}

void GisViewer::writeSymbologyXml(QXmlStreamWriter& writer, const GisSymbolRenderer& renderer)
{
    writer.writeStartElement(QStringLiteral("Symbology"));
    const auto writeDefault = [&writer](const GisLayerStyle& style) {
        writer.writeStartElement(QStringLiteral("Default"));
        writeStyleXml(writer, style);
        writer.writeEndElement();
    };
    switch (static_cast<int>(renderer.type())) {
    case 0:
        writer.writeAttribute(QStringLiteral("type"), QStringLiteral("simple"));
        if (const auto* simple = dynamic_cast<const GisSimpleSymbolRenderer*>(&renderer))
            writeStyleXml(writer, simple->style());
        break;
    case 1:
        writer.writeAttribute(QStringLiteral("type"), QStringLiteral("categorized"));
        if (const auto* categorized = dynamic_cast<const GisCategorizedSymbolRenderer*>(&renderer)) {
            writer.writeAttribute(QStringLiteral("field"), categorized->fieldName());
            writeDefault(categorized->defaultStyle());
            for (const GisCategorizedSymbolClass& symbolClass : categorized->classes()) {
                writer.writeStartElement(QStringLiteral("Category"));
                writer.writeAttribute(QStringLiteral("value"), symbolClass.value.toString());
                writer.writeAttribute(QStringLiteral("label"), symbolClass.label);
                writer.writeAttribute(QStringLiteral("enabled"), boolText(symbolClass.enabled));
                writeStyleXml(writer, symbolClass.style);
                writer.writeEndElement();
            }
        }
        break;
    case 2:
        writer.writeAttribute(QStringLiteral("type"), QStringLiteral("graduated"));
        if (const auto* graduated = dynamic_cast<const GisGraduatedSymbolRenderer*>(&renderer)) {
            writer.writeAttribute(QStringLiteral("field"), graduated->fieldName());
            writer.writeAttribute(QStringLiteral("classificationMode"),
                                  classificationModeName(graduated->classificationMode()));
            writeDefault(graduated->defaultStyle());
            for (const GisGraduatedSymbolRange& range : graduated->ranges()) {
                writer.writeStartElement(QStringLiteral("Range"));
                writer.writeAttribute(QStringLiteral("lower"), QString::number(range.lower, 'g', 17));
                writer.writeAttribute(QStringLiteral("upper"), QString::number(range.upper, 'g', 17));
                writer.writeAttribute(QStringLiteral("lowerInclusive"), boolText(range.lowerInclusive));
                writer.writeAttribute(QStringLiteral("upperInclusive"), boolText(range.upperInclusive));
                writer.writeAttribute(QStringLiteral("label"), range.label);
                writer.writeAttribute(QStringLiteral("enabled"), boolText(range.enabled));
                writeStyleXml(writer, range.style);
                writer.writeEndElement();
            }
        }
        break;
    case 3:
        writer.writeAttribute(QStringLiteral("type"), QStringLiteral("ruleBased"));
        if (const auto* ruleBased = dynamic_cast<const GisRuleBasedSymbolRenderer*>(&renderer)) {
            writeDefault(ruleBased->defaultStyle());
            for (const GisSymbolRule& rule : ruleBased->rules()) {
                writer.writeStartElement(QStringLiteral("Rule"));
                writer.writeAttribute(QStringLiteral("field"), rule.field);
                writer.writeAttribute(QStringLiteral("operator"), symbolRuleOperatorName(static_cast<int>(rule.op)));
                writer.writeAttribute(QStringLiteral("value"), rule.value.toString());
                writer.writeAttribute(QStringLiteral("label"), rule.label);
                writer.writeAttribute(QStringLiteral("enabled"), boolText(rule.enabled));
                writeStyleXml(writer, rule.style);
                writer.writeEndElement();
            }
        }
        break;
    default:
        break;
    }
    writer.writeEndElement();
}

namespace {

// Reads the style of a wrapper element, starting again from the base style.
template <typename ReadStyle>
Core::Layers::GisLayerStyle readWrapperStyle(QXmlStreamReader& reader, const Core::Layers::GisLayerStyle& baseStyle,
                                             ReadStyle readStyle)
{
    Core::Layers::GisLayerStyle style = baseStyle;
    const QString wrapper = reader.name().toString();
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement && reader.name() == wrapper)
            break;
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() == QLatin1String("Style"))
            readStyle(reader, style);
        else
            skipElement(reader);
    }
    return style;
}

} // namespace

std::unique_ptr<GisSymbolRenderer> GisViewer::readSymbologyElement(QXmlStreamReader& reader,
                                                                   const GisLayerStyle& baseStyle)
{
    const QXmlStreamAttributes attributes = reader.attributes();
    const QString type = parseStringAttribute(attributes, QStringLiteral("type"), QStringLiteral("simple"))
                             .trimmed()
                             .toLower();
    const QString field = parseStringAttribute(attributes, QStringLiteral("field"), QString());
    const auto readStyle = [](QXmlStreamReader& r, GisLayerStyle& s) { readStyleElement(r, s); };
    const auto wrapperStyle = [&]() { return readWrapperStyle(reader, baseStyle, readStyle); };

    std::unique_ptr<GisCategorizedSymbolRenderer> categorized;
    std::unique_ptr<GisGraduatedSymbolRenderer> graduated;
    std::unique_ptr<GisRuleBasedSymbolRenderer> ruleBased;
    if (type == QLatin1String("categorized")) {
        categorized = std::make_unique<GisCategorizedSymbolRenderer>(field);
        categorized->setDefaultStyle(baseStyle);
    } else if (type == QLatin1String("graduated")) {
        graduated = std::make_unique<GisGraduatedSymbolRenderer>(field);
        graduated->setClassificationMode(parseClassificationMode(
            parseStringAttribute(attributes, QStringLiteral("classificationMode"), QStringLiteral("manual"))));
        graduated->setDefaultStyle(baseStyle);
    } else if (type == QLatin1String("rulebased") || type == QLatin1String("rule-based")) {
        ruleBased = std::make_unique<GisRuleBasedSymbolRenderer>();
        ruleBased->setDefaultStyle(baseStyle);
    }

    if (!categorized && !graduated && !ruleBased) {
        GisLayerStyle style = baseStyle;
        while (!reader.atEnd()) {
            const QXmlStreamReader::TokenType token = reader.readNext();
            if (token == QXmlStreamReader::EndElement && reader.name() == QLatin1String("Symbology"))
                break;
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (reader.name() == QLatin1String("Style"))
                readStyleElement(reader, style);
            else
                skipElement(reader);
        }
        return std::make_unique<GisSimpleSymbolRenderer>(style);
    }

    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement && reader.name() == QLatin1String("Symbology"))
            break;
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = reader.name();
        const QXmlStreamAttributes a = reader.attributes();
        if (name == QLatin1String("Default")) {
            const GisLayerStyle style = wrapperStyle();
            if (categorized)
                categorized->setDefaultStyle(style);
            else if (graduated)
                graduated->setDefaultStyle(style);
            else
                ruleBased->setDefaultStyle(style);
        } else if (categorized && name == QLatin1String("Category")) {
            GisCategorizedSymbolClass symbolClass;
            symbolClass.value = QVariant(parseStringAttribute(a, QStringLiteral("value"), QString()));
            symbolClass.label = parseStringAttribute(a, QStringLiteral("label"), QString());
            symbolClass.enabled = parseBoolAttribute(a, QStringLiteral("enabled"), true);
            symbolClass.style = wrapperStyle();
            categorized->addClass(symbolClass);
        } else if (graduated && name == QLatin1String("Range")) {
            GisGraduatedSymbolRange range;
            range.lower = boundAttribute(a, "lower");
            range.upper = boundAttribute(a, "upper");
            range.lowerInclusive = parseBoolAttribute(a, QStringLiteral("lowerInclusive"), true);
            range.upperInclusive = parseBoolAttribute(a, QStringLiteral("upperInclusive"), false);
            range.label = parseStringAttribute(a, QStringLiteral("label"), QString());
            range.enabled = parseBoolAttribute(a, QStringLiteral("enabled"), true);
            range.style = wrapperStyle();
            graduated->addRange(range);
        } else if (ruleBased && name == QLatin1String("Rule")) {
            GisSymbolRule rule;
            rule.field = parseStringAttribute(a, QStringLiteral("field"), QString());
            rule.op = static_cast<GisSymbolRuleOperator>(
                parseSymbolRuleOperator(parseStringAttribute(a, QStringLiteral("operator"), QString())));
            rule.value = QVariant(parseStringAttribute(a, QStringLiteral("value"), QString()));
            rule.label = parseStringAttribute(a, QStringLiteral("label"), QString());
            rule.enabled = parseBoolAttribute(a, QStringLiteral("enabled"), true);
            rule.style = wrapperStyle();
            ruleBased->addRule(rule);
        } else {
            skipElement(reader);
        }
    }
    if (categorized)
        return categorized;
    if (graduated)
        return graduated;
    return ruleBased;
}

} // namespace Vantrel::Viewer
