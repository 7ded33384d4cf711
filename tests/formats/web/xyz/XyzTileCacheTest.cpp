#include "XyzTileProviderTestAccess.h"
#include "tests/support/TestFileSizeLimit.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

using Vantrel::Formats::Raster::Xyz::XyzTileProvider;
using Access = Vantrel::Formats::Raster::Xyz::XyzTileProviderTestAccess;

namespace {

QByteArray encodedTile(const char* format, QColor colour, int size = 16)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

const QString TemplateA = QStringLiteral("https://a.example/{z}/{x}/{y}.png");
const QString TemplateB = QStringLiteral("https://b.example/{z}/{x}/{y}.png");

TEST(XyzTileCache, DiskPathHoldsTemplateFolderSizeAndTile)
{
    QTemporaryDir dir;
    XyzTileProvider p(TemplateA);
    p.setCacheDirectory(dir.path());
    const QString id = Access::providerCacheId(TemplateA);
    EXPECT_EQ(id.size(), 40);
    EXPECT_EQ(id, id.toLower());
    EXPECT_EQ(Access::tileCachePath(p, 3, 4, 2), dir.path() + QStringLiteral("/") + id + QStringLiteral("/256/3/4/2.tile"));
    p.setTileSize(512);
    EXPECT_TRUE(Access::tileCachePath(p, 3, 4, 2).endsWith(QStringLiteral("/512/3/4/2.tile")));
}

TEST(XyzTileCache, DefaultDirectoryIsCacheFolderUnderApplicationDirectory)
{
    XyzTileProvider p(TemplateA);
    p.setDefaultCacheFolderName(QStringLiteral("XYZ Layer"));
    const QString root = QCoreApplication::applicationDirPath();
    EXPECT_EQ(p.cacheDirectory(), root + QStringLiteral("/Cache/XYZ Layer"));
    p.setDefaultCacheFolderName(QStringLiteral("   "));
    EXPECT_EQ(p.cacheDirectory(), root + QStringLiteral("/Cache/") + Access::providerCacheId(TemplateA));
    p.setDefaultCacheFolderName(QStringLiteral(".."));
    EXPECT_EQ(p.cacheDirectory(), root + QStringLiteral("/Cache/") + Access::providerCacheId(TemplateA));
}

TEST(XyzTileCache, SanitizesFolderNames)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"  My:Layer  \"x\"  ", "My_Layer \"x\""},
        {"a:  b", "a_ b"},
        {"", ""},
        {" \t ", ""},
        {"<>:\"/\\|?*", "_________"},
        {"..", ""},
        {".", ""},
        {". .", ""},
        {"...", ""},
        {"a..b", "a..b"},
        {"../x", ".._x"},
    };
    for (const Case& c : cases) {
        const QString expected = QString::fromUtf8(c.out).replace(QStringLiteral("\"x\""), QStringLiteral("_x_"));
        EXPECT_EQ(Access::sanitize(QString::fromUtf8(c.in)), expected) << c.in;
    }
}

TEST(XyzTileCache, ZeroByteFileIsADiskMissEveryTime)
{
    QTemporaryDir dir;
    XyzTileProvider p(TemplateA);
    p.setCacheDirectory(dir.path());
    p.setLocalCacheEnabled(true);
    writeFile(Access::tileCachePath(p, 3, 4, 2), QByteArray());
    for (int i = 1; i <= 2; ++i) {
        EXPECT_TRUE(p.readCachedTile(3, 4, 2).isNull());
        const auto s = p.diagnosticsSnapshot();
        EXPECT_EQ(s.memoryMisses, i);
        EXPECT_EQ(s.diskMisses, i);
        EXPECT_EQ(s.diskHits, 0);
    }
}

TEST(XyzTileCache, DiskHitThenMemoryHitForPngAndJpeg)
{
    QTemporaryDir dir;
    XyzTileProvider p(TemplateA);
    p.setCacheDirectory(dir.path());
    p.setLocalCacheEnabled(true);
    writeFile(Access::tileCachePath(p, 3, 4, 2), encodedTile("PNG", Qt::red));
    writeFile(Access::tileCachePath(p, 3, 4, 3), encodedTile("JPEG", Qt::blue));

    const QImage png = p.readCachedTile(3, 4, 2);
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.pixelColor(3, 3), QColor(Qt::red));
    const QImage jpeg = p.readCachedTile(3, 4, 3);
    ASSERT_FALSE(jpeg.isNull());
    EXPECT_GT(jpeg.pixelColor(3, 3).blue(), 200);
    auto s = p.diagnosticsSnapshot();
    EXPECT_EQ(s.diskHits, 2);
    EXPECT_EQ(s.memoryMisses, 2);

    EXPECT_FALSE(p.readMemoryTile(3, 4, 2).isNull());
    s = p.diagnosticsSnapshot();
    EXPECT_EQ(s.memoryHits, 1);
    EXPECT_EQ(s.diskHits, 2);
}

