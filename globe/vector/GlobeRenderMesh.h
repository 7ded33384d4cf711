#pragma once

// The globe's drawable mesh. Qt and the standard library only: the 3D library
// reads meshes built by the globe without linking it. Published meshes are
// shared as pointers to const and never changed; changes go to a copy, whose
// vertex blocks are shared until written.

#include "globe/vector/SharedVertexArray.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace Vantrel3D {

template <class Vertex, class Origin>
struct GlobeRenderMesh {
    // The vertex range of one feature.
    struct FeatureRecord {
        std::uint32_t firstVertex = 0;
        std::uint32_t vertexCount = 0;
        QString layerId;
        QString featureKey;  // source record id
        bool closed = false; // drawn from a closed ring
        QString spatialKey;  // cell or area the feature was assigned to
    };

    // One rendered label bitmap.
    struct LabelImage {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::vector<std::uint8_t> pixels;
    };

    // The vertex range of one label and its footprint in pixels relative to
    // its anchor vertex.
    struct LabelRecord {
        std::uint32_t firstVertex = 0;
        std::uint32_t vertexCount = 0;
        QRectF placement;
        QString text;
    };

    // Values the renderer reads for the whole mesh.
    struct Style {
        float lineWidth = 2.0f; // logical pixels
        float pointSize = 8.0f; // logical pixels
        float opacity = 1.0f;
        std::uint32_t packedColor = 0; // red in the low byte; 0 draws the vertex colours
    };

    std::shared_ptr<void> owner; // keeps leases or sources alive with the mesh
    bool spatialChunk = false;   // cut from a larger mesh
    bool partial = false;        // more pages are still loading
    QString meshKey;
    QString groupKey;
    QString parentKey;
    Origin origin{};
    Style style;
    SharedVertexArray<Vertex> vertices;
    std::uint32_t primaryVertexCount = 0;   // first draw range, from vertex 0
    std::uint32_t secondaryVertexCount = 0; // second draw range, after the first
    QList<FeatureRecord> features;
    std::vector<LabelImage> labelImages;
    std::vector<LabelRecord> labelRecords;
};

} // namespace Vantrel3D
