#include "viewer3d/tiles/Sha256.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QRandomGenerator>

using namespace Vantrel3D;

TEST(Sha256Test, DigestsEqualQtsAcrossBlockBoundaries)
{
    QRandomGenerator random(245);
    for (const qsizetype size : {0, 1, 3, 55, 56, 63, 64, 65, 119, 120, 128, 1000, 65536, 262144 + 7}) {
        QByteArray data(size, Qt::Uninitialized);
        for (char& c : data)
            c = char(random.bounded(256));
        const QByteArray expected = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
        EXPECT_EQ(sha256Digest(data), expected) << size;
        EXPECT_EQ(sha256Hex(data), QString::fromLatin1(expected.toHex())) << size;
    }
    EXPECT_EQ(sha256Hex("abc"), QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}
