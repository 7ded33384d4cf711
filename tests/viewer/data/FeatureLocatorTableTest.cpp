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

// A table large enough to be checked in parts: a fault is found wherever it
// lies, the first row of a later part included.
TEST(FeatureLocatorTableTest, StoredRowsAreCheckedInEveryPart)
{
    constexpr qsizetype count = 300000;
    const QByteArray good = storedRows(count);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        std::function<void(QByteArray&)> change;
        bool valid;
    } cases[] = {
        {"whole", [](QByteArray&) {}, true},
        {"repeated sequence where a part begins",
         [](QByteArray& b) { qToLittleEndian<qint32>(149999, field(b, 150000, 12)); }, false},
        {"sequence going back in the last row",
         [](QByteArray& b) { qToLittleEndian<qint32>(5, field(b, count - 1, 12)); }, false},
        {"negative layer", [](QByteArray& b) { qToLittleEndian<qint32>(-1, field(b, 0, 0)); }, false},
        {"a geometry follows", [](QByteArray& b) { qToLittleEndian<qint32>(1, field(b, 200000, 52)); }, false},
        {"no extent",
         [nan](QByteArray& b) { qToLittleEndian<quint64>(std::bit_cast<quint64>(nan), field(b, 70000, 16)); }, false},
        {"next layer starts its sequence again",
         [](QByteArray& b) {
             for (qsizetype row = 250000; row < count; ++row) {
                 qToLittleEndian<qint32>(1, field(b, row, 0));
                 qToLittleEndian<qint32>(qint32(row - 250000), field(b, row, 12));
             }
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = good;
        c.change(bytes);
        EXPECT_EQ(FeatureLocatorTable::storedRowsValid(reinterpret_cast<const uchar*>(bytes.constData()), count),
                  c.valid);
    }
}

} // namespace
} // namespace Vantrel::Viewer::FeatureSources
