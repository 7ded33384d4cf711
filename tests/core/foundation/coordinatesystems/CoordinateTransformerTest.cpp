#include "core/foundation/coordinatesystems/CoordinateTransformer.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"

#include "CoordinateSystemTestAccess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>
#include "tests/support/TestNumbers.h"

using Vantrel::Core::CoordinateSystems::CoordinateSystem;
using Vantrel::Core::CoordinateSystems::CoordinateSystemFactory;
using Vantrel::Core::CoordinateSystems::CoordinateSystemTestAccess;
using Vantrel::Core::CoordinateSystems::CoordinateTransformer;
using Vantrel::Core::Shapes::GisExtent;
using Vantrel::Core::Shapes::GisShapePoint;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

namespace {

using Vantrel::Testing::NaN;
const char* const kPointFailed = "GDAL/PROJ coordinate transformation failed.";
const char* const kBoundsFailed = "GDAL/PROJ bounds transformation failed or requires split coverage.";
const char* const kBadBounds = "Invalid transform bounds or densification count.";

std::shared_ptr<CoordinateSystem> epsg(int code)
{
    auto system = CoordinateSystemFactory::fromEpsg(code);
    EXPECT_TRUE(system) << code;
    return system;
}

std::unique_ptr<CoordinateTransformer> transformer(int source, int target)
{
    return std::make_unique<CoordinateTransformer>(*epsg(source), *epsg(target));
}

// `count` points over Europe, the one at `refused` (when below count) outside the domain.
std::vector<std::array<double, 2>> runOf(std::size_t count, std::size_t refused)
{
    std::vector<std::array<double, 2>> points;
    for (std::size_t i = 0; i < count; ++i)
        points.push_back({-10.0 + 0.01 * double(i), i == refused ? 91.0 : 35.0 + 0.005 * double(i)});
    return points;
}

} // namespace

TEST(CoordinateTransformer, RoundTripThroughWebMercator)
{
    const auto forward = transformer(4326, 3857);
    const auto backward = transformer(3857, 4326);

    const GisShapePoint projected = forward->transform(GisShapePoint(10, 50));
    EXPECT_NEAR(projected.x(), 1113194.9079327357, 1e-6);
    EXPECT_NEAR(projected.y(), 6446275.841017158, 1e-6);

    const GisShapePoint back = backward->transform(projected);
    EXPECT_NEAR(back.x(), 10.0, 1e-9);
    EXPECT_NEAR(back.y(), 50.0, 1e-9);
}

TEST(CoordinateTransformer, WorksWithSystemsFromProjStrings)
{
    const auto utm32 = CoordinateSystemFactory::fromUserInput(QStringLiteral("+proj=utm +zone=32 +datum=WGS84 +units=m"));
    ASSERT_TRUE(utm32);
    CoordinateTransformer toUtm(*epsg(4326), *utm32);
    const GisShapePoint onMeridian = toUtm.transform(GisShapePoint(9, 0));
    EXPECT_NEAR(onMeridian.x(), 500000.0, 1e-6);
    EXPECT_NEAR(onMeridian.y(), 0.0, 1e-6);
}

TEST(CoordinateTransformer, SameSystemLeavesCoordinatesUnchanged)
{
    const auto identity = transformer(4326, 4326);
    const GisShapePoint point = identity->transform(GisShapePoint(10.123456789, 50.987654321));
    EXPECT_DOUBLE_EQ(point.x(), 10.123456789);
    EXPECT_DOUBLE_EQ(point.y(), 50.987654321);
}

TEST(CoordinateTransformer, ResultCarriesNoIdOrAttributes)
{
    GisShapePoint point(10, 50);
    point.setId(7);
    point.attributes().insert(QStringLiteral("name"), QStringLiteral("Frankfurt"));
    const GisShapePoint result = transformer(4326, 3857)->transform(point);
    EXPECT_EQ(result.id(), 0);
    EXPECT_TRUE(result.attributes().isEmpty());
    EXPECT_EQ(point.id(), 7);
}

TEST(CoordinateTransformer, PointOutsideTheDomainFailsAndTransformerStaysUsable)
{
    const auto toMercator = transformer(4326, 3857);
    const auto orthographic = CoordinateSystemFactory::fromUserInput(QStringLiteral("+proj=ortho +lat_0=50 +lon_0=10 +ellps=WGS84"));
    ASSERT_TRUE(orthographic);
    CoordinateTransformer toOrthographic(*epsg(4326), *orthographic);

    for (const GisShapePoint& point : {GisShapePoint(10, 91), GisShapePoint(10, -95)})
        EXPECT_THAT([&] { toMercator->transform(point); }, ThrowsMessage<std::runtime_error>(StrEq(kPointFailed)));
    // The far side of the globe.
    EXPECT_THAT([&] { toOrthographic.transform(GisShapePoint(-170, -50)); },
                ThrowsMessage<std::runtime_error>(StrEq(kPointFailed)));

    EXPECT_NEAR(toMercator->transform(GisShapePoint(0, 0)).x(), 0.0, 1e-9);
    EXPECT_NEAR(toOrthographic.transform(GisShapePoint(10, 50)).x(), 0.0, 1e-6);
}

