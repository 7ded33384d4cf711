#include "viewer/interop/LayerStyleJson.h"

#include "core/layers/symbology/GisCategorizedSymbolRenderer.h"
#include "core/layers/symbology/GisGraduatedSymbolRenderer.h"
#include "core/layers/symbology/GisRuleBasedSymbolRenderer.h"
#include "core/layers/symbology/GisSimpleSymbolRenderer.h"
#include "viewer/interop/ViewerInteropSupport.h"
#include "viewer/interop/ViewerJsonConversions.h"
#include "viewer/widget/ClassificationModeNames.h"
#include "viewer/widget/SymbolRuleOperatorNames.h"

#include <QJsonArray>

#include <cmath>

namespace Vantrel::Viewer::Interop {

using Core::Layers::GisLayerStyle;
using namespace Core::Symbology;

namespace {

QJsonObject objectMember(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toObject();
}

QString textOrEmpty(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

bool boolOr(const QJsonObject& object, const char* key, bool fallback)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isBool() ? value.toBool() : fallback;
}

double numberOrZero(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isDouble() ? value.toDouble() : 0.0;
}

// Elements that are not objects read as {}.
QList<QJsonObject> objectElements(const QJsonObject& object, const char* key)
{
    QList<QJsonObject> elements;
    for (const QJsonValue& element : object.value(QLatin1String(key)).toArray())
        elements.append(element.toObject());
    return elements;
}

QJsonValue variantJson(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QJsonValue(QJsonValue::Null);
    return QJsonValue::fromVariant(value);
}

QJsonValue numberJson(double value)
{
    return std::isfinite(value) ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
}

} // namespace

GisSymbolRuleOperator ruleOperatorFromName(const QString& name)
{
    return static_cast<GisSymbolRuleOperator>(parseSymbolRuleOperatorName(name));
}

QString ruleOperatorName(GisSymbolRuleOperator op)
{
    return symbolRuleOperatorName(static_cast<int>(op));
}

std::unique_ptr<GisSymbolRenderer> symbolRendererFromJson(const QString& text, const GisLayerStyle& base)
{
    const std::optional<QJsonObject> parsed = jsonObjectFromText(text);
    if (!parsed)
        return nullptr;
    const QJsonObject& root = *parsed;
    const QJsonValue typeValue = root.value(QLatin1String("type"));
    const QString kind = (typeValue.isString() ? typeValue.toString() : QStringLiteral("simple")).trimmed().toLower();

    QJsonObject defaultObject;
    if (root.value(QLatin1String("defaultStyle")).isObject())
        defaultObject = objectMember(root, "defaultStyle");
    else if (root.value(QLatin1String("style")).isObject())
        defaultObject = objectMember(root, "style");
    const GisLayerStyle defaultStyle = styleFromJson(defaultObject, base);
    const QString field = textOrEmpty(root, "field");

    if (kind == QLatin1String("categorized")) {
        auto renderer = std::make_unique<GisCategorizedSymbolRenderer>(field);
        renderer->setDefaultStyle(defaultStyle);
        for (const QJsonObject& element : objectElements(root, "categories")) {
            GisCategorizedSymbolClass symbolClass;
            symbolClass.value = jsonValueToVariant(element.value(QLatin1String("value")));
            symbolClass.label = textOrEmpty(element, "label");
            symbolClass.enabled = boolOr(element, "enabled", true);
            symbolClass.style = styleFromJson(objectMember(element, "style"), defaultStyle);
            renderer->addClass(symbolClass);
        }
        return renderer;
    }
    if (kind == QLatin1String("graduated")) {
        auto renderer = std::make_unique<GisGraduatedSymbolRenderer>(field);
        renderer->setDefaultStyle(defaultStyle);
        renderer->setClassificationMode(parseClassificationMode(textOrEmpty(root, "classificationMode")));
        for (const QJsonObject& element : objectElements(root, "ranges")) {
            GisGraduatedSymbolRange range;
            range.lower = numberOrZero(element, "lower");
            range.upper = numberOrZero(element, "upper");
            range.lowerInclusive = boolOr(element, "lowerInclusive", true);
            range.upperInclusive = boolOr(element, "upperInclusive", false);
            range.label = textOrEmpty(element, "label");
            range.enabled = boolOr(element, "enabled", true);
            range.style = styleFromJson(objectMember(element, "style"), defaultStyle);
            renderer->addRange(range);
        }
        return renderer;
    }
    if (kind == QLatin1String("rulebased") || kind == QLatin1String("rule-based")) {
        auto renderer = std::make_unique<GisRuleBasedSymbolRenderer>();
        renderer->setDefaultStyle(defaultStyle);
        for (const QJsonObject& element : objectElements(root, "rules")) {
            GisSymbolRule rule;
            rule.field = textOrEmpty(element, "field");
            const QJsonValue op = element.value(QLatin1String("operator"));
            rule.op = op.isString() ? ruleOperatorFromName(op.toString()) : GisSymbolRuleOperator::Equals;
            rule.value = jsonValueToVariant(element.value(QLatin1String("value")));
            rule.label = textOrEmpty(element, "label");
            rule.enabled = boolOr(element, "enabled", true);
            rule.style = styleFromJson(objectMember(element, "style"), defaultStyle);
            renderer->addRule(rule);
        }
        return renderer;
    }
    return std::make_unique<GisSimpleSymbolRenderer>(styleFromJson(objectMember(root, "style"), base));
}

QJsonObject symbolRendererToJson(const GisSymbolRenderer& renderer)
{
    QJsonObject object;
    switch (static_cast<int>(renderer.type())) {
    case 1: {
        object.insert(QStringLiteral("type"), QStringLiteral("categorized"));
        const auto* categorized = dynamic_cast<const GisCategorizedSymbolRenderer*>(&renderer);
        if (!categorized)
            return object;
        object.insert(QStringLiteral("field"), categorized->fieldName());
        object.insert(QStringLiteral("defaultStyle"), styleToJson(categorized->defaultStyle()));
        QJsonArray categories;
        for (const GisCategorizedSymbolClass& symbolClass : categorized->classes()) {
            QJsonObject element;
            element.insert(QStringLiteral("value"), variantJson(symbolClass.value));
            element.insert(QStringLiteral("label"), symbolClass.label);
            element.insert(QStringLiteral("enabled"), symbolClass.enabled);
            element.insert(QStringLiteral("style"), styleToJson(symbolClass.style));
            categories.append(element);
        }
        object.insert(QStringLiteral("categories"), categories);
        return object;
    }
    case 2: {
        object.insert(QStringLiteral("type"), QStringLiteral("graduated"));
        const auto* graduated = dynamic_cast<const GisGraduatedSymbolRenderer*>(&renderer);
        if (!graduated)
            return object;
        object.insert(QStringLiteral("field"), graduated->fieldName());
        object.insert(QStringLiteral("classificationMode"), classificationModeName(graduated->classificationMode()));
        object.insert(QStringLiteral("defaultStyle"), styleToJson(graduated->defaultStyle()));
        QJsonArray ranges;
        for (const GisGraduatedSymbolRange& range : graduated->ranges()) {
            QJsonObject element;
            element.insert(QStringLiteral("lower"), numberJson(range.lower));
            element.insert(QStringLiteral("upper"), numberJson(range.upper));
            element.insert(QStringLiteral("lowerInclusive"), range.lowerInclusive);
            element.insert(QStringLiteral("upperInclusive"), range.upperInclusive);
            element.insert(QStringLiteral("label"), range.label);
            element.insert(QStringLiteral("enabled"), range.enabled);
            element.insert(QStringLiteral("style"), styleToJson(range.style));
            ranges.append(element);
        }
        object.insert(QStringLiteral("ranges"), ranges);
        return object;
    }
    case 3: {
        object.insert(QStringLiteral("type"), QStringLiteral("ruleBased"));
        const auto* ruleBased = dynamic_cast<const GisRuleBasedSymbolRenderer*>(&renderer);
        if (!ruleBased)
            return object;
        object.insert(QStringLiteral("defaultStyle"), styleToJson(ruleBased->defaultStyle()));
        QJsonArray rules;
        for (const GisSymbolRule& rule : ruleBased->rules()) {
            QJsonObject element;
            element.insert(QStringLiteral("field"), rule.field);
            element.insert(QStringLiteral("operator"), ruleOperatorName(rule.op));
            element.insert(QStringLiteral("value"), variantJson(rule.value));
            element.insert(QStringLiteral("label"), rule.label);
            element.insert(QStringLiteral("enabled"), rule.enabled);
            element.insert(QStringLiteral("style"), styleToJson(rule.style));
            rules.append(element);
        }
        object.insert(QStringLiteral("rules"), rules);
        return object;
    }
    default: {
        object.insert(QStringLiteral("type"), QStringLiteral("simple"));
        const auto* simple = dynamic_cast<const GisSimpleSymbolRenderer*>(&renderer);
        if (!simple)
            return object;
        object.insert(QStringLiteral("style"), styleToJson(simple->style()));
        return object;
    }
    }
}

} // namespace Vantrel::Viewer::Interop
