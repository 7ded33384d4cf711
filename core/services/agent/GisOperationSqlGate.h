#pragma once

#include "vantrel.core_export.h"

#include <QString>

namespace Vantrel::Core::Agent {

// The read-only test for the SQL text that may accompany a plan. The text is
// lexed once, so that comments, '...' and E'...' literals, $tag$ strings and
// "..." identifiers are recognised together and none of them can hide where
// another one starts or ends. Pure functions; any thread.
class VANTREL_CORE_EXPORT GisOperationSqlGate
{
public:
    GisOperationSqlGate() = delete;

    struct Reduction
    {
        // Comments become one blank, literals and dollar strings become '',
        // identifiers and code stay; then trimmed and lower-cased. An unterminated
        // comment, literal or identifier is kept as it stands.
        QString text;
        // A block comment opened inside another: some engines nest them and some
        // do not, so where the comment ends cannot be told.
        bool ambiguous = false;
    };

    static Reduction reduce(const QString& sql);

    // Empty when the text is blank or a single read-only statement (one trailing
    // ";" allowed); otherwise the reason for refusing it.
    static QString violation(const QString& sql);
};

} // namespace Vantrel::Core::Agent
