#include "viewer3d/tiles/QuantizedMeshDecoding.h"
#include "core/foundation/serialization/JsonText.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr qsizetype kLimit = 16 * 1024 * 1024;
constexpr std::uint32_t kMaxVertices = 1000000;
constexpr std::uint32_t kMaxTriangles = 2000000;
constexpr std::uint32_t kMaxMetadata = 1048576;
constexpr int kInflateStep = 64 * 1024;

[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}

void checkCancel(const std::atomic<bool>& cancel)
{
    if (cancel.load(std::memory_order_relaxed))
        fail("Quantized-mesh decode cancelled");
}

// Little-endian reads, each checked against the bytes left.
class Cursor {
public:
    explicit Cursor(const QByteArray& bytes)
        : m_data(reinterpret_cast<const unsigned char*>(bytes.constData()))
        , m_size(bytes.size())
    {
    }

    qsizetype offset() const { return m_offset; }
    qsizetype remaining() const { return m_size - m_offset; }
    bool atEnd() const { return m_offset == m_size; }

    void need(qsizetype bytes) const
    {
        if (bytes < 0 || remaining() < bytes)
            fail("Truncated quantized-mesh payload");
    }
    void skip(qsizetype bytes)
    {
        need(bytes);
        m_offset += bytes;
    }
    const unsigned char* take(qsizetype bytes)
    {
        need(bytes);
        const unsigned char* at = m_data + m_offset;
        m_offset += bytes;
        return at;
    }

    std::uint8_t u8() { return *take(1); }
    std::uint16_t u16() { return qFromLittleEndian<quint16>(take(2)); }
    std::uint32_t u32() { return qFromLittleEndian<quint32>(take(4)); }
    std::uint32_t index(int width) { return width == 2 ? u16() : u32(); }

    double f64()
    {
        const quint64 bits = qFromLittleEndian<quint64>(take(8));
        if ((bits & 0x7ff0000000000000ULL) == 0x7ff0000000000000ULL)
            fail("Non-finite quantized-mesh header");
        return std::bit_cast<double>(bits);
    }
    double height()
    {
        const quint32 bits = qFromLittleEndian<quint32>(take(4));
        if ((bits & 0x7f800000U) == 0x7f800000U)
            fail("Non-finite quantized-mesh height");
        return static_cast<double>(std::bit_cast<float>(bits));
    }
    Vec3d vec3()
    {
        Vec3d v;
        v.x = f64();
        v.y = f64();
        v.z = f64();
        return v;
    }

private:
    const unsigned char* m_data;
    qsizetype m_size;
    qsizetype m_offset = 0;
};

void readHeader(Cursor& in, QuantizedMesh& mesh)
{
    mesh.center = in.vec3();
    mesh.minimumHeight = in.height();
    mesh.maximumHeight = in.height();
    mesh.boundingSphereCenter = in.vec3();
    mesh.boundingSphereRadius = in.f64();
    mesh.horizonOcclusionPoint = in.vec3();
    if (mesh.maximumHeight < mesh.minimumHeight || mesh.boundingSphereRadius < 0.0)
        fail("Invalid quantized-mesh bounds");
}

void readVertices(Cursor& in, QuantizedMesh& mesh, std::uint32_t n, const std::atomic<bool>& cancel)
{
    std::uint16_t QuantizedMeshVertex::*components[3] = {&QuantizedMeshVertex::u, &QuantizedMeshVertex::v,
                                                         &QuantizedMeshVertex::height};
    for (auto component : components) {
        std::int32_t value = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            if (i % 1024 == 0)
                checkCancel(cancel);
            const std::uint32_t r = in.u16();
            // Zig-zag: 0, -1, 1, -2, 2 ...
            value += static_cast<std::int32_t>(r >> 1) ^ -static_cast<std::int32_t>(r & 1);
            if (value < 0 || value > 32767)
                fail("Quantized-mesh coordinate outside 0..32767");
            mesh.vertices[i].*component = static_cast<std::uint16_t>(value);
        }
    }
}

