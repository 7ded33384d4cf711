#include "core/services/agent/GisOperationSqlGate.h"

#include <gtest/gtest.h>

using Vantrel::Core::Agent::GisOperationSqlGate;

TEST(GisOperationSqlGateTest, ReductionKeepsOnlyCode)
{
    struct Case
    {
        const char* sql;
        const char* reduced;
    };
    const Case cases[] = {
        {"SELECT a FROM t -- drop\n", "select a from t"},
        {"SELECT/* x */a", "select a"},
        {"  SELECT 'it''s', E'a\\'b', $$x'y$$, $q$ $$ $q$ FROM t  ", "select '', '', '', '' from t"},
        {"SELECT \"Col \"\" 'x'\" FROM t", "select \"col \"\" 'x'\" from t"},
        {"SELECT a$b$c, $1, x$$ FROM t", "select a$b$c, $1, x$$ from t"},
        {"SELECT xe'a', e'b\\'' FROM t", "select xe'', '' from t"},
        {"SELECT 1 /* open", "select 1 /* open"},
        {"SELECT 'open", "select 'open"},
        {"SELECT $tag$ open", "select $tag$ open"},
        {"SELECT \"open", "select \"open"},
        {"SELECT E'\\", "select e'\\"},
        {"SELECT 1; -- done", "select 1;"},
    };
    for (const Case& c : cases) {
        const GisOperationSqlGate::Reduction reduction = GisOperationSqlGate::reduce(QString::fromUtf8(c.sql));
        EXPECT_EQ(reduction.text, QString::fromUtf8(c.reduced)) << c.sql;
        EXPECT_FALSE(reduction.ambiguous) << c.sql;
    }
}

TEST(GisOperationSqlGateTest, NestedBlockCommentIsAmbiguous)
{
    // Ends at the first */ for some engines and at the second for others.
    EXPECT_TRUE(GisOperationSqlGate::reduce(QStringLiteral("SELECT 1 /* a /* b */ c */")).ambiguous);
    EXPECT_FALSE(GisOperationSqlGate::reduce(QStringLiteral("SELECT 1 /* a */ /* b */")).ambiguous);
    EXPECT_FALSE(GisOperationSqlGate::reduce(QStringLiteral("SELECT '/*' /* a */")).ambiguous);
}

TEST(GisOperationSqlGateTest, NonAsciiTextSurvives)
{
    EXPECT_EQ(GisOperationSqlGate::reduce(QStringLiteral(u"SELECT \u00e9t\u00e9, '\u00c5' FROM \U0001F30D")).text,
              QStringLiteral(u"select \u00e9t\u00e9, '' from \U0001F30D"));
    EXPECT_TRUE(GisOperationSqlGate::violation(QStringLiteral(u"SELECT 1 FROM t WHERE \u00e9drop = 1")).size() > 0);
}