TEST(XyzTileCache, LocalCacheOffTouchesNoDisk)
{
    QTemporaryDir dir;
    XyzTileProvider p(TemplateA);
    p.setCacheDirectory(dir.path());
    writeFile(Access::tileCachePath(p, 3, 4, 2), encodedTile("PNG", Qt::red));
    EXPECT_TRUE(p.readCachedTile(3, 4, 2).isNull());
    const auto s = p.diagnosticsSnapshot();
    EXPECT_EQ(s.memoryMisses, 1);
    EXPECT_EQ(s.diskHits + s.diskMisses + s.diskReadMs, 0);
}

// Different services sharing a folder name never read each other's tiles; the
// same service in a new provider finds them.
TEST(XyzTileCache, TemplatesDoNotShareDiskTiles)
{
    QTemporaryDir dir;
    XyzTileProvider a(TemplateA);
    XyzTileProvider b(TemplateB);
    for (XyzTileProvider* p : {&a, &b}) {
        p->setCacheDirectory(dir.path());
        p->setLocalCacheEnabled(true);
    }
    EXPECT_NE(Access::tileCachePath(a, 3, 4, 2), Access::tileCachePath(b, 3, 4, 2));
    writeFile(Access::tileCachePath(a, 3, 4, 2), encodedTile("PNG", Qt::green));
    EXPECT_TRUE(b.readCachedTile(3, 4, 2).isNull());
    EXPECT_EQ(b.diagnosticsSnapshot().diskMisses, 1);

    XyzTileProvider again(TemplateA);
    again.setCacheDirectory(dir.path());
    again.setLocalCacheEnabled(true);
    EXPECT_FALSE(again.readCachedTile(3, 4, 2).isNull());
    EXPECT_EQ(again.diagnosticsSnapshot().diskHits, 1);
}

TEST(XyzTileCache, SaveCreatesParentsAndReplaces)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("deep/er/256/1/2/3.tile"));
    EXPECT_TRUE(Access::save(path, QByteArray("first, longer content")));
    EXPECT_TRUE(Access::save(path, QByteArray("second")));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("second"));
    // A file standing where a folder should be: the save fails.
    writeFile(dir.filePath(QStringLiteral("blocker")), QByteArray("x"));
    EXPECT_FALSE(Access::save(dir.filePath(QStringLiteral("blocker/1.tile")), QByteArray("y")));
    // A tile that cannot be written whole (full disk) fails and keeps the old one.
    EXPECT_EQ(Vantrel::Testing::runBoolUnderFileSizeLimit(100, [&] { return Access::save(path, QByteArray(500, 't')); }), 0);
    EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("3.tile")});
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("second"));
}

TEST(XyzTileCache, LoadReportsTimesOnlyWhenTheFileOpens)
{
    QTemporaryDir dir;
    qint64 readMs = -5;
    qint64 decodeMs = -5;
    EXPECT_TRUE(Access::load(dir.filePath(QStringLiteral("missing.tile")), &readMs, &decodeMs).isNull());
    EXPECT_GE(readMs, 0);
    EXPECT_EQ(decodeMs, -5);
    const QString path = dir.filePath(QStringLiteral("t.tile"));
    writeFile(path, encodedTile("PNG", Qt::red));
    EXPECT_FALSE(Access::load(path, &readMs, &decodeMs).isNull());
    EXPECT_GE(decodeMs, 0);
    EXPECT_FALSE(Access::load(path, nullptr, nullptr).isNull());
}

// Replacing a tile goes through a temporary file and a rename: a reader sees
// either no file or a whole tile, never a truncated one.
TEST(XyzTileCache, ConcurrentRewriteNeverShowsPartialTile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("256/1/1/1.tile"));
    const QByteArray bytes = encodedTile("PNG", QColor(10, 200, 30), 256);
    QImage expected;
    ASSERT_TRUE(expected.loadFromData(bytes));
    ASSERT_TRUE(Access::save(path, bytes));

    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::atomic<int> good{0};
    std::thread reader([&] {
        while (!done.load()) {
            const QImage image = Access::load(path, nullptr, nullptr);
            if (image.isNull())
                continue;
            if (image == expected)
                ++good;
            else
                ++bad;
        }
    });
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(Access::save(path, bytes));
    done = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(good.load(), 0);
}

} // namespace
