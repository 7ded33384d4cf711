#include "viewer3d/tiles/TilesetJsonChecks.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(TilesetJsonChecks, RequireThrowsTheMessageInUtf8)
{
    EXPECT_NO_THROW(Vantrel3D::require(true, QStringLiteral("never shown")));
    try {
        Vantrel3D::require(false, QString::fromUtf8("Geoid grid höhe \u00b0 missing."));
        FAIL() << "a false condition passed";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Geoid grid h\xc3\xb6he \xc2\xb0 missing.");
    }
}

} // namespace
