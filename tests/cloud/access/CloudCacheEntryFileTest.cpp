#include "cloud/access/CloudCacheEntryFile.h"
#include "cloud/access/CloudRangeCache.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <optional>

using namespace Vantrel::Cloud;

namespace {

// Reads the documented layout byte by byte, independent of the cache's own code.
struct LayoutReader
{
    QByteArray bytes;
    qsizetype pos = 0;
    bool ok = true;

    quint64 number(int width)
    {
        if (pos + width > bytes.size()) {
            ok = false;
            return 0;
        }
        quint64 v = 0;
        for (int i = 0; i < width; ++i)
            v = (v << 8) | quint8(bytes[pos + i]);
        pos += width;
        return v;
    }
    std::optional<QByteArray> array()
    {
        const quint32 length = quint32(number(4));
        if (!ok || length == 0xFFFFFFFFu)
            return std::nullopt;
        if (pos + qsizetype(length) > bytes.size()) {
            ok = false;
            return std::nullopt;
        }
        QByteArray out = bytes.mid(pos, length);
        pos += length;
        return out;
    }
};

// Writes the documented layout byte by byte.
struct LayoutWriter
{
    QByteArray bytes;
    void number(quint64 v, int width)
    {
        for (int i = width - 1; i >= 0; --i)
            bytes.append(char((v >> (8 * i)) & 0xFF));
    }
    void array(const QByteArray& a)
    {
        number(quint32(a.size()), 4);
        bytes.append(a);
    }
};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(CloudCacheEntryFile, FileNameIsTheHexDigestOfTheKey)
{
    const QString key = QStringLiteral("k\u00e9y");
    const QString expected = QString::fromLatin1(
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex()) + QStringLiteral(".vrc");
    EXPECT_EQ(CloudCacheEntryFile::fileNameForKey(key), expected);
    EXPECT_EQ(expected.size(), 68);
}

TEST(CloudCacheEntryFile, WrittenEntryMatchesTheLayoutFieldByField)
{
    QTemporaryDir dir;
    CloudCacheOptions options;
    options.directory = dir.path();
    CloudRangeCache cache(options);
    cache.setClockForTesting([] { return qint64(1700000000123); });

    CloudRangeResponse response;
    response.data = QByteArray("range-bytes");
    response.offset = 4096;
    response.totalSize = 1ll << 40;
    response.statusCode = 206;
    response.etag = "\"abc\"";
    response.lastModified = "Wed, 21 Oct 2015 07:28:00 GMT";
    response.acceptsRanges = true;
    response.fromCache = true; // never stored
    cache.put(QStringLiteral("key"), response);

    LayoutReader r{readAll(cache.entryFilePath(QStringLiteral("key")))};
    EXPECT_EQ(r.number(4), 0x56524348u);
    EXPECT_EQ(r.bytes.left(4), QByteArray("VRCH"));
    EXPECT_EQ(r.number(4), 1u);
    EXPECT_EQ(qint64(r.number(8)), 1700000000123);
    EXPECT_EQ(r.array(), std::optional<QByteArray>(QByteArray("range-bytes")));
    EXPECT_EQ(qint64(r.number(8)), 4096);
    EXPECT_EQ(qint64(r.number(8)), 1ll << 40);
    EXPECT_EQ(qint32(r.number(4)), 206);
    EXPECT_EQ(r.array(), std::optional<QByteArray>(QByteArray("\"abc\"")));
    EXPECT_EQ(r.array(), std::optional<QByteArray>(QByteArray("Wed, 21 Oct 2015 07:28:00 GMT")));
    EXPECT_EQ(r.array(), std::nullopt); // null content type: length 0xFFFFFFFF
    EXPECT_EQ(r.number(1), 1u);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.pos, r.bytes.size()); // nothing follows
}

TEST(CloudCacheEntryFile, HandWrittenFileIsServed)
{
    QTemporaryDir dir;
    CloudCacheOptions options;
    options.directory = dir.path();
    options.maximumAgeSeconds = 0;
    CloudRangeCache cache(options);

    LayoutWriter w;
    w.number(0x56524348u, 4);
    w.number(1, 4);
    w.number(quint64(12345), 8);
    w.array("hand");
    w.number(10, 8);
    w.number(quint64(-1ll), 8);
    w.number(200, 4);
    w.array("e");
    w.array("");
    w.array("text/plain");
    w.number(0, 1);
    const QString key = QStringLiteral("hand-key");
    QFile file(QDir(dir.path()).filePath(CloudCacheEntryFile::fileNameForKey(key)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(w.bytes);
    file.close();

    CloudRangeResponse out;
    ASSERT_TRUE(cache.get(key, out));
    EXPECT_EQ(out.data, QByteArray("hand"));
    EXPECT_EQ(out.offset, 10);
    EXPECT_EQ(out.totalSize, -1);
    EXPECT_EQ(out.statusCode, 200);
    EXPECT_EQ(out.etag, QByteArray("e"));
    EXPECT_EQ(out.contentType, QByteArray("text/plain"));
    EXPECT_FALSE(out.acceptsRanges);
    EXPECT_TRUE(out.fromCache);
    EXPECT_EQ(cache.statistics().diskHits, 1);
}

TEST(CloudCacheEntryFile, KeyWithParentStepsStaysInsideTheFolder)
{
    QTemporaryDir dir;
    CloudCacheOptions options;
    options.directory = dir.path();
    CloudRangeCache cache(options);
    const QString path = cache.entryFilePath(QStringLiteral("../../etc/passwd"));
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
    EXPECT_TRUE(path.endsWith(QStringLiteral(".vrc")));
}

TEST(CloudCacheEntryFile, DecoderRejectsDamagedInput)
{
    CloudRangeResponse response;
    response.data = "x";
    QByteArray good;
    {
        QBuffer buffer(&good);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(CloudCacheEntryFile::write(buffer, 1, response));
    }
    ASSERT_TRUE(CloudCacheEntryFile::decode(good).has_value());

    QByteArray badMagic = good;
    badMagic[0] = 'X';
    QByteArray version2 = good;
    version2[7] = 2;
    const struct { const char* name; QByteArray bytes; } cases[] = {
        {"empty", QByteArray()},
        {"bad magic", badMagic},
        {"version 2", version2},
        {"truncated", good.left(good.size() - 1)},
        {"huge claimed length", good.left(16) + QByteArray("\x7f\xff\xff\xff", 4)},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(CloudCacheEntryFile::decode(c.bytes).has_value()) << c.name;
}