TEST(CoordinateTransformer, HugeCoordinatesFailInsteadOfHanging)
{
    // GDAL's Web Mercator shortcut would loop for ever on these.
    const auto backward = transformer(3857, 4326);
    for (const double huge : {1e20, -1e20, 1e300, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(huge);
        EXPECT_THAT([&] { backward->transform(GisShapePoint(huge, 0)); },
                    ThrowsMessage<std::runtime_error>(StrEq(kPointFailed)));
        EXPECT_THAT([&] { backward->transform(GisShapePoint(0, huge)); },
                    ThrowsMessage<std::runtime_error>(StrEq(kPointFailed)));
        EXPECT_THAT([&] { backward->transformBounds(GisExtent(-huge, 0, 0, 1), 21); },
                    ThrowsMessage<std::runtime_error>(StrEq(kBoundsFailed)));
        EXPECT_THAT([&] { backward->transformBounds(GisExtent(0, 0, 1, huge), 21); },
                    ThrowsMessage<std::runtime_error>(StrEq(kBoundsFailed)));
    }
    // Large but sane values still go through.
    const GisShapePoint wrapped = backward->transform(GisShapePoint(1e12, 0));
    EXPECT_TRUE(std::isfinite(wrapped.x()));
    EXPECT_LE(std::abs(wrapped.x()), 180.0);
}

TEST(CoordinateTransformer, TransformRunMatchesPointByPointUpToTheFirstRefusedPoint)
{
    const auto toMercator = transformer(4326, 3857);
    const double good[][2] = {{10, 50}, {-73.5, 40.25}, {179.999, -84}, {0, 0}, {12.5, 45.125}};
    struct Case {
        const char* name;
        std::vector<std::array<double, 2>> points;
        std::size_t done;
    };
    const std::vector<Case> cases{
        {"all transformable", {{good[0][0], good[0][1]}, {good[1][0], good[1][1]}, {good[2][0], good[2][1]},
                               {good[3][0], good[3][1]}, {good[4][0], good[4][1]}}, 5},
        {"outside the domain", {{good[0][0], good[0][1]}, {good[1][0], good[1][1]}, {10, 91}, {0, 0}}, 2},
        {"huge value", {{good[0][0], good[0][1]}, {1e20, 0}, {0, 0}}, 1},
        {"not finite first", {{NaN, 0}, {0, 0}}, 0},
        {"empty", {}, 0},
        {"one point", {{good[4][0], good[4][1]}}, 1},
        {"one refused point", {{10, 91}}, 0},
        {"refused in a later chunk", runOf(2500, 2100), 2100},
        {"longer than a chunk", runOf(2500, 2500), 2500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> x;
        std::vector<double> y;
        for (const auto& point : c.points) {
            x.push_back(point[0]);
            y.push_back(point[1]);
        }
        ASSERT_EQ(toMercator->transformRun(x.size(), x.data(), y.data()), c.done);
        for (std::size_t i = 0; i < c.done; ++i) {
            const GisShapePoint alone = toMercator->transform(GisShapePoint(c.points[i][0], c.points[i][1]));
            EXPECT_EQ(x[i], alone.x()) << i;
            EXPECT_EQ(y[i], alone.y()) << i;
        }
        if (c.done < c.points.size())
            EXPECT_THROW(toMercator->transform(GisShapePoint(c.points[c.done][0], c.points[c.done][1])),
                         std::runtime_error);
    }
}

TEST(CoordinateTransformer, TransformBoundsWithDensification)
{
    const auto toMercator = transformer(4326, 3857);
    const GisExtent box(5, 45, 15, 55);
    const GisExtent result = toMercator->transformBounds(box, 21);
    EXPECT_TRUE(std::isfinite(result.xMin()) && std::isfinite(result.yMin()) && std::isfinite(result.xMax())
                && std::isfinite(result.yMax()));
    EXPECT_LT(result.xMin(), result.xMax());
    EXPECT_LT(result.yMin(), result.yMax());
    for (const GisShapePoint& corner : {GisShapePoint(5, 45), GisShapePoint(15, 55), GisShapePoint(5, 55)}) {
        const GisShapePoint projected = toMercator->transform(corner);
        EXPECT_NEAR(projected.x(), projected.x() < 1e6 ? result.xMin() : result.xMax(), 1e-6);
        EXPECT_NEAR(projected.y(), projected.y() < 6e6 ? result.yMin() : result.yMax(), 1e-6);
    }

    // Densified edges catch the bulge of a curved outline that the corners miss.
    const auto toUtm = transformer(4326, 32632);
    const GisExtent wide(0, 40, 18, 60);
    const GisExtent corners = toUtm->transformBounds(wide, 0);
    const GisExtent densified = toUtm->transformBounds(wide, 21);
    EXPECT_LT(densified.yMin(), corners.yMin());
    EXPECT_NO_THROW(toUtm->transformBounds(wide, 1000));
}

TEST(CoordinateTransformer, TransformBoundsRefusesBadArguments)
{
    const auto toMercator = transformer(4326, 3857);
    const GisExtent box(5, 45, 15, 55);
    for (const int count : {-1, 1001, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(count);
        EXPECT_THAT([&] { toMercator->transformBounds(box, count); },
                    ThrowsMessage<std::invalid_argument>(StrEq(kBadBounds)));
    }
    for (const GisExtent& empty : {GisExtent(), GisExtent(NaN, 45, 15, 55), GisExtent(5, NaN, 15, 55)}) {
        EXPECT_THAT([&] { toMercator->transformBounds(empty, 21); },
                    ThrowsMessage<std::invalid_argument>(StrEq(kBadBounds)));
    }
}

TEST(CoordinateTransformer, AntimeridianCrossingBoundsFail)
{
    // WGS 84 / PDC Mercator is centred on 150 degrees east; x 3e6..4e6 straddles 180 degrees.
    const auto pacific = transformer(3832, 4326);
    // UTM zone 60N runs up to the antimeridian; this box reaches beyond it.
    const auto zone60 = transformer(32660, 4326);
    EXPECT_THAT([&] { pacific->transformBounds(GisExtent(3e6, -1e6, 4e6, 1e6), 21); },
                ThrowsMessage<std::runtime_error>(StrEq(kBoundsFailed)));
    EXPECT_THAT([&] { zone60->transformBounds(GisExtent(600000, 5000000, 900000, 5500000), 21); },
                ThrowsMessage<std::runtime_error>(StrEq(kBoundsFailed)));
    // A box on one side still works.
    const GisExtent west = pacific->transformBounds(GisExtent(-1e6, -1e6, 1e6, 1e6), 21);
    EXPECT_LT(west.xMin(), west.xMax());
    EXPECT_NEAR((west.xMin() + west.xMax()) / 2, 150.0, 1e-6);
}

TEST(CoordinateTransformer, LoadsEachSystemByDefinitionFirst)
{
    const auto wgs84 = epsg(4326);
    // The code says Web Mercator, the definition geographic WGS 84: the definition wins here.
    const CoordinateSystem mislabelled =
        CoordinateSystemTestAccess::make(3857, QStringLiteral("Mislabelled"), true, wgs84->definition());
    CoordinateTransformer transformer(mislabelled, *wgs84);
    const GisShapePoint point = transformer.transform(GisShapePoint(10, 50));
    EXPECT_NEAR(point.x(), 10.0, 1e-12);
    EXPECT_NEAR(point.y(), 50.0, 1e-12);

    // Only a blank definition falls back to the code.
    const CoordinateSystem byCode = CoordinateSystemTestAccess::make(3857, QStringLiteral("By code"), false, QString());
    EXPECT_NEAR(CoordinateTransformer(*wgs84, byCode).transform(GisShapePoint(10, 50)).x(), 1113194.9079327357, 1e-6);
}

TEST(CoordinateTransformer, UnloadableSystemsThrowWithTheirNameAndCode)
{
    const auto wgs84 = epsg(4326);
    struct Case
    {
        CoordinateSystem system;
        const char* message;
    };
    const Case cases[] = {
        {CoordinateSystemTestAccess::make(0, QStringLiteral("Nameless"), true, QStringLiteral("  ")),
         "Unable to initialize CRS 'Nameless' (EPSG:0) with GDAL/PROJ."},
        // A non-blank definition that GDAL cannot read does not fall back to the code.
        {CoordinateSystemTestAccess::make(4326, QStringLiteral("Broken"), true, QStringLiteral("no such system")),
         "Unable to initialize CRS 'Broken' (EPSG:4326) with GDAL/PROJ."},
        {CoordinateSystemTestAccess::make(999999, QStringLiteral("Unknown"), true, QString()),
         "Unable to initialize CRS 'Unknown' (EPSG:999999) with GDAL/PROJ."},
        // Placeholders inside a name are kept as they are.
        {CoordinateSystemTestAccess::make(0, QStringLiteral("Grid %2 %1"), false, QString()),
         "Unable to initialize CRS 'Grid %2 %1' (EPSG:0) with GDAL/PROJ."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_THAT([&] { CoordinateTransformer(c.system, *wgs84); },
                    ThrowsMessage<std::runtime_error>(StrEq(c.message)));
        EXPECT_THAT([&] { CoordinateTransformer(*wgs84, c.system); },
                    ThrowsMessage<std::runtime_error>(StrEq(c.message)));
    }
}

TEST(CoordinateTransformer, NoTransformationBetweenBodiesThrows)
{
    const auto mars = CoordinateSystemFactory::fromUserInput(QStringLiteral("IAU_2015:49900"));
    ASSERT_TRUE(mars);
    const auto wgs84 = epsg(4326);
    EXPECT_THAT([&] { CoordinateTransformer(*wgs84, *mars); },
                ThrowsMessage<std::runtime_error>(StrEq(QStringLiteral("GDAL/PROJ could not create transformation from "
                                                                       "'WGS 84' to '%1'.")
                                                            .arg(mars->name())
                                                            .toStdString())));
}
