#include "viewer3d/imagery/ImagerySha256.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>

TEST(ImagerySha256, EqualsSha256sum)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (int size : {0, 1, 64, 1000000}) {
        QByteArray data(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            data[i] = static_cast<char>((i * 131 + (i >> 7)) & 255);
        const QString path = folder.filePath(QStringLiteral("data-%1").arg(size));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(data), size);
        file.close();
        QProcess sum;
        sum.start(QStringLiteral("sha256sum"), {path});
        ASSERT_TRUE(sum.waitForFinished(-1));
        const QByteArray expected = QByteArray::fromHex(sum.readAllStandardOutput().left(64));
        const QByteArray digest = Vantrel3D::imagerySha256(data);
        EXPECT_EQ(digest.size(), 32);
        EXPECT_EQ(digest, expected) << size;
        EXPECT_EQ(digest, QCryptographicHash::hash(data, QCryptographicHash::Sha256)) << size;
    }
}
