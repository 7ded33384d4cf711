#include "LercTestWriter.h"

#include <Lerc_c_api.h>

#include <QBuffer>
#include <QImage>

#include <cmath>
#include <cstring>

namespace LercTestWriter {

namespace {

template <typename T>
std::vector<T> lercTestConvert(const std::vector<double>& values)
{
    std::vector<T> out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        out[i] = static_cast<T>(values[i]);
    return out;
}

QByteArray lercTestEncodeRaw(const void* data, const Grid& g)
{
    const int masks = g.mask.empty() ? 0 : 1;
    const unsigned char* mask = g.mask.empty() ? nullptr : g.mask.data();
    unsigned int needed = 0;
    if (lerc_computeCompressedSize(data, static_cast<unsigned int>(g.type), g.valuesPerPixel, g.columns, g.rows,
            g.bands, masks, mask, g.maxError, &needed) != 0)
        return {};
    QByteArray out(qsizetype(needed), '\0');
    unsigned int written = 0;
    if (lerc_encode(data, static_cast<unsigned int>(g.type), g.valuesPerPixel, g.columns, g.rows, g.bands, masks,
            mask, g.maxError, reinterpret_cast<unsigned char*>(out.data()), needed, &written) != 0)
        return {};
    out.truncate(qsizetype(written));
    return out;
}

} // namespace

Grid grid(int columns, int rows, const std::function<double(int, int)>& height, SampleType type)
{
    Grid g;
    g.columns = columns;
    g.rows = rows;
    g.type = type;
    g.values.resize(std::size_t(columns) * rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            g.values[std::size_t(r) * columns + c] = height(c, r);
    return g;
}

QByteArray encode(const Grid& g)
{
    switch (g.type) {
    case SampleType::Int16: {
        const auto data = lercTestConvert<std::int16_t>(g.values);
        return lercTestEncodeRaw(data.data(), g);
    }
    case SampleType::Int32: {
        const auto data = lercTestConvert<std::int32_t>(g.values);
        return lercTestEncodeRaw(data.data(), g);
    }
    case SampleType::Float: {
        const auto data = lercTestConvert<float>(g.values);
        return lercTestEncodeRaw(data.data(), g);
    }
    case SampleType::Double:
        return lercTestEncodeRaw(g.values.data(), g);
    }
    return {};
}

QByteArray terrariumPng(const std::function<double(int, int)>& height)
{
    QImage image(256, 256, QImage::Format_RGBA8888);
    for (int r = 0; r < 256; ++r) {
        uchar* line = image.scanLine(r);
        for (int c = 0; c < 256; ++c) {
            const auto v = static_cast<std::uint32_t>(std::lround((height(c, r) + 32768.0) * 256.0));
            line[c * 4 + 0] = uchar((v >> 16) & 255u);
            line[c * 4 + 1] = uchar((v >> 8) & 255u);
            line[c * 4 + 2] = uchar(v & 255u);
            line[c * 4 + 3] = 255;
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace LercTestWriter
