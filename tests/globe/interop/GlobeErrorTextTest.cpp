#include "globe/interop/GlobeErrorText.h"

#include <gtest/gtest.h>

using Vantrel3D::GlobeRuntime::Interop::changedErrorMessage;

TEST(GlobeErrorText, ReportsNewErrorsOnceAndClearanceSilently)
{
    QString last;
    const QString none = QStringLiteral("\n\n");
    const QString tileError = QStringLiteral("\nTile server unreachable\n");
    EXPECT_EQ(changedErrorMessage(last, none), std::nullopt); // joined empty texts: nothing to say
    EXPECT_EQ(changedErrorMessage(last, tileError), std::optional<QString>(QStringLiteral("Tile server unreachable")));
    EXPECT_EQ(changedErrorMessage(last, tileError), std::nullopt);
    EXPECT_EQ(changedErrorMessage(last, none), std::nullopt);
    EXPECT_EQ(last, none);

    // The same text after a different one is new again; several errors stay as lines.
    const QString both = QStringLiteral("Scene failed\nTile server unreachable\n");
    EXPECT_EQ(changedErrorMessage(last, tileError), std::optional<QString>(QStringLiteral("Tile server unreachable")));
    EXPECT_EQ(changedErrorMessage(last, both),
              std::optional<QString>(QStringLiteral("Scene failed\nTile server unreachable")));
    EXPECT_EQ(changedErrorMessage(last, tileError), std::optional<QString>(QStringLiteral("Tile server unreachable")));
}
