#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"

#include "CoordinateSystemTestAccess.h"

#include <gtest/gtest.h>

using Vantrel::Core::CoordinateSystems::CoordinateSystem;
using Vantrel::Core::CoordinateSystems::CoordinateSystemFactory;
using Vantrel::Core::CoordinateSystems::CoordinateSystemTestAccess;

TEST(CoordinateSystem, ConstructorTakesGeographicBeforeDefinition)
{
    const CoordinateSystem system =
        CoordinateSystemTestAccess::make(3857, QStringLiteral("Web"), false, QStringLiteral("PROJCS[...]"), 1.0);
    EXPECT_EQ(system.epsgCode(), 3857);
    EXPECT_EQ(system.name(), QStringLiteral("Web"));
    EXPECT_EQ(system.definition(), QStringLiteral("PROJCS[...]"));
    EXPECT_FALSE(system.isGeographic());
    EXPECT_TRUE(system.isProjected());
    EXPECT_EQ(system.metersPerUnit(), std::optional<double>(1.0));
}

TEST(CoordinateSystem, CopiesAreMemberwise)
{
    const auto projected = CoordinateSystemFactory::fromEpsg(2263);
    const auto geographic = CoordinateSystemFactory::fromEpsg(4326);
    ASSERT_TRUE(projected && geographic);

    const CoordinateSystem copy(*projected);
    EXPECT_EQ(copy.epsgCode(), projected->epsgCode());
    EXPECT_EQ(copy.name(), projected->name());
    EXPECT_EQ(copy.definition(), projected->definition());
    EXPECT_EQ(copy.isGeographic(), projected->isGeographic());
    EXPECT_EQ(copy.metersPerUnit(), projected->metersPerUnit());

    CoordinateSystem assigned(*projected);
    assigned = *geographic;
    EXPECT_EQ(assigned.epsgCode(), 4326);
    EXPECT_EQ(assigned.name(), geographic->name());
    EXPECT_EQ(assigned.definition(), geographic->definition());
    EXPECT_TRUE(assigned.isGeographic());
    EXPECT_FALSE(assigned.metersPerUnit().has_value());
    // The source of the assignment and the first copy are untouched.
    EXPECT_EQ(projected->epsgCode(), 2263);
    EXPECT_EQ(copy.epsgCode(), 2263);
}

TEST(CoordinateSystem, ProjectedIsAlwaysTheNegationOfGeographic)
{
    for (const char* text : {"EPSG:4326", "EPSG:3857", "EPSG:2263", "EPSG:4167", "+proj=longlat +datum=WGS84",
                             "+proj=tmerc +lon_0=10 +ellps=WGS84 +units=m"}) {
        SCOPED_TRACE(text);
        const auto system = CoordinateSystemFactory::fromUserInput(QString::fromUtf8(text));
        ASSERT_TRUE(system);
        EXPECT_NE(system->isProjected(), system->isGeographic());
        EXPECT_EQ(system->metersPerUnit().has_value(), system->isProjected());
    }
}
