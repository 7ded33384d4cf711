#include "viewer3d/geometry/HeightReference.h"

#include "tests/support/TestNumbers.h"

#include "ExceptionText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

using Vantrel3D::HeightDatum;
using Vantrel3D::HeightReference;

using Vantrel3DTest::messageOf;

namespace {

using Vantrel::Testing::NaN;
using Vantrel::Testing::Inf;

HeightReference reference(const char* unit, double scale = 1.0, double offset = 0.0)
{
    HeightReference r;
    r.unit = QString::fromUtf8(unit);
    r.scale = scale;
    r.offset = offset;
    return r;
}

HeightReference orthometric(double undulation)
{
    HeightReference r;
    r.datum = HeightDatum::Orthometric;
    r.geoid = [undulation](double, double) { return undulation; };
    return r;
}

const std::string unitMessage = "Unsupported DEM height unit. Use m, ft or us-ft.";
const std::string scaleMessage = "Invalid DEM sample scale/offset.";
const std::string geoidMissing = "A geoid grid is required for orthometric heights.";
const std::string badUndulation = "Invalid geoid undulation.";

} // namespace

TEST(HeightReference, Defaults)
{
    const HeightReference r;
    EXPECT_EQ(r.unit, QStringLiteral("m"));
    EXPECT_EQ(r.datum, HeightDatum::Unknown);
    EXPECT_TRUE(r.unitAssumed);
    EXPECT_TRUE(r.geoidGrid.isEmpty());
    EXPECT_TRUE(r.geoidModel.isEmpty());
    EXPECT_FALSE(r.geoid);
    EXPECT_EQ(r.scale, 1.0);
    EXPECT_EQ(r.offset, 0.0);
    EXPECT_EQ(r.description(), QStringLiteral("height: m (assumed); datum: unknown (unverified preview)"));
}

TEST(HeightReference, MetresByUnitScaleAndOffset)
{
    struct Case {
        const char* unit;
        double scale;
        double offset;
        double sample;
        double expected;
        std::string error;
    };
    const Case cases[] = {
        {"m", 1.0, 0.0, 12.5, 12.5, ""},
        {"ft", 2.0, 1.0, 10.0, 6.4008, ""},
        {"us-ft", 1.0, 0.0, 3937.0, 1200.0, ""},
        {"FT", 1.0, 0.0, 1.0, 0.0, unitMessage},
        {"metre", 1.0, 0.0, 1.0, 0.0, unitMessage},
        {"", 1.0, 0.0, 1.0, 0.0, unitMessage},
        {"ft", 0.0, 0.0, 1.0, 0.0, scaleMessage},
        {"m", -1.0, 0.0, 1.0, 0.0, scaleMessage},
        {"m", Inf, 0.0, 1.0, 0.0, scaleMessage},
        {"m", 1.0, NaN, 1.0, 0.0, scaleMessage},
        // The unit is checked before the scale.
        {"yd", 0.0, NaN, 1.0, 0.0, unitMessage},
    };
    for (const Case& c : cases) {
        const HeightReference r = reference(c.unit, c.scale, c.offset);
        if (c.error.empty()) {
            EXPECT_NEAR(r.metres(c.sample), c.expected, 1e-9) << c.unit;
        } else {
            EXPECT_EQ(messageOf([&] { r.metres(c.sample); }), c.error) << c.unit;
        }
    }
    // A non-finite sample is not validated.
    EXPECT_TRUE(std::isnan(reference("m").metres(NaN)));
}

TEST(HeightReference, EllipsoidalHeights)
{
    HeightReference ellipsoid = reference("ft");
    ellipsoid.datum = HeightDatum::Ellipsoidal;
    EXPECT_NEAR(ellipsoid.ellipsoidal(10.0), 3.048, 1e-12);
    EXPECT_NEAR(ellipsoid.ellipsoidal(10.0, 5.0, 50.0), 3.048, 1e-12);
    EXPECT_EQ(reference("m").ellipsoidal(7.0), 7.0); // unknown counts as ellipsoidal

    const HeightReference ortho = orthometric(40.0);
    EXPECT_EQ(messageOf([&] { ortho.ellipsoidal(5.0); }),
        "Orthometric DEM requires a validated geoid transformation; no silent ellipsoidal fallback is allowed.");
    EXPECT_EQ(ortho.ellipsoidal(5.0, 9.0, 45.0), 45.0);
    EXPECT_EQ(messageOf([] { orthometric(NaN).ellipsoidal(5.0, 9.0, 45.0); }), badUndulation);

    HeightReference noGeoid;
    noGeoid.datum = HeightDatum::Orthometric;
    EXPECT_EQ(messageOf([&] { noGeoid.ellipsoidal(5.0, 9.0, 45.0); }), geoidMissing);
    // The geoid comes before the unit check.
    noGeoid.unit = QStringLiteral("yd");
    EXPECT_EQ(messageOf([&] { noGeoid.ellipsoidal(5.0, 9.0, 45.0); }), geoidMissing);

    HeightReference seen = orthometric(0.0);
    double seenLongitude = 0.0;
    double seenLatitude = 0.0;
    seen.geoid = [&](double lon, double lat) {
        seenLongitude = lon;
        seenLatitude = lat;
        return 1.5;
    };
    EXPECT_EQ(seen.ellipsoidal(2.0, 11.0, 47.0), 3.5);
    EXPECT_EQ(seenLongitude, 11.0);
    EXPECT_EQ(seenLatitude, 47.0);
}

