#pragma once

// Quantized-mesh terrain for the prototype globe: the tiles a camera needs
// and a stream that rebuilds their mesh on one worker thread whenever that
// selection changes. Everything but the worker runs on the owner's thread.

#include "globe/renderer/prototype/GlobeOptions.h"
#include "globe/renderer/prototype/SurfaceCamera.h"
#include "globe/tiles/GlobeVectorMesh.h"
#include "vantrel.globe_export.h"
#include "viewer3d/geometry/HeightReference.h"
#include "viewer3d/tiles/QuantizedMesh.h"
#include "viewer3d/tiles/QuantizedMeshGeodeticTile.h"
#include "viewer3d/tiles/QuantizedMeshSource.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace Vantrel3D {

// The two level-0 roots refined along the path to the camera target, at most
// 32 tiles. Throws for a source not rooted at level 0 or a bad camera.
VANTREL_GLOBE_EXPORT std::vector<QuantizedMeshGeodeticTile> quantizedGlobeSelection(const QuantizedMeshSource& source,
                                                                                     const SurfaceCamera& camera);

VANTREL_GLOBE_EXPORT bool sameQuantizedKeys(const std::vector<QuantizedMeshGeodeticTile>& a,
                                            const std::vector<QuantizedMeshGeodeticTile>& b);

class VANTREL_GLOBE_EXPORT QuantizedGlobeStream {
public:
    using Loader = std::function<QuantizedMesh(QuantizedMeshGeodeticTile, const std::atomic<bool>&)>;
    using Imagery = std::function<QImage(QuantizedMeshGeodeticTile, const std::atomic<bool>&)>;

    // Shared by the stream and its worker; the stream reads `mesh` and
    // `error` only after seeing `done` and joining the worker.
    struct Job {
        std::atomic<bool> cancelled{false};
        std::atomic<bool> done{false};
        std::vector<QuantizedMeshGeodeticTile> tiles;
        std::shared_ptr<GlobeVectorMesh> mesh;
        QString error;
    };

    QuantizedGlobeStream(QuantizedMeshSource source, HeightReference reference, Loader loader,
                         std::uint64_t vertexBudget, Imagery imagery, double skirtDepth);
    ~QuantizedGlobeStream();
    QuantizedGlobeStream(const QuantizedGlobeStream&) = delete;
    QuantizedGlobeStream& operator=(const QuantizedGlobeStream&) = delete;

    // The last mesh completed for a current selection (null before the first).
    std::shared_ptr<const GlobeVectorMesh> update(const SurfaceCamera& camera);
    bool busy() const;

    // Stream workers alive in the process.
    static std::atomic<std::uint32_t> activeWorkers;

    std::thread worker;
    QuantizedMeshSource source;
    HeightReference heightReference;
    Loader loader;
    Imagery imagery;
    std::uint64_t vertexBudget = 0;
    double skirtDepth = 0.0;
    std::vector<QuantizedMeshGeodeticTile> wantedTiles;
    bool started = false;
    std::shared_ptr<Job> job;
    std::shared_ptr<const GlobeVectorMesh> mesh;
};

// Loads through the source's own `load` (15 s time-out), 300,000 vertices,
// no imagery, 2,000 m skirts.
VANTREL_GLOBE_EXPORT std::shared_ptr<QuantizedGlobeStream> quantizedGlobeStream(const QuantizedMeshSource& source,
                                                                                const HeightReference& reference,
                                                                                bool offline,
                                                                                const QString& sourceText);

// Shows the stream as the window's terrain: network sources off, local
// elevation removed, mesh provider and busy probe installed.
VANTREL_GLOBE_EXPORT void bindQuantizedGlobe(GlobeOptions& options, std::shared_ptr<QuantizedGlobeStream> stream);

} // namespace Vantrel3D
