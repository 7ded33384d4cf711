// A shared value must be exactly the value the groups decode, and repeated
// ASCII values must come back as one string.
#include "formats/gdal/vector/dxf/DxfSharedValues.h"

#include <gtest/gtest.h>

namespace {

using Vantrel::Formats::Vector::Dxf::Detail::DxfGroupReader;
using Vantrel::Formats::Vector::Dxf::Detail::DxfGroups;
using Vantrel::Formats::Vector::Dxf::Detail::DxfSharedValues;

TEST(DxfSharedValuesTest, EqualsTheDecodedValue)
{
    const QByteArray values[] = {"PARCELS", "  PARCELS\t ", "parcels", "", "   ", "0", "\xC2\xA0PARCELS",
                                 "PARCELS\xE3\x80\x80", "\xC2\xA0", "\xE2\x82", "\xFF" "x", "Stra\xC3\x9F" "e",
                                 "a\tb", QByteArray("a\0b", 3)};
    QByteArray content;
    for (const QByteArray& value : values)
        content += "8\n" + value + "\n";
    // Twice, so the second round reads what the first one kept; the last value has no line feed.
    content += content;
    content += "8\n\xE2\x82";
    const DxfGroups groups = DxfGroupReader::readBytes(content);
    DxfSharedValues shared;
    for (qsizetype k = 0; k < groups.size(); ++k)
        EXPECT_EQ(shared.value(groups.span(), k), groups.value(k)) << k;
}

TEST(DxfSharedValuesTest, RepeatedValuesShareOneString)
{
    const DxfGroups groups = DxfGroupReader::readBytes("8\nROADS\n8\n ROADS \n8\nTREES\n8\nROADS\n");
    DxfSharedValues shared;
    const QString first = shared.value(groups.span(), 0);
    EXPECT_TRUE(first.isSharedWith(shared.value(groups.span(), 1)));
    EXPECT_FALSE(first.isSharedWith(shared.value(groups.span(), 2)));
    EXPECT_TRUE(first.isSharedWith(shared.value(groups.span(), 3)));
}

TEST(DxfSharedValuesTest, KeepsAtMostTheLimitAndStaysExactBeyondIt)
{
    QByteArray content;
    const int distinct = int(DxfSharedValues::MaxValues) + 10;
    for (int i = 0; i < distinct; ++i)
        content += "8\nL" + QByteArray::number(i) + "\n";
    content += content;
    const DxfGroups groups = DxfGroupReader::readBytes(content);
    DxfSharedValues shared;
    QList<QString> firstRound;
    for (int i = 0; i < distinct; ++i)
        firstRound.append(shared.value(groups.span(), i));
    for (int i = 0; i < distinct; ++i) {
        const QString again = shared.value(groups.span(), distinct + i);
        ASSERT_EQ(again, QStringLiteral("L%1").arg(i));
        EXPECT_EQ(again.isSharedWith(firstRound[i]), i < DxfSharedValues::MaxValues) << i;
    }
}

} // namespace
