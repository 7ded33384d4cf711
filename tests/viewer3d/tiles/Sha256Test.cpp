#include "viewer3d/tiles/Sha256.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <algorithm>
#include <vector>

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

TEST(Sha256Test, PiecesHashLikeTheWhole)
{
    QRandomGenerator random(17);
    QByteArray data(262144 + 7, Qt::Uninitialized);
    for (char& c : data)
        c = char(random.bounded(256));
    // Piece sizes cycled over the data: the 64-byte block boundaries fall inside, at and between pieces.
    const std::vector<std::vector<qsizetype>> cuts{{1}, {63}, {64}, {65, 0, 3}, {65536}, {100000, 7}, {data.size()}};
    for (const std::vector<qsizetype>& pieces : cuts) {
        Sha256 hash;
        qsizetype at = 0;
        for (std::size_t i = 0; at < data.size(); ++i) {
            const qsizetype n = std::min(pieces[i % pieces.size()], data.size() - at);
            hash.add(QByteArrayView(data).sliced(at, n));
            at += n;
        }
        EXPECT_EQ(hash.finishHex(), sha256Hex(data)) << pieces.front();
    }
    Sha256 nothing;
    EXPECT_EQ(nothing.finish(), QCryptographicHash::hash(QByteArray(), QCryptographicHash::Sha256));
}
