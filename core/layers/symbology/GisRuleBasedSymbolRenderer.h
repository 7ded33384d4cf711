#pragma once

#include "core/layers/symbology/GisSymbolRenderer.h"
#include "core/layers/symbology/GisSymbolRule.h"

#include <QList>
#include <QString>

namespace Vantrel::Core::Symbology {

// The first enabled rule that holds gives the style, otherwise the default
// style. Rule order is evaluation and legend order.
class VANTREL_CORE_EXPORT GisRuleBasedSymbolRenderer : public GisSymbolRenderer {
public:
    GisRuleBasedSymbolRenderer();
    GisRuleBasedSymbolRenderer(const GisRuleBasedSymbolRenderer&);
    GisRuleBasedSymbolRenderer(GisRuleBasedSymbolRenderer&&) noexcept;
    GisRuleBasedSymbolRenderer& operator=(const GisRuleBasedSymbolRenderer&);
    GisRuleBasedSymbolRenderer& operator=(GisRuleBasedSymbolRenderer&&) noexcept;
    ~GisRuleBasedSymbolRenderer() override;

    GisSymbolRendererType type() const override;
    Layers::GisLayerStyle styleForFeature(const GisSymbolContext& context) const override;
    std::unique_ptr<GisSymbolRenderer> clone() const override;
    QList<GisSymbolLegendItem> legendItems() const override;

    const QList<GisSymbolRule>& rules() const { return m_rules; }
    void setRules(QList<GisSymbolRule> rules) { m_rules = std::move(rules); }
    void addRule(const GisSymbolRule& rule) { m_rules.append(rule); }
    void clearRules();
    const Layers::GisLayerStyle& defaultStyle() const { return m_defaultStyle; }
    void setDefaultStyle(const Layers::GisLayerStyle& style) { m_defaultStyle = style; }

private:
    static bool evaluateRule(const GisSymbolRule& rule, const GisSymbolContext& context);
    static bool compareNumbers(const QVariant& feature, const QVariant& rule, GisSymbolRuleOperator op);
    static bool valuesEqual(const QVariant& a, const QVariant& b);
    static QString normalizedString(const QVariant& value);
    static QString operatorText(GisSymbolRuleOperator op);
    static QString ruleLabel(const GisSymbolRule& rule);

    QList<GisSymbolRule> m_rules;
    Layers::GisLayerStyle m_defaultStyle;
};

} // namespace Vantrel::Core::Symbology
