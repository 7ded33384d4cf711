#include "QuantizedMeshTestWriter.h"

#include <QJsonDocument>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>

namespace QuantizedMeshTestWriter {

namespace {

template <typename T>
void put(QByteArray& out, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

void putDouble(QByteArray& out, double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, 8);
    put<quint64>(out, bits);
}

void putFloat(QByteArray& out, float value)
{
    quint32 bits;
    std::memcpy(&bits, &value, 4);
    put<quint32>(out, bits);
}

void putIndex(QByteArray& out, std::uint32_t value, int width)
{
    if (width == 2)
        put<quint16>(out, static_cast<quint16>(value));
    else
        put<quint32>(out, value);
}

} // namespace

int indexWidth(std::size_t vertexCount)
{
    return vertexCount > 65536 ? 4 : 2;
}

qsizetype triangleCountOffset(std::size_t vertexCount)
{
    const qsizetype end = 92 + 6 * qsizetype(vertexCount);
    const int width = indexWidth(vertexCount);
    return end + (width - end % width) % width;
}

QByteArray write(const QuantizedMeshTestTile& tile)
{
    QByteArray out;
    const std::size_t n = tile.vertices.size();
    for (double v : tile.center)
        putDouble(out, v);
    putFloat(out, tile.minimumHeight);
    putFloat(out, tile.maximumHeight);
    for (double v : tile.sphereCenter)
        putDouble(out, v);
    putDouble(out, tile.sphereRadius);
    for (double v : tile.horizon)
        putDouble(out, v);
    put<quint32>(out, static_cast<quint32>(n));
    for (int component = 0; component < 3; ++component) {
        int previous = 0;
        for (const auto& vertex : tile.vertices) {
            const int delta = int(vertex[static_cast<std::size_t>(component)]) - previous;
            previous = vertex[static_cast<std::size_t>(component)];
            put<quint16>(out, static_cast<quint16>((delta << 1) ^ (delta >> 31)));
        }
    }
    const int width = indexWidth(n);
    while (out.size() % width != 0)
        out.append('\0');
    put<quint32>(out, static_cast<quint32>(tile.indices.size() / 3));
    std::uint32_t highest = 0;
    for (std::uint32_t index : tile.indices) {
        if (index > highest)
            throw std::logic_error("indices are not in high-water order");
        putIndex(out, highest - index, width);
        if (index == highest)
            ++highest;
    }
    for (const auto& edge : tile.edges) {
        put<quint32>(out, static_cast<quint32>(edge.size()));
        for (std::uint32_t index : edge)
            putIndex(out, index, width);
    }
    for (const auto& [id, data] : tile.extensions) {
        out.append(static_cast<char>(id));
        put<quint32>(out, static_cast<quint32>(data.size()));
        out.append(data);
    }
    return out;
}

QuantizedMeshTestTile square()
{
    QuantizedMeshTestTile tile;
    tile.vertices = {{0, 0, 0}, {32767, 0, 100}, {32767, 32767, 32767}, {0, 32767, 200}};
    tile.indices = {0, 1, 2, 0, 2, 3};
    tile.edges = {std::vector<std::uint32_t>{0, 3}, {0, 1}, {1, 2}, {3, 2}};
    return tile;
}

QuantizedMeshTestTile random(std::uint32_t seed, std::size_t vertexCount, std::size_t triangleCount)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> coordinate(0, 32767);
    QuantizedMeshTestTile tile;
    tile.minimumHeight = -50.0f;
    tile.maximumHeight = 1500.0f;
    tile.vertices = {{0, 0, 10}, {32767, 0, 20}, {32767, 32767, 30}, {0, 32767, 40}};
    while (tile.vertices.size() < vertexCount) {
        tile.vertices.push_back({static_cast<std::uint16_t>(coordinate(rng)), static_cast<std::uint16_t>(coordinate(rng)),
                                 static_cast<std::uint16_t>(coordinate(rng))});
    }
    // Triangles: first use every vertex once in order, then reuse at random.
    std::uniform_int_distribution<std::uint32_t> pick(0, static_cast<std::uint32_t>(vertexCount - 1));
    std::uint32_t next = 0;
    for (std::size_t t = 0; t < triangleCount * 3; ++t) {
        if (next < vertexCount) {
            tile.indices.push_back(next++);
        } else {
            tile.indices.push_back(pick(rng));
        }
    }
    for (std::uint32_t i = 0; i < tile.vertices.size(); ++i) {
        const auto& vertex = tile.vertices[i];
        if (vertex[0] == 0)
            tile.edges[0].push_back(i);
        if (vertex[1] == 0)
            tile.edges[1].push_back(i);
        if (vertex[0] == 32767)
            tile.edges[2].push_back(i);
        if (vertex[1] == 32767)
            tile.edges[3].push_back(i);
    }
    return tile;
}

QByteArray normalsExtension(const std::vector<std::pair<std::uint8_t, std::uint8_t>>& octs)
{
    QByteArray out;
    for (const auto& [a, b] : octs) {
        out.append(static_cast<char>(a));
        out.append(static_cast<char>(b));
    }
    return out;
}

QByteArray metadataExtension(const QByteArray& json)
{
    QByteArray out;
    put<quint32>(out, static_cast<quint32>(json.size()));
    out.append(json);
    return out;
}

QByteArray metadataExtension(const QJsonObject& object)
{
    return metadataExtension(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QByteArray gzip(const QByteArray& bytes)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(bytes.size()))) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    deflateEnd(&stream);
    if (status != Z_STREAM_END)
        throw std::runtime_error("deflate failed");
    out.resize(static_cast<qsizetype>(stream.total_out));
    return out;
}

} // namespace QuantizedMeshTestWriter
