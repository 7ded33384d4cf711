#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/tiles/QuantizedMesh.h"

#include <QByteArray>

#include <atomic>

namespace Vantrel3D {

// Parses one inflated quantized-mesh-1.0 tile. Every count, offset, index
// and extension is bounded; any fault throws std::runtime_error.
VANTREL_VIEWER3D_EXPORT QuantizedMesh decodeQuantizedMesh(const QByteArray& payload, const std::atomic<bool>& cancel);

// The bytes unchanged unless they start with the gzip magic, else the
// inflated content of the single gzip member they hold (at most 16 MiB).
VANTREL_VIEWER3D_EXPORT QByteArray quantizedMeshPayload(const QByteArray& bytes, const std::atomic<bool>& cancel);

} // namespace Vantrel3D
