#include "core/layers/symbology/GisRuleBasedSymbolRenderer.h"

#include "core/layers/symbology/GisSymbolValueComparison.h"

namespace Vantrel::Core::Symbology {

GisRuleBasedSymbolRenderer::GisRuleBasedSymbolRenderer() = default;
GisRuleBasedSymbolRenderer::GisRuleBasedSymbolRenderer(const GisRuleBasedSymbolRenderer&) = default;
GisRuleBasedSymbolRenderer::GisRuleBasedSymbolRenderer(GisRuleBasedSymbolRenderer&&) noexcept = default;
GisRuleBasedSymbolRenderer& GisRuleBasedSymbolRenderer::operator=(const GisRuleBasedSymbolRenderer&) = default;
GisRuleBasedSymbolRenderer& GisRuleBasedSymbolRenderer::operator=(GisRuleBasedSymbolRenderer&&) noexcept = default;
GisRuleBasedSymbolRenderer::~GisRuleBasedSymbolRenderer() = default;

GisSymbolRendererType GisRuleBasedSymbolRenderer::type() const
{
    return GisSymbolRendererType::RuleBased;
}

void GisRuleBasedSymbolRenderer::clearRules()
{
    if (!m_rules.isEmpty())
        m_rules.clear();
}

bool GisRuleBasedSymbolRenderer::valuesEqual(const QVariant& a, const QVariant& b)
{
    return GisSymbolValueComparison::valuesEqual(a, b);
}

QString GisRuleBasedSymbolRenderer::normalizedString(const QVariant& value)
{
    return GisSymbolValueComparison::normalizedText(value);
}

bool GisRuleBasedSymbolRenderer::compareNumbers(const QVariant& feature, const QVariant& rule,
                                                GisSymbolRuleOperator op)
{
    bool featureOk = false;
    bool ruleOk = false;
    const double f = feature.toDouble(&featureOk);
    const double r = rule.toDouble(&ruleOk);
    if (!featureOk || !ruleOk)
        return false;
    switch (op) {
    case GisSymbolRuleOperator::GreaterThan:
        return f > r;
    case GisSymbolRuleOperator::GreaterOrEqual:
        return f >= r;
    case GisSymbolRuleOperator::LessThan:
        return f < r;
    case GisSymbolRuleOperator::LessOrEqual:
        return f <= r;
    default:
        return false;
    }
}

bool GisRuleBasedSymbolRenderer::evaluateRule(const GisSymbolRule& rule, const GisSymbolContext& context)
{
    const QVariant f = context.attributes.value(rule.field);
    switch (rule.op) {
    case GisSymbolRuleOperator::Equals:
        return valuesEqual(f, rule.value);
    case GisSymbolRuleOperator::NotEquals:
        return !valuesEqual(f, rule.value);
    case GisSymbolRuleOperator::GreaterThan:
    case GisSymbolRuleOperator::GreaterOrEqual:
    case GisSymbolRuleOperator::LessThan:
    case GisSymbolRuleOperator::LessOrEqual:
        return compareNumbers(f, rule.value, rule.op);
    case GisSymbolRuleOperator::Contains:
        return normalizedString(f).indexOf(normalizedString(rule.value), 0, Qt::CaseSensitive) != -1;
    case GisSymbolRuleOperator::StartsWith:
        return normalizedString(f).startsWith(normalizedString(rule.value), Qt::CaseSensitive);
    case GisSymbolRuleOperator::EndsWith:
        return normalizedString(f).endsWith(normalizedString(rule.value), Qt::CaseSensitive);
    case GisSymbolRuleOperator::IsNull:
        return !f.isValid() || f.isNull();
    case GisSymbolRuleOperator::IsNotNull:
        return f.isValid() && !f.isNull();
    }
    return false;
}

QString GisRuleBasedSymbolRenderer::operatorText(GisSymbolRuleOperator op)
{
    switch (op) {
    case GisSymbolRuleOperator::Equals:
        break;
    case GisSymbolRuleOperator::NotEquals:
        return QStringLiteral("!=");
    case GisSymbolRuleOperator::GreaterThan:
        return QStringLiteral(">");
    case GisSymbolRuleOperator::GreaterOrEqual:
        return QStringLiteral(">=");
    case GisSymbolRuleOperator::LessThan:
        return QStringLiteral("<");
    case GisSymbolRuleOperator::LessOrEqual:
        return QStringLiteral("<=");
    case GisSymbolRuleOperator::Contains:
        return QStringLiteral("contains");
    case GisSymbolRuleOperator::StartsWith:
        return QStringLiteral("starts with");
    case GisSymbolRuleOperator::EndsWith:
        return QStringLiteral("ends with");
    case GisSymbolRuleOperator::IsNull:
        return QStringLiteral("is null");
    case GisSymbolRuleOperator::IsNotNull:
        return QStringLiteral("is not null");
    }
    return QStringLiteral("=");
}

QString GisRuleBasedSymbolRenderer::ruleLabel(const GisSymbolRule& rule)
{
    // One substitution pass, so a '%' in a field name or value stays as written.
    if (rule.op == GisSymbolRuleOperator::IsNull || rule.op == GisSymbolRuleOperator::IsNotNull)
        return QStringLiteral("%1 %2").arg(rule.field, operatorText(rule.op));
    return QStringLiteral("%1 %2 %3").arg(rule.field, operatorText(rule.op), rule.value.toString());
}

Layers::GisLayerStyle GisRuleBasedSymbolRenderer::styleForFeature(const GisSymbolContext& context) const
{
    for (const GisSymbolRule& rule : m_rules) {
        if (rule.enabled && evaluateRule(rule, context))
            return rule.style;
    }
    return m_defaultStyle;
}

std::unique_ptr<GisSymbolRenderer> GisRuleBasedSymbolRenderer::clone() const
{
    return std::make_unique<GisRuleBasedSymbolRenderer>(*this);
}

QList<GisSymbolLegendItem> GisRuleBasedSymbolRenderer::legendItems() const
{
    QList<GisSymbolLegendItem> out;
    out.reserve(m_rules.size());
    for (const GisSymbolRule& rule : m_rules)
        out.append({rule.label.trimmed().isEmpty() ? ruleLabel(rule) : rule.label, rule.style, rule.enabled});
    return out;
}

} // namespace Vantrel::Core::Symbology
