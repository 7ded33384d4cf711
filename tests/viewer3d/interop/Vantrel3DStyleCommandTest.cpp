#include "tests/support/ExceptionMessage.h"
#include "viewer3d/interop/Vantrel3DStyleCommand.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Vantrel3D::Interop::parseStyleCommand;
using Vantrel3D::Interop::StyleAction;
using Vantrel3D::Interop::StyleCommand;

struct StyleCommandCase {
    const char* text;
    StyleAction action;
    // What the command ends in once its layer was found; empty: applied.
    const char* failure;
};

TEST(Vantrel3DStyleCommandTest, ReadsEveryActionAndItsChecks)
{
    const std::vector<StyleCommandCase> cases = {
        {R"({"action":"reset"})", StyleAction::Reset, ""},
        {R"({"action":"filter","id":"r","field":"kind","text":"pri"})", StyleAction::Filter, ""},
        {R"({"action":"theme","id":"r","field":"kind"})", StyleAction::Theme, ""},
        {R"({"action":"focus","id":"r"})", StyleAction::Focus, ""},
        {R"({"action":"color","id":"r","color":"#00ff00"})", StyleAction::Color, ""},
        {R"({"action":"color","id":"r","color":"steelblue"})", StyleAction::Color, ""},
        {R"({"action":"color","id":"r"})", StyleAction::Color, ""},
        {R"({"action":"color","id":"r","color":"notacolor"})", StyleAction::Color, "Invalid color."},
        {R"({"action":"appearance","id":"r","opacity":0,"visible":false})", StyleAction::Appearance, ""},
        {R"({"action":"appearance","id":"r","opacity":1,"visible":true})", StyleAction::Appearance, ""},
        {R"({"action":"appearance","id":"r","opacity":0.5})", StyleAction::Appearance, "Invalid appearance."},
        {R"({"action":"appearance","id":"r","opacity":0.5,"visible":1})", StyleAction::Appearance,
         "Invalid appearance."},
        {R"({"action":"appearance","id":"r","opacity":"0.5","visible":true})", StyleAction::Appearance,
         "Invalid appearance."},
        {R"({"action":"appearance","id":"r","opacity":-0.01,"visible":true})", StyleAction::Appearance,
         "Invalid appearance."},
        {R"({"action":"Reset"})", StyleAction::Unknown, "Unknown style action."},
        {R"({"id":"r"})", StyleAction::Unknown, "Unknown style action."},
    };
    for (const StyleCommandCase& c : cases) {
        SCOPED_TRACE(c.text);
        const StyleCommand command = parseStyleCommand(c.text);
        EXPECT_EQ(command.action, c.action);
        EXPECT_EQ(command.failure.toStdString(), c.failure);
    }

    const StyleCommand filter = parseStyleCommand(R"({"action":"filter","id":"r","field":"kind","text":"pri"})");
    EXPECT_EQ(filter.layerId, QStringLiteral("r"));
    EXPECT_EQ(filter.field, QStringLiteral("kind"));
    EXPECT_EQ(filter.text, QStringLiteral("pri"));
    EXPECT_FALSE(parseStyleCommand(R"({"action":"color","id":"r","color":""})").colour.isValid());
    EXPECT_EQ(parseStyleCommand(R"({"action":"color","id":"r","color":"#ff0000"})").colour, QColor(255, 0, 0));
    const StyleCommand appearance = parseStyleCommand(R"({"action":"appearance","id":"r","opacity":0.25,"visible":false})");
    EXPECT_FALSE(appearance.visible);
    EXPECT_EQ(appearance.opacity, 0.25f);
}

TEST(Vantrel3DStyleCommandTest, RefusesMissingAndMalformedText)
{
    using Vantrel::Testing::exceptionMessage;
    EXPECT_EQ(exceptionMessage<std::invalid_argument>([] { parseStyleCommand(nullptr); }),
              "Style command is required.");
    for (const char* text : {"", "{\"action\":", "[]", "\"reset\"", "{\"action\":\"reset\"} trailing"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(exceptionMessage<std::invalid_argument>([text] { parseStyleCommand(text); }),
                  "Invalid style command.");
    }
}

} // namespace