TEST(HeightReference, SourceMetres)
{
    HeightReference feet = reference("ft", 3.0, 7.0);
    feet.datum = HeightDatum::Ellipsoidal;
    EXPECT_EQ(feet.sourceMetres(100.0, 9.0, 45.0), 100.0);
    EXPECT_EQ(reference("m").sourceMetres(-20.0, 9.0, 45.0), -20.0);
    EXPECT_EQ(orthometric(40.0).sourceMetres(100.0, 9.0, 45.0), 60.0);

    EXPECT_EQ(messageOf([] { reference("m").sourceMetres(NaN, 0.0, 0.0); }), "Invalid ellipsoidal height.");
    EXPECT_EQ(messageOf([] { orthometric(40.0).sourceMetres(Inf, 0.0, 0.0); }), "Invalid ellipsoidal height.");
    HeightReference noGeoid;
    noGeoid.datum = HeightDatum::Orthometric;
    EXPECT_EQ(messageOf([&] { noGeoid.sourceMetres(1.0, 0.0, 0.0); }), geoidMissing);
    EXPECT_EQ(messageOf([] { orthometric(Inf).sourceMetres(1.0, 0.0, 0.0); }), badUndulation);
}

TEST(HeightReference, Description)
{
    HeightReference ortho = orthometric(0.0);
    ortho.unit = QStringLiteral("ft");
    ortho.unitAssumed = false;
    ortho.geoidModel = QStringLiteral("EGM2008 %1");
    EXPECT_EQ(ortho.description(), QStringLiteral("height: ft; datum: orthometric / EGM2008 %1"));

    HeightReference ellipsoid;
    ellipsoid.datum = HeightDatum::Ellipsoidal;
    EXPECT_EQ(ellipsoid.description(), QStringLiteral("height: m (assumed); datum: WGS84 ellipsoidal"));
}

TEST(HeightReference, CopyAndMoveCloneTheGeoid)
{
    HeightReference source = orthometric(12.0);
    source.unit = QStringLiteral("us-ft");
    source.geoidGrid = QStringLiteral("/grids/egm.gtx");
    source.geoidModel = QStringLiteral("EGM96");
    source.scale = 0.1;
    source.offset = -3.0;

    const HeightReference copy(source);
    source.geoid = nullptr;
    ASSERT_TRUE(copy.geoid);
    EXPECT_EQ(copy.geoid(0.0, 0.0), 12.0);
    EXPECT_EQ(copy.unit, QStringLiteral("us-ft"));
    EXPECT_EQ(copy.geoidGrid, QStringLiteral("/grids/egm.gtx"));
    EXPECT_EQ(copy.scale, 0.1);
    EXPECT_EQ(copy.offset, -3.0);

    HeightReference assigned;
    assigned = copy;
    EXPECT_EQ(assigned.geoidModel, QStringLiteral("EGM96"));
    EXPECT_EQ(assigned.datum, HeightDatum::Orthometric);
    EXPECT_EQ(assigned.geoid(1.0, 1.0), 12.0);

    HeightReference& self = assigned;
    assigned = self;
    EXPECT_EQ(assigned.geoid(1.0, 1.0), 12.0);
    assigned = std::move(self);
    EXPECT_EQ(assigned.unit, QStringLiteral("us-ft"));
    EXPECT_TRUE(assigned.geoid);

    HeightReference moved(std::move(assigned));
    EXPECT_EQ(moved.geoid(2.0, 2.0), 12.0);
    HeightReference moveAssigned;
    moveAssigned = std::move(moved);
    EXPECT_EQ(moveAssigned.offset, -3.0);
    EXPECT_EQ(moveAssigned.geoidGrid, QStringLiteral("/grids/egm.gtx"));
}
