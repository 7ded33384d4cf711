#include "viewer/widget/SymbolRuleOperatorNames.h"

namespace Vantrel::Viewer {

QString symbolRuleOperatorName(int code)
{
    switch (code) {
    case 1:
        return QStringLiteral("notEquals");
    case 2:
        return QStringLiteral("greaterThan");
    case 3:
        return QStringLiteral("greaterOrEqual");
    case 4:
        return QStringLiteral("lessThan");
    case 5:
        return QStringLiteral("lessOrEqual");
    case 6:
        return QStringLiteral("contains");
    case 7:
        return QStringLiteral("startsWith");
    case 8:
        return QStringLiteral("endsWith");
    case 9:
        return QStringLiteral("isNull");
    case 10:
        return QStringLiteral("isNotNull");
    default:
        return QStringLiteral("equals");
    }
}

} // namespace Vantrel::Viewer
