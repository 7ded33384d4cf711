#pragma once

#include "vantrel.viewer3d_export.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace Vantrel3D {

struct CityBooleanAnalysisLayer;

// The viewport's placed model, fields in this order.
struct ModelState {
    bool attached = false;
    bool uploadPending = false;
    // The model's source text (its tileset's for streamed content).
    QString name;
    QString errorText;
    std::uint64_t drawnVertices = 0;
    // Degenerate triangles left out when the model was read.
    std::uint64_t skippedDegenerateTriangles = 0;
};

// The tile stream as its controller publishes it, fields in this order.
struct TilesetStreamState {
    QString source;
    QString message;
    bool active = false;
    bool loading = false;
    bool offline = false;
    std::int32_t tiles = 0;
    std::int32_t deferredTiles = 0;
    bool selectionLimited = false;
    std::uint64_t cacheBytes = 0;
    std::uint64_t cacheHits = 0;
};

// The COPC stream as its controller publishes it, fields in this order.
struct CopcStreamState {
    bool active = false;
    bool loading = false;
    QString message;
    std::uint32_t nodes = 0;
    std::uint64_t sourcePoints = 0;
    std::uint64_t updates = 0;
    // Vertices of the streamed point cloud drawn by the last frame.
    std::uint64_t drawnVertices = 0;
};

struct BooleanResultState {
    // The viewport holds an analysis model.
    bool hasGeometry = false;
    bool visible = false;
};

struct BooleanSelectionSnapshot {
    std::shared_ptr<const CityBooleanAnalysisLayer> layer;
    // Result triangle, meaningful while `selected`.
    std::uint64_t triangle = 0;
    bool selected = false;
};

// The Boolean of two box solids is not available in this build: the box
// kernel always refuses. Always false.
VANTREL_VIEWER3D_EXPORT bool boxBooleanAvailable();

} // namespace Vantrel3D
