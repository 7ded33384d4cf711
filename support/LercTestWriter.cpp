#include "LercTestWriter.h"

#include <Lerc_c_api.h>

#include <QBuffer>
#include <QImage>

#include <algorithm>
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
    // The grid's values converted to the sample type, then encoded.
    const auto as = [&g](auto sample) {
        const auto data = lercTestConvert<decltype(sample)>(g.values);
        return lercTestEncodeRaw(data.data(), g);
    };
    switch (g.type) {
    case SampleType::Int8:
        return as(std::int8_t{});
    case SampleType::UInt8:
        return as(std::uint8_t{});
    case SampleType::Int16:
        return as(std::int16_t{});
    case SampleType::UInt16:
        return as(std::uint16_t{});
    case SampleType::Int32:
        return as(std::int32_t{});
    case SampleType::UInt32:
        return as(std::uint32_t{});
    case SampleType::Float:
        return as(float{});
    case SampleType::Double:
        return lercTestEncodeRaw(g.values.data(), g);
    }
    return {};
}

QByteArray withFreshChecksum(QByteArray blob)
{
    // "Lerc2 ", the version, then the checksum over every byte after it up to
    // the blob size the header declares (from version 3 on).
    constexpr qsizetype kChecksumOffset = 10;
    constexpr qsizetype kCheckedFrom = 14;
    if (blob.size() < kCheckedFrom + 24 || !blob.startsWith("Lerc2 "))
        return blob;
    std::int32_t version = 0;
    std::memcpy(&version, blob.constData() + 6, 4);
    std::int32_t declared = 0;
    std::memcpy(&declared, blob.constData() + kCheckedFrom + 4 * 4 + (version >= 4 ? 4 : 0), 4);
    if (version < 3 || declared <= kCheckedFrom || declared > blob.size())
        return blob;
    const auto* p = reinterpret_cast<const unsigned char*>(blob.constData()) + kCheckedFrom;
    const qsizetype length = declared - kCheckedFrom;
    std::uint32_t sum1 = 0xffff;
    std::uint32_t sum2 = 0xffff;
    for (qsizetype words = length / 2; words > 0;) {
        const qsizetype block = std::min<qsizetype>(words, 359);
        words -= block;
        for (qsizetype k = 0; k < block; ++k, p += 2) {
            sum1 += std::uint32_t(p[0]) << 8;
            sum1 += p[1];
            sum2 += sum1;
        }
        sum1 = (sum1 & 0xffff) + (sum1 >> 16);
        sum2 = (sum2 & 0xffff) + (sum2 >> 16);
    }
    if (length & 1) {
        sum1 += std::uint32_t(*p) << 8;
        sum2 += sum1;
    }
    sum1 = (sum1 & 0xffff) + (sum1 >> 16);
    sum2 = (sum2 & 0xffff) + (sum2 >> 16);
    const std::uint32_t checksum = (sum2 << 16) | sum1;
    std::memcpy(blob.data() + kChecksumOffset, &checksum, 4);
    return blob;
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
