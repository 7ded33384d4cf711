#include "ai/vision/AiDetectionGeoreferencer.h"
#include "AiDetectionTestSupport.h"
#include "tests/ai/runtime/AiTestErrors.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

using Vantrel::AI::AiDetection;
using Vantrel::AI::AiDetectionGeoreferencer;
using Vantrel::AI::AiGeoreferencedDetection;

namespace {

AiDetection georeferencerBox(double minX, double minY, double maxX, double maxY, double score = 0.5)
{
    AiDetection d;
    d.minimumX = minX;
    d.minimumY = minY;
    d.maximumX = maxX;
    d.maximumY = maxY;
    d.score = score;
    return d;
}

std::vector<std::array<double, 2>> georeferencerOutline(const AiGeoreferencedDetection& d)
{
    std::vector<std::array<double, 2>> points;
    for (const Vantrel::AI::AiGeoPoint& p : d.footprint)
        points.push_back({p.x, p.y});
    return points;
}

} // namespace

TEST(AiDetectionGeoreferencer, GeotransformChecksComeFirst)
{
    using Vantrel::AI::Testing::errorOf;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(AiDetectionGeoreferencer::transform({}, {0, 1, 0, 0, 0, -1}).isEmpty());
    struct Case
    {
        QList<double> transform;
        std::string message;
    };
    const Case cases[] = {
        {{0, 1, 0, 0, 0}, "A six-value GDAL geotransform is required."},
        {{}, "A six-value GDAL geotransform is required."},
        {{0, 1, 0, 0, 0, -1, 0}, "A six-value GDAL geotransform is required."},
        {{0, 1, nan, 0, 0, -1}, "The geotransform contains a non-finite value."},
        {{0, 1, 0, 0, 0, -inf}, "The geotransform contains a non-finite value."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf([&] { AiDetectionGeoreferencer::transform({}, c.transform); }), c.message);
        EXPECT_EQ(errorOf([&] { AiDetectionGeoreferencer::transform({georeferencerBox(0, 0, 1, 1)}, c.transform); }),
                  c.message);
    }
    EXPECT_THROW(AiDetectionGeoreferencer::transform({}, {1}), std::invalid_argument);
}

TEST(AiDetectionGeoreferencer, NorthUpOutlineIsAnOpenRing)
{
    AiDetection d = georeferencerBox(10, 20, 30, 40, 0.75);
    d.classIndex = 4;
    d.label = QStringLiteral("roof");
    const QList<AiGeoreferencedDetection> r = AiDetectionGeoreferencer::transform({d}, {1000, 2, 0, 5000, 0, -2});
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(georeferencerOutline(r[0]),
              (std::vector<std::array<double, 2>>{{1020, 4960}, {1060, 4960}, {1060, 4920}, {1020, 4920}}));
    EXPECT_EQ(r[0].minimumX, 10);
    EXPECT_EQ(r[0].maximumY, 40);
    EXPECT_EQ(r[0].score, 0.75);
    EXPECT_EQ(r[0].classIndex, 4);
    EXPECT_EQ(r[0].label, QStringLiteral("roof"));
}

TEST(AiDetectionGeoreferencer, UnusableBoxesAreDroppedAndTheRestKeepOrder)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const QList<AiDetection> in{georeferencerBox(0, 0, 1, 1, 0.1), georeferencerBox(5, 0, 5, 1, 0.2),
                                georeferencerBox(0, nan, 1, 1, 0.3), georeferencerBox(2, 2, 3, 3, 0.4),
                                georeferencerBox(0, 0, inf, 1, 0.5), georeferencerBox(0, 3, 1, 2, 0.6),
                                georeferencerBox(-inf, 0, 1, 1, 0.7), georeferencerBox(4, 4, 6, 7, 0.8)};
    const QList<AiGeoreferencedDetection> r = AiDetectionGeoreferencer::transform(in, {0, 1, 0, 0, 0, 1});
    ASSERT_EQ(r.size(), 3);
    EXPECT_EQ(r[0].score, 0.1);
    EXPECT_EQ(r[1].score, 0.4);
    EXPECT_EQ(r[2].score, 0.8);
    EXPECT_EQ(georeferencerOutline(r[2]), (std::vector<std::array<double, 2>>{{4, 4}, {6, 4}, {6, 7}, {4, 7}}));
}

// A rotated raster: the four corners must land where gdaltransform puts them.
TEST(AiDetectionGeoreferencer, RotatedTransformEqualsGdaltransform)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rotated.tif"));
    const std::array<double, 6> gt{440720.5, 29.25, 4.5, 3751320.25, -3.75, -30.5};
    ASSERT_TRUE(Vantrel::AI::Testing::writeDetectionRaster(path, 64, 64, 1, [](int, int, int) { return 0.0f; }, gt));

    const AiDetection d = georeferencerBox(12.5, 7.25, 40.75, 33.5);
    const QList<AiGeoreferencedDetection> r =
        AiDetectionGeoreferencer::transform({d}, QList<double>(gt.begin(), gt.end()));
    ASSERT_EQ(r.size(), 1);
    ASSERT_EQ(r[0].footprint.size(), 4);

    const QByteArray corners = "12.5 7.25\n40.75 7.25\n40.75 33.5\n12.5 33.5\n";
    const std::optional<QByteArray> out =
        Vantrel::AI::Testing::runGdalTool(QStringLiteral("gdaltransform"), {QStringLiteral("-output_xy"), path}, corners);
    ASSERT_TRUE(out.has_value());
    const QList<QByteArray> lines = out->trimmed().split('\n');
    ASSERT_EQ(lines.size(), 4) << out->constData();
    for (int i = 0; i < 4; ++i) {
        const QList<QByteArray> xy = lines[i].simplified().split(' ');
        ASSERT_GE(xy.size(), 2);
        EXPECT_NEAR(r[0].footprint[i].x, xy[0].toDouble(), 1e-6) << i;
        EXPECT_NEAR(r[0].footprint[i].y, xy[1].toDouble(), 1e-6) << i;
    }
    // A parallelogram: opposite sides are equal vectors.
    EXPECT_NEAR(r[0].footprint[1].x - r[0].footprint[0].x, r[0].footprint[2].x - r[0].footprint[3].x, 1e-9);
    EXPECT_NEAR(r[0].footprint[1].y - r[0].footprint[0].y, r[0].footprint[2].y - r[0].footprint[3].y, 1e-9);
}
