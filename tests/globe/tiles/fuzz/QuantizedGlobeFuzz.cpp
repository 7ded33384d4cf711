// Untrusted terrain tile bytes decoded and built into a globe mesh under a
// small vertex budget.
#include "globe/tiles/QuantizedGlobeMesh.h"
#include "viewer3d/geometry/HeightReference.h"
#include "viewer3d/tiles/QuantizedMeshDecoding.h"

#include <QByteArray>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr std::uint64_t budget = 4096;
    static const std::atomic<bool> idle{false};
    Vantrel3D::HeightReference heights;
    heights.unit = QStringLiteral("m");
    heights.datum = Vantrel3D::HeightDatum::Ellipsoidal;
    GlobeVectorMesh mesh;
    try {
        const Vantrel3D::QuantizedMesh tile = Vantrel3D::decodeQuantizedMesh(
            QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)), idle);
        Vantrel3D::appendQuantizedGlobe(mesh, tile, Vantrel3D::QuantizedMeshGeodeticTile{3, 5, 2}, heights, idle,
                                        budget, 250.0);
    } catch (const std::exception&) {
    }
    // Whatever the bytes, the mesh never passes its budget and stays whole triangles.
    if (mesh.vertices.size() > budget || mesh.vertices.size() % 3 != 0)
        std::abort();
    return 0;
}
