#include "viewer3d/models/ModelTexturePacking.h"

#include "ModelTestImages.h"

#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <list>
#include <stdexcept>
#include <string>

using namespace Vantrel3D;
using namespace Vantrel3DTest;

namespace {

struct Packer {
    explicit Packer(std::uint32_t atlasSize = 2048, QString folder = QDir::tempPath())
    {
        limits.atlasSize = atlasSize;
        context = std::make_unique<ModelTextureAtlasContext>(limits, stamps, QDir(folder));
    }
    DetailedModelImportLimits limits;
    std::vector<SourceStamp> stamps;
    std::unique_ptr<ModelTextureAtlasContext> context;
};

// The reference only views the bytes: keep every fixture alive for the run.
ModelTextureReference embedded(std::int64_t index, const QByteArray& bytes)
{
    static std::list<QByteArray> kept;
    kept.push_back(bytes);
    ModelTextureReference ref;
    ref.textureIndex = index;
    ref.hasImage = true;
    ref.bufferView = QByteArrayView(kept.back());
    return ref;
}

ModelTextureReference byUri(std::int64_t index, const QByteArray& uri)
{
    ModelTextureReference ref;
    ref.textureIndex = index;
    ref.hasImage = true;
    ref.uri = uri;
    return ref;
}

std::string packOutcome(Packer& packer, const ModelTextureReference& ref, QRect* rect = nullptr)
{
    try {
        const QRect r = packModelTexture(*packer.context, ref);
        if (rect)
            *rect = r;
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "ok";
}

} // namespace

TEST(ModelTexturePacking, ShelfExampleOf2048Atlas)
{
    Packer packer;
    packer.limits.maxTextureSize = 1024;
    const QByteArray png = encodedImage(patternImage(1024, 512));
    QRect first;
    QRect second;
    ASSERT_EQ(packOutcome(packer, embedded(0, png), &first), "ok");
    ASSERT_EQ(packOutcome(packer, embedded(1, png), &second), "ok");
    EXPECT_EQ(first, QRect(1, 1, 1024, 512));
    EXPECT_EQ(second, QRect(1, 515, 1024, 512));
    EXPECT_EQ(packer.context->usedWidth, 1026);
    EXPECT_EQ(packer.context->usedHeight, 1028);
}

TEST(ModelTexturePacking, SameTextureTwiceKeepsTheCursor)
{
    Packer packer;
    const QByteArray png = encodedImage(patternImage(8, 4));
    QRect first;
    QRect again;
    ASSERT_EQ(packOutcome(packer, embedded(3, png), &first), "ok");
    const int cursorX = packer.context->cursorX;
    ASSERT_EQ(packOutcome(packer, embedded(3, QByteArray("not an image")), &again), "ok");
    EXPECT_EQ(first, again);
    EXPECT_EQ(packer.context->cursorX, cursorX);
    // Another texture with the same image is packed again.
    QRect other;
    ASSERT_EQ(packOutcome(packer, embedded(4, png), &other), "ok");
    EXPECT_EQ(other, QRect(11, 1, 8, 4));
}

TEST(ModelTexturePacking, OnePixelImageFillsItsSlot)
{
    Packer packer(64);
    QImage one(1, 1, QImage::Format_RGBA8888);
    one.setPixelColor(0, 0, QColor(10, 200, 30, 77));
    QRect rect;
    ASSERT_EQ(packOutcome(packer, embedded(0, encodedImage(one)), &rect), "ok");
    EXPECT_EQ(rect, QRect(1, 1, 1, 1));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(packer.context->atlas.pixelColor(x, y), QColor(10, 200, 30, 77)) << x << "," << y;
    EXPECT_EQ(packer.context->atlas.pixelColor(3, 0), QColor(Qt::white));
}

TEST(ModelTexturePacking, BorderAndCornersMatchAReferenceDrawing)
{
    Packer packer(64);
    const QImage a = patternImage(5, 3);
    const QImage b = patternImage(2, 7);
    ASSERT_EQ(packOutcome(packer, embedded(0, encodedImage(a))), "ok");
    ASSERT_EQ(packOutcome(packer, embedded(1, encodedImage(b))), "ok");

    QImage expected(64, 64, QImage::Format_RGBA8888);
    expected.fill(Qt::white);
    {
        QPainter p(&expected);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        auto slot = [&](const QImage& img, int x, int y) {
            const int w = img.width();
            const int h = img.height();
            p.drawImage(x, y, img);
            p.drawImage(QPoint(x - 1, y), img.copy(0, 0, 1, h));
            p.drawImage(QPoint(x + w, y), img.copy(w - 1, 0, 1, h));
            p.drawImage(QPoint(x, y - 1), img.copy(0, 0, w, 1));
            p.drawImage(QPoint(x, y + h), img.copy(0, h - 1, w, 1));
            p.drawImage(QPoint(x - 1, y - 1), img.copy(0, 0, 1, 1));
            p.drawImage(QPoint(x + w, y - 1), img.copy(w - 1, 0, 1, 1));
            p.drawImage(QPoint(x - 1, y + h), img.copy(0, h - 1, 1, 1));
            p.drawImage(QPoint(x + w, y + h), img.copy(w - 1, h - 1, 1, 1));
        };
        slot(a, 1, 1);
        slot(b, 8, 1);
    }
    const QImage& atlas = packer.context->atlas;
    int differing = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            differing += atlas.pixel(x, y) != expected.pixel(x, y);
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(packer.context->usedWidth, 11);
    EXPECT_EQ(packer.context->usedHeight, 9);
}

TEST(ModelTexturePacking, OverflowNeverReusesEarlierRows)
{
    Packer packer(64);
    ASSERT_EQ(packOutcome(packer, embedded(0, encodedImage(patternImage(40, 10)))), "ok");
    QRect tall;
    ASSERT_EQ(packOutcome(packer, embedded(1, encodedImage(patternImage(30, 40))), &tall), "ok");
    EXPECT_EQ(tall, QRect(1, 13, 30, 40));
    // A 20-wide slot would still fit right of the first row; it goes into the
    // current row instead.
    QRect small;
    ASSERT_EQ(packOutcome(packer, embedded(2, encodedImage(patternImage(20, 10))), &small), "ok");
    EXPECT_EQ(small, QRect(33, 13, 20, 10));
    // The next wide image needs a new row below, which does not fit.
    EXPECT_EQ(packOutcome(packer, embedded(3, encodedImage(patternImage(40, 10)))),
              "Model texture atlas exceeds configured dimensions.");
}

TEST(ModelTexturePacking, ReferenceAndImageChecks)
{
    Packer packer(64);
    packer.limits.maxTextures = 2;
    packer.limits.maxTextureSize = 16;
    const QByteArray png = encodedImage(patternImage(4, 4));
    ASSERT_EQ(packOutcome(packer, embedded(0, png)), "ok");

    ModelTextureReference cachedSet1 = embedded(0, png);
    cachedSet1.texCoord = 1;
    ModelTextureReference cachedTransform = embedded(0, png);
    cachedTransform.hasTransform = true;
    ModelTextureReference noTexture;
    ModelTextureReference noImage = embedded(5, png);
    noImage.hasImage = false;
    ModelTextureReference neither;
    neither.textureIndex = 6;
    neither.hasImage = true;
    QByteArray overSized(16 * 1024 * 1024 + 1, '\0');
    // Garbage inside the compressed pixel data, before the 12-byte end chunk.
    QByteArray corruptData = png;
    for (qsizetype i = corruptData.size() - 24; i < corruptData.size() - 12; ++i)
        corruptData[i] = char(0x55);
    QImage jpegSource = patternImage(6, 5);
    jpegSource = jpegSource.convertToFormat(QImage::Format_RGB888);

    const struct {
        const char* name;
        ModelTextureReference ref;
        const char* expected;
    } cases[] = {
        {"texCoord 1 though cached", cachedSet1, "Only TEXCOORD_0 without texture transform is supported."},
        {"transform though cached", cachedTransform, "Only TEXCOORD_0 without texture transform is supported."},
        {"no texture", noTexture, "Texture image is missing."},
        {"no image", noImage, "Texture image is missing."},
        {"neither view nor uri", neither, "Image URI is missing."},
        {"view above 16 MiB", embedded(7, overSized), "Embedded image exceeds 16 MiB."},
        {"gif", embedded(8, tinyGif()), "Only PNG and JPEG model images are supported."},
        {"garbage", embedded(9, QByteArray("hello world")), "Only PNG and JPEG model images are supported."},
        {"too wide", embedded(10, encodedImage(patternImage(17, 1))), "Model texture dimensions exceed configured limit."},
        {"corrupt pixel data", embedded(11, corruptData), "Cannot decode model texture."},
        {"jpeg", embedded(12, encodedImage(jpegSource, "JPG")), "ok"},
        {"third texture", embedded(13, png), "Model texture count exceeds configured limit."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(packOutcome(packer, c.ref), c.expected) << c.name;
}

TEST(ModelTexturePacking, WebpRefusedWhenQtCanWriteIt)
{
    if (!QImageWriter::supportedImageFormats().contains("webp"))
        GTEST_SKIP() << "no WebP plug-in";
    Packer packer(64);
    EXPECT_EQ(packOutcome(packer, embedded(0, encodedImage(patternImage(4, 4), "WEBP"))),
              "Only PNG and JPEG model images are supported.");
}

TEST(ModelTexturePacking, UriTable)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("textures"));
    QDir(dir.path()).mkpath(QStringLiteral("model"));
    const QByteArray png = encodedImage(patternImage(3, 2));
    auto write = [&](const QString& relative) {
        QFile file(dir.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png);
    };
    QDir(dir.path()).mkpath(QStringLiteral("model/textures"));
    write(QStringLiteral("model/textures/a b.png"));
    write(QStringLiteral("up.png"));
    write(QStringLiteral("model/plain.png"));

    const QByteArray base64 = "data:image/png;base64," + png.toBase64();
    const struct {
        const char* uri;
        const char* expected;
        int stamps;
    } cases[] = {
        {"", "ok", 0},
        {"data:image/png", "Unsupported image data URI.", 0},
        {"data:image/png,abcd", "Unsupported image data URI.", 0},
        {"data:image/png;base64,iVBO*RwA", "Invalid image data URI.", 0},
        {"data:image/png;base64,iVB", "Invalid image data URI.", 0},
        {"data:image/png;base64,aGVsbG8", "Invalid image data URI.", 0},
        {"data:image/png;base64,aGVs=G8=", "Invalid image data URI.", 0},
        {"data:;base64,aGVsbG8=", "Only PNG and JPEG model images are supported.", 0},
        {"textures/a%20b.png", "ok", 1},
        {"plain.png", "ok", 1},
        {"../up.png", "ok", 1},
        {"missing.png", "Cannot open model or buffer file.", 1},
        {"file:///tmp/x.png", "Image URI must be a local relative file.", 0},
        {"plain.png?v=2", "Image URI must be a local relative file.", 0},
        {"plain.png#frag", "Image URI must be a local relative file.", 0},
        {"http://example.invalid/x.png", "Image URI must be a local relative file.", 0},
        {"C:/x.png", "Image URI must be a local relative file.", 0},
        {"/etc/x.png", "Absolute image path is not supported.", 0},
        {"./a%3Ab.png", "Absolute image path is not supported.", 0},
    };
    for (const auto& c : cases) {
        Packer packer(64, dir.filePath(QStringLiteral("model")));
        const QByteArray uri = c.uri[0] ? QByteArray(c.uri) : base64;
        EXPECT_EQ(packOutcome(packer, byUri(0, uri)), c.expected) << c.uri;
        EXPECT_EQ(int(packer.stamps.size()), c.stamps) << c.uri;
    }
}

TEST(ModelTexturePacking, RelativeFileIsReadAndStamped)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("textures"));
    const QImage image = patternImage(3, 2);
    QFile file(dir.filePath(QStringLiteral("textures/a b.png")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(encodedImage(image));
    file.close();
    Packer packer(64, dir.path());
    QRect rect;
    ASSERT_EQ(packOutcome(packer, byUri(0, "textures/a%20b.png"), &rect), "ok");
    ASSERT_EQ(packer.stamps.size(), 1u);
    EXPECT_EQ(packer.stamps[0].absolutePath, dir.filePath(QStringLiteral("textures/a b.png")));
    EXPECT_EQ(packer.context->atlas.copy(rect), image);
}
