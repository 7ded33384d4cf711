#pragma once

#include "core/layers/layers/GisLayerStyle.h"
#include "core/layers/symbology/GisSymbolRuleOperator.h"

#include <QString>
#include <QVariant>

namespace Vantrel::Core::Symbology {

struct GisSymbolRule {
    QString field; // exact, case-sensitive attribute key
    GisSymbolRuleOperator op = GisSymbolRuleOperator::Equals;
    QVariant value; // ignored by IsNull and IsNotNull
    Layers::GisLayerStyle style;
    QString label; // blank: made from the rule
    bool enabled = true;
};

} // namespace Vantrel::Core::Symbology