void readIndices(Cursor& in, QuantizedMesh& mesh, std::uint32_t n, int width, const std::atomic<bool>& cancel)
{
    const std::uint32_t t = in.u32();
    if (t < 1 || t > kMaxTriangles)
        fail("Quantized-mesh triangle count exceeds supported range");
    const qsizetype codes = qsizetype(t) * 3;
    in.need(codes * width);
    mesh.indices.reserve(static_cast<std::size_t>(codes));
    std::uint32_t highest = 0;
    for (qsizetype i = 0; i < codes; ++i) {
        if (i % 1024 == 0)
            checkCancel(cancel);
        const std::uint32_t code = in.index(width);
        if (code > highest)
            fail("Invalid quantized-mesh high-water index");
        const std::uint32_t index = highest - code;
        if (index >= n)
            fail("Quantized-mesh index exceeds vertex count");
        mesh.indices.push_back(index);
        if (code == 0)
            ++highest;
    }
}

bool onEdge(const QuantizedMeshVertex& vertex, int edge)
{
    switch (edge) {
    case 0:
        return vertex.u == 0;
    case 1:
        return vertex.v == 0;
    case 2:
        return vertex.u == 32767;
    default:
        return vertex.v == 32767;
    }
}

void readEdges(Cursor& in, QuantizedMesh& mesh, std::uint32_t n, int width, const std::atomic<bool>& cancel)
{
    // One seen-flag per vertex, cleared after each list: a corner may sit in two lists.
    std::vector<unsigned char> seen(n, 0);
    for (int edge = 0; edge < 4; ++edge) {
        const std::uint32_t count = in.u32();
        if (count > n)
            fail("Invalid quantized-mesh edge count");
        in.need(qsizetype(count) * width);
        std::vector<std::uint32_t>& list = mesh.edges[static_cast<std::size_t>(edge)];
        list.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            if (i % 1024 == 0)
                checkCancel(cancel);
            const std::uint32_t index = in.index(width);
            if (index >= n || seen[index])
                fail("Invalid or duplicate quantized-mesh edge index");
            seen[index] = 1;
            if (!onEdge(mesh.vertices[index], edge))
                fail("Quantized-mesh edge vertex is not on its edge");
            list.push_back(index);
        }
        for (std::uint32_t index : list)
            seen[index] = 0;
    }
}

double signOf(double value)
{
    return value >= 0.0 ? 1.0 : -1.0;
}

void readNormals(const unsigned char* data, QuantizedMesh& mesh, std::uint32_t n, const std::atomic<bool>& cancel)
{
    mesh.normals.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        if (i % 1024 == 0)
            checkCancel(cancel);
        double x = data[2 * i] / 255.0 * 2.0 - 1.0;
        double y = data[2 * i + 1] / 255.0 * 2.0 - 1.0;
        const double z = 1.0 - std::abs(x) - std::abs(y);
        if (z < 0.0) {
            const double oldX = x;
            x = (1.0 - std::abs(y)) * signOf(oldX);
            y = (1.0 - std::abs(oldX)) * signOf(y);
        }
        const double length = std::sqrt(x * x + y * y + z * z);
        mesh.normals.push_back(Vec3d{x / length, y / length, z / length});
    }
}

