#pragma once

// The prototype globe's CPU mesh: unindexed triangles on the display sphere
// (radius 1 = 6,378,137 m), positions relative to `origin` so that floats
// keep centimetre precision near the surface.

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

struct GlobeVectorVertex {
    float px = 0.0f;
    float py = 0.0f;
    float pz = 0.0f;
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float nx = 0.0f;
    float ny = 0.0f;
    float nz = 0.0f;
    float height = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
};
static_assert(sizeof(GlobeVectorVertex) == 48, "the renderer uploads vertices as twelve packed floats");

struct GlobeMeshFeature {
    std::uint32_t firstVertex = 0;
    std::uint32_t vertexCount = 0;
    QString layerName;
    QString featureId;
};

// 256 x 256 RGBA8888, north row first, draped over one tile's vertex run.
struct GlobeImageryPage {
    std::uint32_t firstVertex = 0;
    std::uint32_t vertexCount = 0;
    std::vector<std::uint8_t> pixels;
};

struct GlobeVectorMesh {
    std::array<double, 3> origin{0.0, 0.0, 0.0};
    std::vector<GlobeVectorVertex> vertices;
    std::uint32_t roadVertexCount = 0;
    std::uint32_t buildingVertexCount = 0;
    std::vector<GlobeMeshFeature> features;
    std::vector<GlobeImageryPage> imageryPages;
};
