#include "viewer/data/FeatureLocatorTable.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QtEndian>

#include <bit>
#include <functional>
#include <limits>

namespace Vantrel::Viewer::FeatureSources {
namespace {

constexpr qsizetype kRowBytes = FeatureLocatorTable::storedRowBytes;

// Stored rows of layer 0 in sequence, each a unit box.
QByteArray storedRows(qsizetype count)
{
    QByteArray bytes(count * kRowBytes, '\0');
    for (qsizetype i = 0; i < count; ++i) {
        auto* row = reinterpret_cast<uchar*>(bytes.data() + i * kRowBytes);
        qToLittleEndian<qint64>(i, row + 4);
        qToLittleEndian<qint32>(qint32(i), row + 12);
        for (int corner = 0; corner < 4; ++corner)
            qToLittleEndian<quint64>(std::bit_cast<quint64>(double(corner / 2)), row + 16 + 8 * corner);
        qToLittleEndian<qint32>(3, row + 48);
    }
    return bytes;
}

uchar* field(QByteArray& bytes, qsizetype row, int offset)
{
    return reinterpret_cast<uchar*>(bytes.data() + row * kRowBytes + offset);
}

// What a one-layer Shapefile of `count` records allows.
FeatureLocatorTable::RowLimits shapefileLimits(qint64 count)
{
    FeatureLocatorTable::RowLimits limits;
    limits.firstLayer = 0;
    limits.pastLastLayer = 1;
    limits.featureCounts = {count};
    limits.fidIsPosition = true;
    return limits;
}

// A table large enough to be checked in parts: a fault is found wherever it
// lies, the first row of a later part included, and the rows' extents are
// joined over every part.
TEST(FeatureLocatorTableTest, StoredRowsAreCheckedInEveryPart)
{
    constexpr qsizetype count = 300000;
    const QByteArray good = storedRows(count);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const FeatureLocatorTable::RowLimits none;
    const FeatureLocatorTable::RowLimits shapefile = shapefileLimits(count);
    const struct {
        const char* name;
        std::function<void(QByteArray&)> change;
        const FeatureLocatorTable::RowLimits& limits;
        bool valid;
    } cases[] = {
        {"whole", [](QByteArray&) {}, none, true},
        {"whole, within a Shapefile's limits", [](QByteArray&) {}, shapefile, true},
        {"repeated sequence where a part begins",
         [](QByteArray& b) { qToLittleEndian<qint32>(149999, field(b, 150000, 12)); }, none, false},
        {"sequence going back in the last row",
         [](QByteArray& b) { qToLittleEndian<qint32>(5, field(b, count - 1, 12)); }, none, false},
        {"negative layer", [](QByteArray& b) { qToLittleEndian<qint32>(-1, field(b, 0, 0)); }, none, false},
        {"a geometry follows", [](QByteArray& b) { qToLittleEndian<qint32>(1, field(b, 200000, 52)); }, none, false},
        {"no extent",
         [nan](QByteArray& b) { qToLittleEndian<quint64>(std::bit_cast<quint64>(nan), field(b, 70000, 16)); }, none,
         false},
        {"next layer starts its sequence again",
         [](QByteArray& b) {
             for (qsizetype row = 250000; row < count; ++row) {
                 qToLittleEndian<qint32>(1, field(b, row, 0));
                 qToLittleEndian<qint32>(qint32(row - 250000), field(b, row, 12));
             }
         },
         none, true},
        {"a layer the dataset lacks", [](QByteArray& b) { qToLittleEndian<qint32>(1, field(b, count - 1, 0)); },
         shapefile, false},
        {"sequence past the layer's count",
         [](QByteArray& b) { qToLittleEndian<qint32>(qint32(count), field(b, count - 1, 12)); }, shapefile, false},
        {"FID far below", [](QByteArray& b) { qToLittleEndian<qint64>(-9000000000LL, field(b, 150000, 4)); },
         shapefile, false},
        {"FID past the count", [](QByteArray& b) { qToLittleEndian<qint64>(count, field(b, 200000, 4)); }, shapefile,
         false},
        {"FID ahead of its sequence (a deleted record before it)",
         [](QByteArray& b) { qToLittleEndian<qint64>(200001, field(b, 200000, 4)); }, shapefile, true},
        {"FID far below where FIDs are no positions",
         [](QByteArray& b) { qToLittleEndian<qint64>(-9000000000LL, field(b, 150000, 4)); }, none, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = good;
        c.change(bytes);
        Core::Shapes::GisExtent extent;
        EXPECT_EQ(FeatureLocatorTable::storedRowsValid(reinterpret_cast<const uchar*>(bytes.constData()), count,
                                                       c.limits, extent),
                  c.valid);
        if (c.valid) {
            EXPECT_EQ(extent.xMin(), 0);
            EXPECT_EQ(extent.yMax(), 1);
        }
    }
    // The union covers rows of every part.
    QByteArray far = good;
    qToLittleEndian<quint64>(std::bit_cast<quint64>(250.0), field(far, 299999, 32));
    Core::Shapes::GisExtent extent;
    ASSERT_TRUE(
        FeatureLocatorTable::storedRowsValid(reinterpret_cast<const uchar*>(far.constData()), count, none, extent));
    EXPECT_EQ(extent.xMax(), 250);
}

} // namespace
} // namespace Vantrel::Viewer::FeatureSources
