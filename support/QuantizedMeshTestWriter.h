#pragma once

// Writes quantized-mesh-1.0 tiles for the terrain tests, fuzz seeds and
// benchmarks: zig-zag vertex deltas, high-water-mark index codes, edge lists
// with the index width of the vertex count, padding and extensions.
#include <QByteArray>
#include <QJsonObject>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

struct QuantizedMeshTestTile {
    std::array<double, 3> center{6378137.0, 0.0, 0.0};
    float minimumHeight = 0.0f;
    float maximumHeight = 100.0f;
    std::array<double, 3> sphereCenter{6378137.0, 0.0, 0.0};
    double sphereRadius = 1000.0;
    std::array<double, 3> horizon{1.0, 0.0, 0.0};
    // u, v, height per vertex.
    std::vector<std::array<std::uint16_t, 3>> vertices;
    // Triangle indices in high-water order (each new vertex first used in order).
    std::vector<std::uint32_t> indices;
    std::array<std::vector<std::uint32_t>, 4> edges;
    std::vector<std::pair<std::uint8_t, QByteArray>> extensions;
};

namespace QuantizedMeshTestWriter {

QByteArray write(const QuantizedMeshTestTile& tile);

// Offsets in the written bytes.
qsizetype triangleCountOffset(std::size_t vertexCount);
int indexWidth(std::size_t vertexCount);

// A square of four corner vertices, two triangles and every edge filled.
QuantizedMeshTestTile square();
// A random valid tile of `vertexCount` vertices (corners first) and edges.
QuantizedMeshTestTile random(std::uint32_t seed, std::size_t vertexCount, std::size_t triangleCount);

QByteArray normalsExtension(const std::vector<std::pair<std::uint8_t, std::uint8_t>>& octs);
QByteArray metadataExtension(const QByteArray& json);
QByteArray metadataExtension(const QJsonObject& object);

QByteArray gzip(const QByteArray& bytes);

} // namespace QuantizedMeshTestWriter
