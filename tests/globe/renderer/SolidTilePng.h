#pragma once

// A 256 x 256 PNG of one colour, as a loopback XYZ server sends it.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

namespace Vantrel3D::GlobeRuntimeTest {

inline QByteArray solidPng(const QColor& colour)
{
    QImage image(256, 256, QImage::Format_RGBA8888);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace Vantrel3D::GlobeRuntimeTest