void readMetadata(const unsigned char* data, std::uint32_t length, QuantizedMesh& mesh)
{
    if (length < 4 || length > kMaxMetadata)
        fail("Invalid quantized-mesh metadata length");
    const std::uint32_t json = qFromLittleEndian<quint32>(data);
    if (json != length - 4)
        fail("Quantized-mesh metadata length mismatch");
    QJsonParseError error;
    const QJsonDocument document = Vantrel::Core::Serialization::JsonText::parse(
        QByteArray(reinterpret_cast<const char*>(data + 4), qsizetype(json)), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        fail("Invalid quantized-mesh metadata JSON");
    mesh.metadata = document.object();
}

void readExtensions(Cursor& in, QuantizedMesh& mesh, std::uint32_t n, const std::atomic<bool>& cancel)
{
    bool seen[256] = {};
    while (!in.atEnd()) {
        checkCancel(cancel);
        const std::uint8_t id = in.u8();
        const std::uint32_t length = in.u32();
        const unsigned char* data = in.take(qsizetype(length));
        if (seen[id])
            fail("Duplicate quantized-mesh extension");
        seen[id] = true;
        switch (id) {
        case 1:
            if (length != 2 * n)
                fail("Invalid quantized-mesh normal extension length");
            readNormals(data, mesh, n, cancel);
            break;
        case 2:
            if (length != 1 && length != 65536)
                fail("Invalid quantized-mesh water mask length");
            mesh.waterMask = QByteArray(reinterpret_cast<const char*>(data), qsizetype(length));
            break;
        case 4:
            readMetadata(data, length, mesh);
            break;
        default:
            fail("Unsupported quantized-mesh extension");
        }
    }
}

} // namespace

QuantizedMesh decodeQuantizedMesh(const QByteArray& payload, const std::atomic<bool>& cancel)
{
    checkCancel(cancel);
    if (payload.size() > kLimit)
        fail("Quantized-mesh exceeds 16 MiB decoded limit");

    Cursor in(payload);
    QuantizedMesh mesh;
    readHeader(in, mesh);

    const std::uint32_t n = in.u32();
    if (n < 3 || n > kMaxVertices)
        fail("Quantized-mesh vertex count exceeds supported range");
    in.need(qsizetype(n) * 6);
    mesh.vertices.resize(n);
    readVertices(in, mesh, n, cancel);

    const int width = n > 65536 ? 4 : 2;
    in.skip((width - in.offset() % width) % width);
    readIndices(in, mesh, n, width, cancel);
    readEdges(in, mesh, n, width, cancel);
    readExtensions(in, mesh, n, cancel);

    checkCancel(cancel);
    return mesh;
}

QByteArray quantizedMeshPayload(const QByteArray& bytes, const std::atomic<bool>& cancel)
{
    checkCancel(cancel);
    if (bytes.size() > kLimit)
        fail("Compressed terrain exceeds 16 MiB");
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0x1f || static_cast<unsigned char>(bytes[1]) != 0x8b)
        return bytes;

    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (inflateInit2(&stream, 31) != Z_OK)
        fail("Cannot initialize terrain gzip decoder");
    // Ends the stream on every path out of this function.
    struct Ender {
        z_stream* stream;
        ~Ender() { inflateEnd(stream); }
    } ender{&stream};

    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    // Inflated straight into the result, which grows geometrically; the cap is
    // checked on the bytes produced before they count.
    QByteArray output;
    qsizetype used = 0;

    checkCancel(cancel);
    for (;;) {
        if (output.size() - used < kInflateStep)
            output.resize(std::max(used + kInflateStep, std::min(output.size() * 2, kLimit + kInflateStep)));
        stream.next_out = reinterpret_cast<Bytef*>(output.data() + used);
        stream.avail_out = kInflateStep;
        const int status = inflate(&stream, Z_NO_FLUSH);
        const qsizetype produced = kInflateStep - qsizetype(stream.avail_out);
        if (used + produced > kLimit)
            fail("Inflated terrain exceeds 16 MiB");
        used += produced;
        if (status == Z_STREAM_END) {
            if (stream.avail_in > 0)
                fail("Trailing or concatenated terrain gzip data");
            checkCancel(cancel);
            output.truncate(used);
            return output;
        }
        if (status != Z_OK || (produced == 0 && stream.avail_in == 0))
            fail("Invalid or truncated terrain gzip stream");
        checkCancel(cancel);
    }
}

} // namespace Vantrel3D
