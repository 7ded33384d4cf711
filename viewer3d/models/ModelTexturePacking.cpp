#include "viewer3d/models/ModelTexturePacking.h"

#include "viewer3d/models/ModelFileRead.h"

#include <QBuffer>
#include <QImageReader>
#include <QUrl>

#include <cstring>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr qsizetype maxImageBytes = 16 * 1024 * 1024;

[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}

QByteArray dataUriBytes(const QByteArray& uri)
{
    const qsizetype comma = uri.indexOf(',');
    if (comma < 0 || !uri.left(comma).endsWith(";base64"))
        fail("Unsupported image data URI.");
    const QByteArrayView encoded = QByteArrayView(uri).sliced(comma + 1);
    // Text longer than 16 MiB of decoded bytes needs is refused before decoding.
    // Strict: padded to whole quads, as the decoder itself accepts missing padding.
    if (encoded.size() % 4 != 0 || encoded.size() > (maxImageBytes / 3 + 1) * 4)
        fail("Invalid image data URI.");
    auto decoded = QByteArray::fromBase64Encoding(encoded.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() > maxImageBytes)
        fail("Invalid image data URI.");
    return std::move(decoded.decoded);
}

QByteArray fileUriBytes(ModelTextureAtlasContext& context, const QByteArray& uri)
{
    const QUrl url(QString::fromUtf8(uri), QUrl::TolerantMode);
    if (!url.isRelative() || url.hasQuery() || url.hasFragment())
        fail("Image URI must be a local relative file.");
    const QString path = url.path(QUrl::FullyDecoded);
    if (!QDir::isRelativePath(path) || path.contains(QLatin1Char(':')))
        fail("Absolute image path is not supported.");
    return readModelFile(context.stamps, context.baseDirectory.filePath(path), maxImageBytes);
}

QByteArray imageBytes(ModelTextureAtlasContext& context, const ModelTextureReference& texture)
{
    if (texture.bufferView) {
        if (texture.bufferView->size() > maxImageBytes)
            fail("Embedded image exceeds 16 MiB.");
        return texture.bufferView->toByteArray();
    }
    if (!texture.uri)
        fail("Image URI is missing.");
    if (texture.uri->startsWith("data:"))
        return dataUriBytes(*texture.uri);
    return fileUriBytes(context, *texture.uri);
}

QImage decodeImage(const QByteArray& bytes, std::uint32_t maxSide)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QByteArray format = reader.format().toLower();
    if (format != "png" && format != "jpeg" && format != "jpg")
        fail("Only PNG and JPEG model images are supported.");
    const QSize declared = reader.size();
    if (declared.width() < 1 || declared.height() < 1 || static_cast<std::uint32_t>(declared.width()) > maxSide
        || static_cast<std::uint32_t>(declared.height()) > maxSide)
        fail("Model texture dimensions exceed configured limit.");
    QImage image = reader.read();
    if (!image.isNull())
        image = image.convertToFormat(QImage::Format_RGBA8888);
    // A decoded size other than the declared one would break the slot checked
    // against the limits: treat it as a failed decode.
    if (image.isNull() || image.size() != declared)
        fail("Cannot decode model texture.");
    return image;
}

void copyPixel(QImage& atlas, int x, int y, const QImage& image, int sx, int sy)
{
    std::memcpy(atlas.scanLine(y) + 4 * x, image.constScanLine(sy) + 4 * sx, 4);
}

// Plain copy (source replaces destination, alpha included) of the image and
// its replicated border.
void paintSlot(QImage& atlas, const QRect& rect, const QImage& image)
{
    const int w = rect.width();
    const int h = rect.height();
    const int x0 = rect.x();
    const int y0 = rect.y();
    for (int row = 0; row < h; ++row) {
        uchar* dst = atlas.scanLine(y0 + row);
        const uchar* src = image.constScanLine(row);
        std::memcpy(dst + 4 * x0, src, static_cast<std::size_t>(w) * 4);
        std::memcpy(dst + 4 * (x0 - 1), src, 4);
        std::memcpy(dst + 4 * (x0 + w), src + 4 * (w - 1), 4);
    }
    std::memcpy(atlas.scanLine(y0 - 1) + 4 * x0, image.constScanLine(0), static_cast<std::size_t>(w) * 4);
    std::memcpy(atlas.scanLine(y0 + h) + 4 * x0, image.constScanLine(h - 1), static_cast<std::size_t>(w) * 4);
    copyPixel(atlas, x0 - 1, y0 - 1, image, 0, 0);
    copyPixel(atlas, x0 + w, y0 - 1, image, w - 1, 0);
    copyPixel(atlas, x0 - 1, y0 + h, image, 0, h - 1);
    copyPixel(atlas, x0 + w, y0 + h, image, w - 1, h - 1);
}

} // namespace

QRect packModelTexture(ModelTextureAtlasContext& context, const ModelTextureReference& texture)
{
    if (texture.texCoord != 0 || texture.hasTransform)
        fail("Only TEXCOORD_0 without texture transform is supported.");
    if (texture.textureIndex < 0 || !texture.hasImage)
        fail("Texture image is missing.");
    if (const auto cached = context.textureCache.find(texture.textureIndex); cached != context.textureCache.end())
        return cached->second;
    if (context.textureCache.size() >= context.limits.maxTextures)
        fail("Model texture count exceeds configured limit.");

    const QImage image = decodeImage(imageBytes(context, texture), context.limits.maxTextureSize);
    const int w = image.width();
    const int h = image.height();
    const int s = context.atlasSize;
    // 64-bit sums: the cursor and the image sides are each below 2^31.
    if (static_cast<qint64>(context.cursorX) + 2 + w > s) {
        context.cursorX = 0;
        context.cursorY += context.rowHeight;
        context.rowHeight = 0;
    }
    if (static_cast<qint64>(context.cursorY) + 2 + h > s)
        fail("Model texture atlas exceeds configured dimensions.");
    const QRect rect(context.cursorX + 1, context.cursorY + 1, w, h);
    paintSlot(context.atlas, rect, image);

    context.cursorX += w + 2;
    context.rowHeight = std::max(context.rowHeight, h + 2);
    context.usedWidth = std::max(context.usedWidth, context.cursorX);
    context.usedHeight = std::max(context.usedHeight, context.cursorY + context.rowHeight);
    context.textureCache.emplace(texture.textureIndex, rect);
    return rect;
}

} // namespace Vantrel3D
