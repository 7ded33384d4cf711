#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/Vec3d.h"

#include <QByteArray>
#include <QJsonObject>

#include <cstdint>
#include <optional>

namespace Vantrel3D {

// A validated b3dm tile split into its tables and its embedded GLB.
struct B3dmContainer {
    QJsonObject featureTable;
    QJsonObject batchTable;
    QJsonObject gltfJson;
    QByteArray featureTableBinary;
    QByteArray batchTableBinary;
    QByteArray glb;
    std::uint32_t glbVersion = 0;
    std::uint32_t batchLength = 0;
    std::optional<Vec3d> rtcCenter;
    // No tables and a GLB of version 1: the legacy profile's shape.
    bool tableFree = false;
};

// Validates the whole file strictly; throws std::runtime_error on the first
// violation.
VANTREL_VIEWER3D_EXPORT B3dmContainer readB3dmContainer(const QByteArray& file);

} // namespace Vantrel3D
