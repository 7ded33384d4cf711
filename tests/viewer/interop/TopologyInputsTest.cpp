#include "viewer/interop/TopologyInputs.h"

#include "viewer/interop/ViewerInteropSupport.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <cmath>
#include <cstring>
#include <limits>

using namespace Vantrel::Viewer::Interop;
using Vantrel::Core::Shapes::GisShapePoint;

TEST(TopologyInputs, TextWritersPrintWhatQtPrints)
{
    const double values[] = {0.0, -0.0, 1.0, -2.5, 0.1, 1.0 / 3.0, 1e21, 1e-7, 123456789012345678.0, 5e-324, 1e-4, 1.2345e-4, 1e-5, 1.5e-5, 1e20, 1.5e20, 1e22, 123.456, 9223372036854775808.0, -9223372036854775808.0, 4503599627370497.5, 1e15 + 0.5,
                             100000.0, -500000.0, 1e15, 4.5e15, 9007199254000000.0, 9007199254740992.0, 9007199255000000.0,
                             -9007199255000000.0, 1e16, std::numeric_limits<double>::max(), std::nan(""), INFINITY, -INFINITY};
    QList<GisShapePoint> points;
    for (double value : values)
        points.append(GisShapePoint(value, -value));
    const QList<QList<GisShapePoint>> parts{points, {}, {GisShapePoint(3, 4)}};
    for (const bool keepEmpty : {false, true}) {
        QByteArray text;
        appendRingListJson(text, parts, keepEmpty);
        EXPECT_EQ(text.toStdString(), compactJson(ringListJson(parts, keepEmpty)).toStdString()) << keepEmpty;
    }
    QByteArray flat;
    appendPointArrayJson(flat, points);
    EXPECT_EQ(flat.toStdString(), compactJson(pointArrayJson(points)).toStdString());

    // Seeded doubles from raw bit patterns and from map-like ranges.
    QRandomGenerator random(7);
    QList<GisShapePoint> sampled;
    for (int i = 0; i < 4000; ++i) {
        const quint64 bits = random.generate64();
        double raw = 0.0;
        std::memcpy(&raw, &bits, sizeof raw);
        sampled.append(GisShapePoint(raw, random.bounded(2e7) - 1e7));
        sampled.append(GisShapePoint(std::round(random.bounded(1e6)) / 1000.0, random.bounded(1e-3)));
        // Round map coordinates: whole numbers with trailing zeros, up to past 2^53.
        sampled.append(GisShapePoint(std::round(random.bounded(1e3)) * std::pow(10.0, random.bounded(17)),
                                     -std::round(random.bounded(1e6)) * std::pow(10.0, random.bounded(12))));
    }
    QByteArray many;
    appendPointArrayJson(many, sampled);
    EXPECT_EQ(many.toStdString(), compactJson(pointArrayJson(sampled)).toStdString());
}

TEST(TopologyInputs, FormsAndMinimums)
{
    const double xy[] = {0, 0, 4, 0, 0, 4, 1, 1, 5, 1, 5, 5, 1, 5};
    const int counts[] = {3, 0, 4};
    const auto polygon = partsPolygon(xy, counts, 3);
    ASSERT_EQ(polygon.parts().size(), 2);
    EXPECT_EQ(polygon.parts()[0].size(), 3);
    EXPECT_EQ(polygon.parts()[1].size(), 4);
    EXPECT_EQ(polygon.parts()[1][0].x(), 1.0);
    EXPECT_FALSE(ringList(xy, counts, 3)); // an entry of 0 fails a list
    EXPECT_FALSE(ringPolygon(xy, 2));
    EXPECT_FALSE(ringPolygon(nullptr, 3));
    EXPECT_FALSE(linePolyline(xy, -1));
    EXPECT_TRUE(linePolyline(xy, 2));
    EXPECT_TRUE(partsPolyline(nullptr, counts, 3).parts().isEmpty());
}
