#include "viewer/widget/SymbolRuleOperatorNames.h"

#include "viewer/widget/ClassificationModeNames.h"

#include <array>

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

int parseSymbolRuleOperatorName(const QString& text)
{
    struct Spelling {
        const char* text;
        int code;
    };
    static constexpr std::array<Spelling, 15> spellings{{
        {"notequals", 1},
        {"!=", 1},
        {"greaterthan", 2},
        {">", 2},
        {"greaterorequal", 3},
        {">=", 3},
        {"lessthan", 4},
        {"<", 4},
        {"lessorequal", 5},
        {"<=", 5},
        {"contains", 6},
        {"startswith", 7},
        {"endswith", 8},
        {"isnull", 9},
        {"isnotnull", 10},
    }};
    const QString key = normalizedSymbologyName(text);
    for (const Spelling& spelling : spellings) {
        if (key == QLatin1String(spelling.text))
            return spelling.code;
    }
    return 0;
}

} // namespace Vantrel::Viewer
