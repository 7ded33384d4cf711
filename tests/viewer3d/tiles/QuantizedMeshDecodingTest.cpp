#include "viewer3d/tiles/QuantizedMeshDecoding.h"

#include "tests/viewer3d/NotCancelled.h"
#include "support/QuantizedMeshTestWriter.h"

#include <QJsonArray>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

using namespace Vantrel3D;
namespace W = QuantizedMeshTestWriter;

namespace {

using Vantrel3DTest::notCancelled;

std::string decodeError(const QByteArray& bytes)
{
    try {
        (void)decodeQuantizedMesh(bytes, notCancelled);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no error";
}

std::string payloadError(const QByteArray& bytes, const std::atomic<bool>& cancel = notCancelled)
{
    try {
        (void)quantizedMeshPayload(bytes, cancel);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no error";
}

template <typename T>
void poke(QByteArray& bytes, qsizetype offset, T value)
{
    qToLittleEndian(value, bytes.data() + offset);
}

// A tile of n vertices on the south-west corner with one triangle 0, 1, 2.
QuantizedMeshTestTile pointTile(std::size_t n)
{
    QuantizedMeshTestTile tile;
    tile.vertices.assign(n, {0, 0, 0});
    tile.indices = {0, 1, 2};
    return tile;
}

struct DecodeCase {
    const char* name;
    std::function<QByteArray()> bytes;
    const char* message;
};

QByteArray squareWith(const std::function<void(QuantizedMeshTestTile&)>& change)
{
    QuantizedMeshTestTile tile = W::square();
    change(tile);
    return W::write(tile);
}

QByteArray squarePoked(const std::function<void(QByteArray&)>& change)
{
    QByteArray bytes = W::write(W::square());
    change(bytes);
    return bytes;
}

} // namespace

TEST(QuantizedMeshDecoding, SquareDecodesEveryField)
{
    QuantizedMeshTestTile tile = W::square();
    tile.center = {1.0, 2.0, 3.0};
    tile.minimumHeight = -10.5f;
    tile.maximumHeight = 250.25f;
    tile.sphereCenter = {4.0, 5.0, 6.0};
    tile.sphereRadius = 7.0;
    tile.horizon = {8.0, 9.0, 10.0};
    const QuantizedMesh mesh = decodeQuantizedMesh(W::write(tile), notCancelled);
    EXPECT_EQ(mesh.center.z, 3.0);
    EXPECT_EQ(mesh.boundingSphereCenter.x, 4.0);
    EXPECT_EQ(mesh.horizonOcclusionPoint.y, 9.0);
    EXPECT_EQ(mesh.minimumHeight, -10.5);
    EXPECT_EQ(mesh.maximumHeight, 250.25);
    EXPECT_EQ(mesh.boundingSphereRadius, 7.0);
    ASSERT_EQ(mesh.vertices.size(), 4u);
    EXPECT_EQ(mesh.vertices[2].u, 32767);
    EXPECT_EQ(mesh.vertices[2].v, 32767);
    EXPECT_EQ(mesh.vertices[2].height, 32767);
    EXPECT_EQ(mesh.vertices[3].height, 200);
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    // The corner 0 sits in the west and the south list.
    EXPECT_EQ(mesh.edges[0], (std::vector<std::uint32_t>{0, 3}));
    EXPECT_EQ(mesh.edges[1], (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(mesh.edges[2], (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(mesh.edges[3], (std::vector<std::uint32_t>{3, 2}));
    // Ending right after the north list: no extensions.
    EXPECT_TRUE(mesh.normals.empty());
    EXPECT_TRUE(mesh.waterMask.isEmpty());
    EXPECT_TRUE(mesh.metadata.isEmpty());
}

TEST(QuantizedMeshDecoding, FaultTable)
{
    const float inf = std::numeric_limits<float>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const qsizetype codes = W::triangleCountOffset(4) + 4;
    const qsizetype west = codes + 6 * 2;
    const DecodeCase cases[] = {
        {"nan centre", [&] { return squareWith([&](auto& t) { t.center[1] = nan; }); }, "Non-finite quantized-mesh header"},
        {"inf radius", [&] { return squareWith([&](auto& t) { t.sphereRadius = HUGE_VAL; }); },
         "Non-finite quantized-mesh header"},
        {"nan horizon", [&] { return squareWith([&](auto& t) { t.horizon[2] = nan; }); }, "Non-finite quantized-mesh header"},
        {"inf min height", [&] { return squareWith([&](auto& t) { t.minimumHeight = -inf; }); },
         "Non-finite quantized-mesh height"},
        {"nan max height", [&] { return squareWith([&](auto& t) { t.maximumHeight = std::nanf(""); }); },
         "Non-finite quantized-mesh height"},
        {"max below min", [&] { return squareWith([&](auto& t) { t.maximumHeight = -1.0f; }); },
         "Invalid quantized-mesh bounds"},
        {"negative radius", [&] { return squareWith([&](auto& t) { t.sphereRadius = -0.5; }); },
         "Invalid quantized-mesh bounds"},
        {"empty", [] { return QByteArray(); }, "Truncated quantized-mesh payload"},
        {"header only", [] { return W::write(W::square()).left(88); }, "Truncated quantized-mesh payload"},
        {"vertex count 2", [] { return W::write(pointTile(2)); }, "Quantized-mesh vertex count exceeds supported range"},
        {"vertex count 1000001", [] { return squarePoked([](QByteArray& b) { poke<quint32>(b, 88, 1000001); }); },
         "Quantized-mesh vertex count exceeds supported range"},
        {"vertex arrays cut", [] { return squarePoked([](QByteArray& b) { poke<quint32>(b, 88, 1000); }); },
         "Truncated quantized-mesh payload"},
        {"first delta 1", [] { return squarePoked([](QByteArray& b) { poke<quint16>(b, 92, 1); }); },
         "Quantized-mesh coordinate outside 0..32767"},
        {"run past 32767",
         [] {
             return squarePoked([](QByteArray& b) {
                 poke<quint16>(b, 92, 65534);  // +32767
                 poke<quint16>(b, 94, 2);      // +1
             });
         },
         "Quantized-mesh coordinate outside 0..32767"},
        {"height below 0", [] { return squarePoked([](QByteArray& b) { poke<quint16>(b, 92 + 16, 3); }); },
         "Quantized-mesh coordinate outside 0..32767"},
        {"triangle count 0", [&] { return squarePoked([&](QByteArray& b) { poke<quint32>(b, codes - 4, 0); }); },
         "Quantized-mesh triangle count exceeds supported range"},
        {"triangle count 2000001",
         [&] { return squarePoked([&](QByteArray& b) { poke<quint32>(b, codes - 4, 2000001); }); },
         "Quantized-mesh triangle count exceeds supported range"},
        {"codes cut", [&] { return squarePoked([&](QByteArray& b) { poke<quint32>(b, codes - 4, 2000000); }); },
         "Truncated quantized-mesh payload"},
        {"first code 1", [&] { return squarePoked([&](QByteArray& b) { poke<quint16>(b, codes, 1); }); },
         "Invalid quantized-mesh high-water index"},
        {"index past vertices",
         [] {
             QuantizedMeshTestTile tile = pointTile(3);
             tile.indices = {0, 1, 2, 0, 1, 3};
             return W::write(tile);
         },
         "Quantized-mesh index exceeds vertex count"},
        {"edge count above n", [&] { return squarePoked([&](QByteArray& b) { poke<quint32>(b, west, 5); }); },
         "Invalid quantized-mesh edge count"},
        {"edge list cut", [&] { return squarePoked([&](QByteArray& b) { b.truncate(west + 6); }); },
         "Truncated quantized-mesh payload"},
        {"duplicate in west", [] { return squareWith([](auto& t) { t.edges[0] = {0, 0}; }); },
         "Invalid or duplicate quantized-mesh edge index"},
        {"edge index past n", [] { return squareWith([](auto& t) { t.edges[1] = {4}; }); },
         "Invalid or duplicate quantized-mesh edge index"},
        {"east vertex not east", [] { return squareWith([](auto& t) { t.edges[2] = {0}; }); },
         "Quantized-mesh edge vertex is not on its edge"},
        {"north vertex not north", [] { return squareWith([](auto& t) { t.edges[3] = {1}; }); },
         "Quantized-mesh edge vertex is not on its edge"},
        {"north list missing", [&] { return squarePoked([&](QByteArray& b) { b.chop(4 + 2 * 2); }); },
         "Truncated quantized-mesh payload"},
        {"extension header cut", [] { return W::write(W::square()) + QByteArray("\x01\x08\x00", 3); },
         "Truncated quantized-mesh payload"},
        {"extension data cut", [] { return W::write(W::square()) + QByteArray("\x02\x02\x00\x00\x00\x01", 6); },
         "Truncated quantized-mesh payload"},
        {"normals wrong length",
         [] { return squareWith([](auto& t) { t.extensions = {{1, QByteArray(6, '\x80')}}; }); },
         "Invalid quantized-mesh normal extension length"},
        {"second normals with wrong length",
         [] {
             return squareWith([](auto& t) { t.extensions = {{1, QByteArray(8, '\x80')}, {1, QByteArray(2, '\x80')}}; });
         },
         "Duplicate quantized-mesh extension"},
        {"water mask 2 bytes", [] { return squareWith([](auto& t) { t.extensions = {{2, QByteArray(2, '\0')}}; }); },
         "Invalid quantized-mesh water mask length"},
        {"unknown id 3", [] { return squareWith([](auto& t) { t.extensions = {{3, QByteArray()}}; }); },
         "Unsupported quantized-mesh extension"},
        // The first unknown id ends the decode, so a repetition is never reached.
        {"unknown id 3 twice", [] { return squareWith([](auto& t) { t.extensions = {{3, {}}, {3, {}}}; }); },
         "Unsupported quantized-mesh extension"},
        {"water mask then duplicate",
         [] { return squareWith([](auto& t) { t.extensions = {{2, QByteArray(1, '\1')}, {2, QByteArray(1, '\0')}}; }); },
         "Duplicate quantized-mesh extension"},
        {"metadata length 3", [] { return squareWith([](auto& t) { t.extensions = {{4, QByteArray(3, '\0')}}; }); },
         "Invalid quantized-mesh metadata length"},
        {"metadata length 1048577",
         [] { return squareWith([](auto& t) { t.extensions = {{4, QByteArray(1048577, ' ')}}; }); },
         "Invalid quantized-mesh metadata length"},
        {"metadata length 4, json 0",
         [] { return squareWith([](auto& t) { t.extensions = {{4, W::metadataExtension(QByteArray())}}; }); },
         "Invalid quantized-mesh metadata JSON"},
        {"metadata json length mismatch",
         [] {
             return squareWith([](auto& t) {
                 QByteArray data = W::metadataExtension(QByteArray("{}"));
                 data.append(' ');
                 t.extensions = {{4, data}};
             });
         },
         "Quantized-mesh metadata length mismatch"},
        {"metadata array",
         [] { return squareWith([](auto& t) { t.extensions = {{4, W::metadataExtension(QByteArray("[1]"))}}; }); },
         "Invalid quantized-mesh metadata JSON"},
        {"metadata broken json",
         [] { return squareWith([](auto& t) { t.extensions = {{4, W::metadataExtension(QByteArray("{\"a\":"))}}; }); },
         "Invalid quantized-mesh metadata JSON"},
    };
    for (const DecodeCase& c : cases)
        EXPECT_EQ(decodeError(c.bytes()), c.message) << c.name;
}

TEST(QuantizedMeshDecoding, SixteenMebibyteBoundaryAndCancelPrecedence)
{
    // Exactly 16 MiB passes the size check and fails later, on the zero vertex count.
    QByteArray bytes(16 * 1024 * 1024, '\0');
    EXPECT_EQ(decodeError(bytes), "Quantized-mesh vertex count exceeds supported range");
    bytes.append('\0');
    EXPECT_EQ(decodeError(bytes), "Quantized-mesh exceeds 16 MiB decoded limit");
    const std::atomic<bool> stop{true};
    for (const QByteArray& input : {bytes, W::write(W::square())}) {
        try {
            (void)decodeQuantizedMesh(input, stop);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Quantized-mesh decode cancelled");
        }
    }
}

TEST(QuantizedMeshDecoding, VertexCountBounds)
{
    EXPECT_EQ(decodeQuantizedMesh(W::write(pointTile(3)), notCancelled).vertices.size(), 3u);
    const QuantizedMesh big = decodeQuantizedMesh(W::write(pointTile(1000000)), notCancelled);
    EXPECT_EQ(big.vertices.size(), 1000000u);
    EXPECT_EQ(big.indices, (std::vector<std::uint32_t>{0, 1, 2}));
}

TEST(QuantizedMeshDecoding, IndexWidthAndPadding)
{
    // 65536 vertices: 2-byte codes right after the vertex arrays.
    QByteArray small = W::write(pointTile(65536));
    EXPECT_EQ(W::triangleCountOffset(65536), 92 + 6 * 65536);
    EXPECT_EQ(qFromLittleEndian<quint32>(small.constData() + 393308), 1u);
    EXPECT_EQ(small.size(), 393308 + 4 + 3 * 2 + 4 * 4);
    EXPECT_EQ(decodeQuantizedMesh(small, notCancelled).indices, (std::vector<std::uint32_t>{0, 1, 2}));

    // 65537 vertices: arrays end at 393,314, two padding bytes, 4-byte codes.
    QuantizedMeshTestTile tile = pointTile(65537);
    tile.edges[0] = {65536};
    QByteArray large = W::write(tile);
    EXPECT_EQ(W::triangleCountOffset(65537), 393316);
    poke<quint16>(large, 393314, 0xffff); // padding is skipped, whatever it holds
    EXPECT_EQ(qFromLittleEndian<quint32>(large.constData() + 393316), 1u);
    EXPECT_EQ(large.size(), 393316 + 4 + 3 * 4 + 4 * 4 + 4);
    const QuantizedMesh mesh = decodeQuantizedMesh(large, notCancelled);
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(mesh.edges[0], (std::vector<std::uint32_t>{65536}));
    // Without the padding the tile is one short.
    large.remove(393314, 2);
    EXPECT_NE(decodeError(large), "no error");
}

TEST(QuantizedMeshDecoding, DeltaRunReachesTheTop)
{
    QuantizedMeshTestTile tile = pointTile(3);
    tile.vertices = {{0, 0, 0}, {32767, 32767, 32767}, {1, 32766, 0}};
    const QuantizedMesh mesh = decodeQuantizedMesh(W::write(tile), notCancelled);
    EXPECT_EQ(mesh.vertices[1].u, 32767);
    EXPECT_EQ(mesh.vertices[2].v, 32766);
}

TEST(QuantizedMeshDecoding, HighWaterCodes)
{
    QByteArray bytes = W::write(pointTile(3)); // codes 0, 0, 0
    EXPECT_EQ(decodeQuantizedMesh(bytes, notCancelled).indices, (std::vector<std::uint32_t>{0, 1, 2}));
    QuantizedMeshTestTile tile = pointTile(4);
    tile.indices = {0, 1, 2, 2, 1, 3, 3, 0, 1};
    EXPECT_EQ(decodeQuantizedMesh(W::write(tile), notCancelled).indices, tile.indices);
}

TEST(QuantizedMeshDecoding, Extensions)
{
    QuantizedMeshTestTile tile = W::square();
    QJsonObject metadata{{QStringLiteral("available"), QJsonArray{QJsonValue(QJsonArray{QJsonValue(QJsonObject{{QStringLiteral("startX"), 0}})})}}};
    tile.extensions = {
        {1, W::normalsExtension({{0, 0}, {128, 128}, {255, 128}, {128, 0}})},
        {2, QByteArray(65536, '\x7f')},
        {4, W::metadataExtension(metadata)},
    };
    const QuantizedMesh mesh = decodeQuantizedMesh(W::write(tile), notCancelled);
    ASSERT_EQ(mesh.normals.size(), 4u);
    // (0, 0) folds to straight down.
    EXPECT_NEAR(mesh.normals[0].x, 0.0, 1e-12);
    EXPECT_NEAR(mesh.normals[0].y, 0.0, 1e-12);
    EXPECT_NEAR(mesh.normals[0].z, -1.0, 1e-12);
    EXPECT_NEAR(mesh.normals[1].x, 0.0, 0.005);
    EXPECT_NEAR(mesh.normals[1].y, 0.0, 0.005);
    EXPECT_NEAR(mesh.normals[1].z, 1.0, 1e-4);
    EXPECT_NEAR(mesh.normals[2].x, 1.0, 1e-4);
    EXPECT_NEAR(mesh.normals[3].y, -1.0, 1e-4);
    for (const Vec3d& n : mesh.normals)
        EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0, 1e-12);
    EXPECT_EQ(mesh.waterMask.size(), 65536);
    EXPECT_EQ(mesh.metadata, metadata);

    tile.extensions = {{2, QByteArray(1, '\1')}};
    EXPECT_EQ(decodeQuantizedMesh(W::write(tile), notCancelled).waterMask, QByteArray(1, '\1'));
}

TEST(QuantizedMeshDecoding, RandomMeshesRoundTrip)
{
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        const std::size_t n = seed == 12 ? 70000 : 3 + seed * 137;
        QuantizedMeshTestTile tile = W::random(seed, n, n + seed);
        std::vector<std::pair<std::uint8_t, std::uint8_t>> octs;
        for (std::size_t i = 0; i < n; ++i)
            octs.emplace_back(static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i * 13));
        tile.extensions = {{4, W::metadataExtension(QJsonObject{{QStringLiteral("seed"), int(seed)}})}, {1, W::normalsExtension(octs)}};
        const QuantizedMesh mesh = decodeQuantizedMesh(W::write(tile), notCancelled);
        ASSERT_EQ(mesh.vertices.size(), n) << seed;
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(mesh.vertices[i].u, tile.vertices[i][0]);
            ASSERT_EQ(mesh.vertices[i].v, tile.vertices[i][1]);
            ASSERT_EQ(mesh.vertices[i].height, tile.vertices[i][2]);
        }
        EXPECT_EQ(mesh.indices, tile.indices) << seed;
        EXPECT_EQ(mesh.edges, tile.edges) << seed;
        EXPECT_EQ(mesh.normals.size(), n);
        EXPECT_EQ(mesh.metadata.value(QStringLiteral("seed")).toInt(), int(seed));
    }
}

TEST(QuantizedMeshPayload, GzipUnwrapping)
{
    const QByteArray tile = W::write(W::square());
    EXPECT_EQ(quantizedMeshPayload(tile, notCancelled), tile);
    EXPECT_EQ(quantizedMeshPayload(QByteArray("\x1f"), notCancelled), QByteArray("\x1f"));
    EXPECT_EQ(quantizedMeshPayload(QByteArray(), notCancelled), QByteArray());
    const QByteArray packed = W::gzip(tile);
    EXPECT_EQ(quantizedMeshPayload(packed, notCancelled), tile);
    // More than one 64 KiB step.
    const QByteArray large = W::write(pointTile(70000));
    EXPECT_EQ(quantizedMeshPayload(W::gzip(large), notCancelled), large);

    EXPECT_EQ(payloadError(packed + packed), "Trailing or concatenated terrain gzip data");
    EXPECT_EQ(payloadError(packed + QByteArray(1, '\0')), "Trailing or concatenated terrain gzip data");
    EXPECT_EQ(payloadError(packed.left(packed.size() - 6)), "Invalid or truncated terrain gzip stream");
    EXPECT_EQ(payloadError(packed.left(2)), "Invalid or truncated terrain gzip stream");
    EXPECT_EQ(payloadError(QByteArray("\x1f\x8b\x08\x00garbage-garbage", 18)), "Invalid or truncated terrain gzip stream");
}

TEST(QuantizedMeshPayload, SizeLimitsAndCancel)
{
    const QByteArray limit(16 * 1024 * 1024, 'a');
    EXPECT_EQ(quantizedMeshPayload(limit, notCancelled).size(), limit.size());
    EXPECT_EQ(payloadError(limit + 'a'), "Compressed terrain exceeds 16 MiB");
    EXPECT_EQ(quantizedMeshPayload(W::gzip(limit), notCancelled).size(), limit.size());
    EXPECT_EQ(payloadError(W::gzip(limit + 'a')), "Inflated terrain exceeds 16 MiB");
    const std::atomic<bool> stop{true};
    EXPECT_EQ(payloadError(W::gzip(limit), stop), "Quantized-mesh decode cancelled");
    EXPECT_EQ(payloadError(QByteArray("plain"), stop), "Quantized-mesh decode cancelled");
}

TEST(QuantizedMeshPayload, ChainedWithTheDecoder)
{
    QuantizedMeshTestTile tile = W::random(5, 500, 600);
    const QuantizedMesh mesh = decodeQuantizedMesh(quantizedMeshPayload(W::gzip(W::write(tile)), notCancelled), notCancelled);
    EXPECT_EQ(mesh.indices, tile.indices);
}
