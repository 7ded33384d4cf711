#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <stdexcept>
#include <string>

namespace Vantrel3DTest {

// The image encoded in a format Qt writes ("PNG", "JPG").
inline QByteArray encodedImage(const QImage& image, const char* format = "PNG")
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format))
        throw std::runtime_error(std::string("cannot encode ") + format);
    return bytes;
}

// A w × h image whose pixel (x, y) has a colour unique to it, alpha varying.
inline QImage patternImage(int w, int h)
{
    QImage image(w, h, QImage::Format_RGBA8888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelColor(x, y, QColor((x * 37) % 256, (y * 53) % 256, (x * 7 + y * 11) % 256, 128 + (x + y) % 128));
    return image;
}

// A hand-made 1 × 1 GIF (Qt writes no GIF).
inline QByteArray tinyGif()
{
    static const unsigned char gif[] = {
        'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0, 0, 0, 0, 0,
        0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B};
    return QByteArray(reinterpret_cast<const char*>(gif), sizeof gif);
}

} // namespace Vantrel3DTest
