// The readers of the viewer's C frame that host text passes through.
#include "viewer/interop/ViewerInteropSupport.h"

#include <gtest/gtest.h>

using namespace Vantrel::Viewer::Interop;

TEST(ViewerInteropSupport, JsonTextReadsAsAnObjectOrAnArrayOrNothing)
{
    struct Case {
        const char* text;
        bool object;
        bool array;
    };
    const Case cases[] = {
        {R"({"a":1})", true, false},
        {"[1,2]", false, true},
        {" \t\n{}\r\n", true, false}, // JSON's own blanks around the document
        {"", false, false},
        {"   ", false, false},
        {"null", false, false},
        {"3", false, false},
        {R"({"a":1)", false, false},
        {R"({"a":1} x)", false, false},
        {"\u00a0{}", false, false}, // not trimmed here: a caller that allows it trims first
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(jsonObjectFromText(text).has_value(), c.object) << c.text;
        EXPECT_EQ(jsonArrayFromText(text).has_value(), c.array) << c.text;
    }
    EXPECT_EQ(jsonObjectFromText(QStringLiteral(R"({"b":"x","a":[1]})"))->value(QStringLiteral("b")).toString(),
              QStringLiteral("x"));
    EXPECT_EQ(jsonArrayFromText(QStringLiteral("[true,{}]"))->size(), 2);
}
